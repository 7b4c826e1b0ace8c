// tests/gui/QtUserInteractionTest.cpp: alerts as message boxes under the
// offscreen platform, answered by clicking their buttons.
#include "platform/qt/QtUserInteraction.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include "platform/core/MainThread.h"
#include "platform/core/StandardAlerts.h"
#include "platform/core/UserInteraction.h"

namespace {

// Presses the button with the given text in the active message box once it is up.
void PressWhenShown(const QString& text, bool escape = false)
{
    // A zero timer fires the next time events are processed. That happens inside the modal loop of
    // the alert called right after this, while the box is up.
    QTimer::singleShot(0, [text, escape] {
        // The active modal widget is taken to be the alert's message box. If it is not a
        // QMessageBox, the assertion ends the lambda.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        if (escape) {
            // Rejecting is what pressing Escape does to the box.
            box->reject();
            return;
        }
        for (QAbstractButton* b : box->buttons())
            if (b->text() == text) {
                b->click();
                return;
            }
        // If no button has the text, the test fails and the box is still closed, so the alert call
        // returns and the test does not hang.
        ADD_FAILURE() << "no button " << text.toStdString();
        box->reject();
    });
}

class QtUserInteractionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // These are static because QApplication keeps references to argc and argv, so they must
        // outlive it.
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        sApp = new QApplication(argc, argv);
        // Runs once the application exists, so alerts are shown as Qt message boxes.
        InstallQtUserInteraction();
    }
    static QApplication* sApp;
};
QApplication* QtUserInteractionTest::sApp = nullptr;

} // namespace

TEST_F(QtUserInteractionTest, DefaultButtonAcceptsCancelAndEscapeDecline)
{
    PressWhenShown("Continue");
    // With custom labels, the first button accepts and the second declines.
    EXPECT_TRUE(DoStandardAlert(kAlertCaution, "T", "M", "Continue", "Stop"));
    PressWhenShown("Stop");
    EXPECT_FALSE(DoStandardAlert(kAlertCaution, "T", "M", "Continue", "Stop"));
    PressWhenShown("", true);
    // Escape on a two-button caution counts as declining.
    EXPECT_FALSE(DoStandardAlert(kAlertCaution, "T", "M"));
    PressWhenShown("OK");
    // With no labels, a stop alert gets OK and Cancel buttons.
    EXPECT_TRUE(DoStandardAlert(kAlertStop, "T", "M"));
    PressWhenShown("Cancel");
    EXPECT_FALSE(DoStandardAlert(kAlertStop, "T", "M"));
}

TEST_F(QtUserInteractionTest, WorkerAlertArrivesThroughTheEventQueue)
{
    // The alert raised on the worker thread is not shown there. After the join it is still waiting
    // in the main thread's event queue.
    std::thread worker([] { DoNotEnougMemoryForOperationDialog(); });
    worker.join();
    bool shown = false;
    // Queued after the alert, so it runs inside the alert's modal loop. It then checks that the
    // box carries the out-of-memory title.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        shown = box->windowTitle() == "Out of Memory Error";
        box->accept();
    });
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown);
}
