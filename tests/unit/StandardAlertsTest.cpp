// tests/unit/StandardAlertsTest.cpp: standard alerts and the out-of-memory
// alert raised from workers.
#include "platform/core/StandardAlerts.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/MainThread.h"
#include "tests/support/ScriptedInteraction.h"

// DoStandardAlert returns the scripted answer. Each alert counts one beep, so two alerts give a
// beep count of 2. With no button texts given, the request carries empty texts and still has a
// Cancel button.
TEST(StandardAlerts, DefaultButtonTextsAndAnswers)
{
    ScriptedInteraction ui;
    ui.Answer(false);
    EXPECT_FALSE(DoStandardAlert(kAlertCaution, "Title", "Message"));
    ui.Answer(true);
    EXPECT_TRUE(DoStandardAlert(kAlertStop, "T", "M", "Continue", "Stop"));
    const auto alerts = ui.Alerts();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].request.kind, kAlertCaution);
    EXPECT_TRUE(alerts[0].request.hasCancel);
    EXPECT_TRUE(alerts[0].request.defaultText.empty()); // the platform's OK and Cancel
    EXPECT_EQ(alerts[1].request.defaultText, "Continue");
    EXPECT_EQ(alerts[1].request.cancelText, "Stop");
    EXPECT_EQ(ui.BeepCount(), 2);
}

TEST(StandardAlerts, NoCancelHasOneButtonAndBeeps)
{
    ScriptedInteraction ui;
    DoStandardAlertNoCancel(kAlertNote, "A", "B");
    ASSERT_EQ(ui.AlertCount(), 1);
    EXPECT_FALSE(ui.Alerts()[0].request.hasCancel);
    EXPECT_EQ(ui.BeepCount(), 1);
}

TEST(StandardAlerts, OutOfMemoryTextIsExact)
{
    ScriptedInteraction ui;
    // The function name is used as it stands. The request has no Cancel button, and its title and
    // message must match character for character.
    DoNotEnougMemoryForOperationDialog();
    ASSERT_EQ(ui.AlertCount(), 1);
    const AlertRequest r = ui.Alerts()[0].request;
    EXPECT_EQ(r.kind, 3);
    EXPECT_EQ(r.title, "Out of Memory Error");
    EXPECT_EQ(r.message,
              "There is not enough memory to complete the current operation.  You might consider:\n  - deleting "
              "some clips\n  - cropping the image dimensions\n  - quitting and giving the program more memory "
              "(OS 9)");
    EXPECT_FALSE(r.hasCancel);
    // It closed, so the next one shows again.
    DoNotEnougMemoryForOperationDialog();
    // The count reaching 2 shows that the first alert, once closed, does not stop the same alert
    // from showing again.
    EXPECT_EQ(ui.AlertCount(), 2);
}

TEST(StandardAlerts, WorkersOutOfMemoryShowsOnceOnMainThread)
{
    ScriptedInteraction ui;
    // With this queue in place, a worker's request is posted rather than shown. Drain runs what
    // was posted on the calling thread and returns how many items ran.
    TestMainThreadQueue queue;
    std::vector<std::thread> workers;
    for (int i = 0; i < 2; ++i)
        workers.emplace_back([] { DoNotEnougMemoryForOperationDialog(); });
    // Both workers finish before the drain, so the second request arrives while the first is still
    // pending and is dropped instead of shown later.
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(ui.AlertCount(), 0); // nothing is shown on a worker
    EXPECT_EQ(queue.Drain(), 1);   // the second request was dropped
    ASSERT_EQ(ui.AlertCount(), 1);
    // The alert was recorded on the test's own thread, the one that drained the queue.
    EXPECT_EQ(ui.Alerts()[0].thread, std::this_thread::get_id());
    EXPECT_EQ(ui.BeepCount(), 1);

    // Once closed, a later job's failure is shown again.
    std::thread later([] { DoNotEnougMemoryForOperationDialog(); });
    later.join();
    // The earlier alert has closed, so this worker's request is posted and shown again rather than
    // dropped.
    EXPECT_EQ(queue.Drain(), 1);
    EXPECT_EQ(ui.AlertCount(), 2);
}

TEST(StandardAlerts, WorkerWithoutPosterDoesNotBlockLaterAlerts)
{
    // With no main-thread queue here, the worker's request shows nothing. The next call on this
    // thread must still show its alert, so the failed post leaves no pending state behind.
    ScriptedInteraction ui;
    std::thread worker([] { DoNotEnougMemoryForOperationDialog(); });
    worker.join();
    EXPECT_EQ(ui.AlertCount(), 0);
    DoNotEnougMemoryForOperationDialog();
    EXPECT_EQ(ui.AlertCount(), 1);
}
