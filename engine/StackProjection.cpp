// engine/StackProjection.cpp: the summed stack's planes projected into its
// 8-bit display image, on threads in bands of rows, and shown.
#include "engine/StackProjection.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "engine/BandWorkers.h"
#include "engine/StackDisplay.h"
#include "engine/SummedStack.h"
#include "imaging/SumProjection.h"
#include "platform/core/GWorldWrapper.h"
#include "shell/ShellSettings.h"

namespace {

// Pixels of a projected rectangle per thread, up to gNumThreads: small
// rectangles (the tools' previews) are projected on the calling thread alone.
constexpr std::size_t kProjectionPixelsPerThread = 1 << 16;

const Point* DisplayOffsets()
{
    static Point offsets[3];
    offsets[0] = gFrameStackOffsetRed;
    offsets[1] = gFrameStackOffsetGreen;
    offsets[2] = gFrameStackOffsetBlue;
    return offsets;
}

} // namespace

void ProjectStackIntoFrameStackGWorld(bool grow)
{
    ProjectStackIntoFrameStackGWorld(grow, MakeRect(-1, -1, -1, -1));
}

void ProjectStackIntoFrameStackGWorld(bool grow, Rect r)
{
    if (!HaveSummedStack())
        return;
    const int32_t* planes[3] = {gRedStack.get(), gGreenStack.get(), gBlueStack.get()};
    ProjectStackPlanes(planes, grow, r, true, nullptr);
}

void ProjectPlanesIntoFrameStackGWorld(const int32_t* const planes[3], Rect r)
{
    if (!HaveSummedStack())
        return;
    ProjectStackPlanes(planes, false, r, false, nullptr);
}

void ProjectStackPlanes(const int32_t* const planes[3], bool grow, Rect r, bool draw, BandWorkers* threads,
                        int32_t largest)
{
    const int W = StackWidth(), H = StackHeight();
    const bool whole = r.left == -1;
    if (whole)
        r = MakeRect(0, 0, H, W);
    // Filter previews pass their own rectangle; only its part on the stack counts.
    const int top = std::max<int>(r.top, 0), left = std::max<int>(r.left, 0);
    const int bottom = std::min<int>(r.bottom, H), right = std::min<int>(r.right, W);
    if (top >= bottom || left >= right)
        return;
    // A large rectangle's rows are shared out over the threads in bands;
    // every band writes its own rows, and the largest sum is the largest of
    // the bands' own.
    constexpr int kRowsPerBand = 16;
    const std::size_t area = static_cast<std::size_t>(bottom - top) * static_cast<std::size_t>(right - left);
    std::unique_ptr<BandWorkers> own;
    if (!threads) {
        own = std::make_unique<BandWorkers>(static_cast<int>(std::clamp<std::size_t>(
            area / kProjectionPixelsPerThread, 1, static_cast<std::size_t>(std::max(1, gNumThreads)))));
        threads = own.get();
    }
    BandWorkers& workers = *threads;
    const int bands = (bottom - top + kRowsPerBand - 1) / kRowsPerBand;
    auto bandRows = [&](int band, int& y0, int& y1) {
        y0 = top + band * kRowsPerBand;
        y1 = std::min(bottom, y0 + kRowsPerBand);
    };

    // The largest sum over the rectangle, from 0.
    if (largest < 0) {
        std::vector<int32_t> bandMax(static_cast<std::size_t>(bands), 0);
        workers.Run(bands, [&](int band) {
            int y0, y1;
            bandRows(band, y0, y1);
            int32_t m = 0;
            for (int c = 0; c < 3; ++c)
                for (int y = y0; y < y1; ++y)
                    m = std::max(m, LargestSum(planes[c] + static_cast<std::size_t>(y) * static_cast<std::size_t>(W),
                                               left, right));
            bandMax[static_cast<std::size_t>(band)] = m;
        });
        largest = *std::max_element(bandMax.begin(), bandMax.end());
    }
    const int32_t m = largest;
    const double q = m / 255.0;
    const double d = std::max(gNumFramesInStack, q);
    if (grow && q > gNumFramesInStack)
        gNumFramesInStack = q;

    const Point* offsets = DisplayOffsets();
    const bool allChannels = gRedChannelOn && gGreenChannelOn && gBlueChannelOn;
    const int shown = gRedChannelOn ? 0 : gGreenChannelOn ? 1 : 2;
    GWorldWrapper& display = *gFrameStack;
    // Without offsets the rows of the three planes go straight into the row
    // of the display image.
    const bool plain =
        allChannels && d > 0.0 && offsets[0] == Point{} && offsets[1] == Point{} && offsets[2] == Point{};
    workers.Run(bands, [&](int band) {
        int y0, y1;
        bandRows(band, y0, y1);
        for (int y = y0; y < y1; ++y) {
            uint8_t* out = display.PixelRow(y);
            if (plain) {
                const std::size_t at =
                    static_cast<std::size_t>(y) * static_cast<std::size_t>(W) + static_cast<std::size_t>(left);
                ProjectSumRow(planes[0] + at, planes[1] + at, planes[2] + at,
                              out + static_cast<std::ptrdiff_t>(left) * 4, right - left, d);
                continue;
            }
            for (int x = left; x < right; ++x) {
                uint8_t value[3] = {0, 0, 0};
                for (int c = 0; c < 3; ++c) {
                    if (!allChannels && c != shown)
                        continue;
                    const int sy = y + offsets[c].v, sx = x + offsets[c].h;
                    if (sy < 0 || sy >= H || sx < 0 || sx >= W || d == 0.0)
                        continue;
                    value[c] = ProjectedSum(planes[c][static_cast<std::size_t>(sy) * static_cast<std::size_t>(W) +
                                                      static_cast<std::size_t>(sx)],
                                            d);
                }
                uint8_t* p = out + static_cast<std::ptrdiff_t>(x) * 4;
                if (allChannels) {
                    p[1] = value[0];
                    p[2] = value[1];
                    p[3] = value[2];
                } else {
                    p[1] = p[2] = p[3] = value[shown];
                }
            }
        }
    });
    if (!draw)
        return;
    if (whole)
        DrawFrameStackWindow();
    else
        GetStackDisplay().DrawStackRect(*gFrameStack, MakeRect(top, left, bottom, right));
}
