// tests/gui/JobEventsQtTest.cpp: jobs through the Qt event loop and the real
// progress window: events reach the main thread in order, the bar steps,
// Cancel in the window stops the workers and the window goes.
#include "shell/QtMainThreadQueue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include "engine/ClipJobs.h"
#include "shell/Jobs.h"
#include "shell/ShellHooks.h"
#include "shell/ShellSettings.h"
#include "shell/WorkingDialog.h"
#include "engine/Frame.h"
#include "engine/FrameList.h"
#include "shell/ImageDim.h"
#include "shell/ScratchImages.h"
#include "platform/qt/MouseTracking.h"
#include "tests/gui/GuiTestApp.h"
#include "tests/support/TestImages.h"

namespace {

// A job that has not ended by then has hung.
constexpr int kTimeoutMs = 60000;

// Loop that RunJobToEnd is running; QuittingFinal quits it. It is null outside RunJobToEnd, so a
// final procedure that runs elsewhere, as in the drag test, quits nothing.
QEventLoop* sLoop = nullptr;
// Calls to the final procedure since the last reset; each test expects exactly one per job.
int sFinals = 0;
// Whether the progress window still existed when the final procedure ran: it is expected to exist
// after a normal end and to be gone after a Cancel.
bool sWindowInFinal = false;
// Progress-bar value seen by the final procedure, or -1 when no window existed then.
int sBarStepsInFinal = -1;

// Passed to RunThreadedProc as the job's final procedure. It takes its snapshot before quitting
// the loop, so the test reads values from that moment and not from after the window has gone.
void QuittingFinal()
{
    ++sFinals;
    sWindowInFinal = gWorkingDialog != nullptr;
    sBarStepsInFinal = gWorkingDialog ? gWorkingDialog->Current() : -1;
    if (sLoop)
        sLoop->quit();
}

class JobEventsQtTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GuiTestApp();
        InstallQtJobEvents();
        // Every draw records its clip index and whether it ran on the thread that built the
        // fixture. Once any draw runs elsewhere, mOnMainThread stays false.
        GetFrameJobDisplay().drawClip = [this](Frame&, int clip) {
            mDrawn.push_back(clip);
            mOnMainThread = mOnMainThread && std::this_thread::get_id() == mMainThread;
            if (mOnDraw)
                mOnDraw();
        };
        GetFrameJobDisplay().markWorkingClip = nullptr;
        GetFrameJobDisplay().updateFrameInspector = nullptr;
        // Clip and image dimensions match the 2 × 2 images given to each frame below.
        gMaxClipDim = MakeRect(0, 0, 2, 2);
        gImageDim = MakeRect(0, 0, 2, 2);
        // Eight frames, one for each clip index 0..7 that the first test draws.
        for (int i = 0; i < 8; ++i)
            AppendFrame(std::make_unique<Frame>(i, MakeImage(2, 2).release(), MakeImage(2, 2).release()));
        // Four threads for the four workers of the first test. With the synchronous display on,
        // each worker waits at its draw until the main thread has handled it, which the cancel
        // test relies on.
        gNumThreads = 4;
        gSyncThreadDisplay = true;
        sFinals = 0;
    }
    void TearDown() override
    {
        // The hook captures this, so it is cleared before the fixture goes.
        GetFrameJobDisplay().drawClip = nullptr;
        gFrames.clear();
        gTempGWs.clear();
        gImageDim = Rect{};
        QCoreApplication::processEvents(); // deferred deletions
    }

    // Runs the event loop until the job's final procedure; false on timeout.
    static bool RunJobToEnd()
    {
        QEventLoop loop;
        sLoop = &loop;
        bool timedOut = false;
        // With loop as the context object, the timer's lambda, which captures locals by reference,
        // is dropped once loop is destroyed on return.
        QTimer::singleShot(kTimeoutMs, &loop, [&] {
            timedOut = true;
            loop.quit();
        });
        // If the job has already ended, nothing would quit the loop and exec would wait for the
        // full timeout.
        if (IsJobActive())
            loop.exec();
        sLoop = nullptr;
        // Reaching the timeout counts as failure even if the job ended at the same moment.
        return !timedOut && !IsJobActive();
    }

    std::vector<int> mDrawn;
    bool mOnMainThread = true;
    // Set when the fixture is built, which is on the test's main thread.
    std::thread::id mMainThread = std::this_thread::get_id();
    std::function<void()> mOnDraw;
    // Used only by the drag test's poll, as the point after which it releases anyway.
    std::chrono::steady_clock::time_point mDeadline;
};

} // namespace

TEST_F(JobEventsQtTest, EventsArriveInOrderAndTheBarSteps)
{
    // The same job runs once with the synchronous display handshake and once without it.
    for (bool sync : {true, false}) {
        gSyncThreadDisplay = sync;
        mDrawn.clear();
        sFinals = 0;
        std::vector<JobWorker> workers;
        for (int w = 0; w < 4; ++w)
            workers.push_back([w] {
                for (int k = 0; k < 2; ++k) {
                    Thread_DrawClip(2 * w + k);
                    if (!Thread_IncrementWorkingDialogProgressBar())
                        return;
                }
            });
        // 8 steps in total: 4 workers × 2 steps each.
        ASSERT_TRUE(RunThreadedProc(std::move(workers), 8, &QuittingFinal, 0));
        // The progress window exists as soon as the job has started, before any event is handled.
        ASSERT_NE(gWorkingDialog, nullptr);
        EXPECT_TRUE(IsJobRunning());
        ASSERT_TRUE(RunJobToEnd());
        EXPECT_EQ(sFinals, 1);
        EXPECT_TRUE(sWindowInFinal);
        EXPECT_EQ(sBarStepsInFinal, 8);
        EXPECT_EQ(gWorkingDialog, nullptr);
        EXPECT_EQ(WorkingDialog::GetLastDialogRunStatus(), kWorkingFinished);
        EXPECT_TRUE(mOnMainThread);
        // Each worker's own events keep their order.
        ASSERT_EQ(mDrawn.size(), 8u);
        for (int w = 0; w < 4; ++w) {
            // Only order within one worker is checked. Workers may interleave in any way, so for
            // example 0, 2, 1, 3 is accepted.
            const auto first = std::find(mDrawn.begin(), mDrawn.end(), 2 * w);
            const auto second = std::find(mDrawn.begin(), mDrawn.end(), 2 * w + 1);
            EXPECT_LT(first, second) << w;
        }
        EXPECT_FALSE(IsJobRunning());
    }
}

TEST_F(JobEventsQtTest, CancelInTheWindowStopsTheWorkers)
{
    // Two threads for the two workers, with 2000 steps in total, so the job cannot finish before
    // the cancel.
    gNumThreads = 2;
    std::atomic<int> items{0};
    std::vector<JobWorker> workers;
    for (int w = 0; w < 2; ++w)
        workers.push_back([&items] {
            for (int k = 0; k < 1000; ++k) {
                ++items;
                Thread_DrawClip(0);
                if (!Thread_IncrementWorkingDialogProgressBar())
                    return;
            }
        });
    // On the tenth draw, the test hits item 1000 of the window, which it uses as the Cancel
    // button. The size check makes this happen only once.
    mOnDraw = [this] {
        if (mDrawn.size() == 10 && gWorkingDialog) {
            EXPECT_TRUE(gWorkingDialog->HandleDialogItemHit(1000));
            EXPECT_EQ(gWorkingDialog, nullptr); // gone at once
        }
    };
    ASSERT_TRUE(RunThreadedProc(std::move(workers), 2000, &QuittingFinal, 0));
    ASSERT_TRUE(RunJobToEnd());
    EXPECT_EQ(sFinals, 1);
    // The window was destroyed at the Cancel, so it is gone by the time the final procedure runs.
    EXPECT_FALSE(sWindowInFinal);
    // With the handshake each worker is held at its draw: one more item each at most.
    EXPECT_LE(items.load(), 10 + 2);
    EXPECT_EQ(WorkingDialog::GetLastDialogRunStatus(), kWorkingCancelled);
    mOnDraw = nullptr;
}

TEST_F(JobEventsQtTest, AJobEndingDuringADragEndsAfterTheRelease)
{
    gNumThreads = 1;
    // Without the handshake the worker does not wait at its draw, so both its draw event and its
    // end event get queued while the drag is in progress.
    gSyncThreadDisplay = false;
    std::vector<JobWorker> workers;
    workers.push_back([] {
        Thread_DrawClip(3);
        (void)Thread_IncrementWorkingDialogProgressBar();
    });
    QWidget window;
    window.resize(50, 50);
    window.show();
    int finalsDuringDrag = -1;
    // Sentinel values, so the checks fail if the poll never got to record anything.
    size_t drawsDuringDrag = 99;
    int heldAtRelease = 0;
    // Release once the worker's draw and done events are both held.
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // After the deadline the poll releases anyway, so that the drag ends and the test can fail
        // instead of hanging.
        const bool timedOut = std::chrono::steady_clock::now() > mDeadline;
        if (HeldJobEventsForTesting() < 2 && !timedOut)
            return;
        poll.stop();
        finalsDuringDrag = sFinals;
        drawsDuringDrag = mDrawn.size();
        heldAtRelease = HeldJobEventsForTesting();
        // A left-button release at (5, 5) in the window, with its global position, which ends the
        // drag.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(window.mapToGlobal(QPoint(5, 5))),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &release);
    });
    mDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
    poll.start();
    // The job starts before the drag, so all its events arrive during the drag.
    ASSERT_TRUE(RunThreadedProc(std::move(workers), 1, &QuittingFinal, 0));
    // The test expects this call to return after the poll's release; the checks below then see
    // what happened during and after the drag.
    TrackMouseDrag(&window, QPoint(), [](QPoint) {});
    // Both events were held until the release: no draw and no final procedure had run yet.
    EXPECT_EQ(heldAtRelease, 2);
    EXPECT_EQ(finalsDuringDrag, 0);
    EXPECT_EQ(drawsDuringDrag, 0u);
    // Handed on in order as the drag ended: the draw, then the job's end.
    EXPECT_EQ(HeldJobEventsForTesting(), 0);
    EXPECT_EQ(mDrawn, std::vector<int>{3});
    EXPECT_EQ(sFinals, 1);
    EXPECT_FALSE(IsJobActive());
}
