// tests/gui/QuitTest.cpp: quitting with a whole document open: the program's
// end (EndShell, then exit) frees the clips, the stack, the dark and flat
// frames and the scratch images before its static objects go, and ends
// cleanly.
#include "app/Application.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "engine/SummedStack.h"
#include "tests/gui/GuiTestApp.h"
#include "tests/support/ScriptedInteraction.h"
#include "tests/unit/EngineFixture.h"

namespace {

// Images this size are mappings of their own, which go back through the
// blocks held for reuse (platform/core/PretouchedBlocks.h).
constexpr int kWidth = 256, kHeight = 160;

class QuitTest : public EngineFixture {
protected:
    void SetUp() override
    {
        GuiTestApp();
        EngineFixture::SetUp();
    }
};

} // namespace

// The quit runs in a child process, which ends through exit as the program
// does: the exit status says whether every image was gone before the static
// objects were destroyed (3 otherwise), and a fault in that destruction (a
// write into freed memory, which AddressSanitizer reports) ends it otherwise.
TEST_F(QuitTest, QuittingWithAStackAndCalibrationFramesFreesThemFirstAndEndsCleanly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            bool released = false;
            {
                TemporaryPreferences prefs;
                StartShell({});
                ScriptedInteraction ui;
                gImageDim = MakeRect(0, 0, kHeight, kWidth);
                for (uint32_t seed = 1; seed <= 3; ++seed)
                    AddClip(kWidth, kHeight, seed);
                gDarkFrame = MakeImage(kWidth, kHeight);
                FillFlat(*gDarkFrame, 2, 2, 2);
                gFlatFrame = MakeImage(kWidth, kHeight);
                gHotPixelMask.Reset(kWidth, kHeight);
                CreateTempGWWs(2);
                if (!CreateInitialStack())
                    std::exit(2);
                EndShell();
                released = gFrames.empty() && !gFrameStack && !gRedStack && !gDarkFrame && !gFlatFrame &&
                           gTempGWs.empty() && gHotPixelMask.pixels.empty();
            }
            std::exit(released ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
}
