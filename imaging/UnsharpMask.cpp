// imaging/UnsharpMask.cpp: the mask and its addition under the ringing
// threshold.
#include "imaging/UnsharpMask.h"

#include <algorithm>
#include <cassert>
#include <cstddef>

#include "imaging/SumPlaneFilters.h"

// mask = (saved - blurred) × intensity, written only inside rect clipped to the planes; mask
// values outside that area keep whatever they held.
void SubtractBlurToMask(const ConstSumPlanes& saved, const DoublePlanes& blurred, Rect rect, double intensity,
                        DoublePlanes& mask)
{
    assert(blurred.Width() == saved.width && blurred.Height() == saved.height);
    assert(mask.Width() == saved.width && mask.Height() == saved.height);
    // A rectangle wholly outside the planes clips to empty, and nothing is written.
    const Rect r = ClipRectToPlanes(rect, saved.width, saved.height);
    if (r.IsEmpty())
        return;
    // Intensity 1.0 is the difference itself; a negative one never comes
    // from the dialog and is left unscaled rather than inverting the mask.
    const bool scale = !(intensity < 0.0) && intensity != 1.0;
    // Channel order 0 red, 1 green, 2 blue must match the channel index given to blurred.Row and
    // mask.Row.
    const int32_t* planes[3] = {saved.red, saved.green, saved.blue};
    const std::size_t w = static_cast<std::size_t>(saved.width);
    for (int c = 0; c < 3; ++c)
        for (int y = r.top; y < r.bottom; ++y) {
            // saved rows are strided by saved.width, whereas the double planes give their rows
            // through Row.
            const int32_t* s = planes[c] + static_cast<std::size_t>(y) * w;
            const double* b = blurred.Row(c, y);
            double* m = mask.Row(c, y);
            for (int x = r.left; x < r.right; ++x) {
                // saved 1000 and blurred 940.5 give 59.5, which intensity 2 turns into 119.
                const double d = static_cast<double>(s[x]) - b[x];
                m[x] = scale ? d * intensity : d;
            }
        }
}

void AddMaskToSumPlanes(const ConstSumPlanes& saved, const DoublePlanes& mask, Rect rect, int ringingThreshold,
                        double numFrames, const SumPlanes& out)
{
    WriteRingingThresholdRect(saved, mask, FilteredPlanes::kChangesToSaved, rect, ringingThreshold, numFrames, out);
}

// The mask must be complete before it is added; both steps use the same rect, so the addition
// reads only what the subtraction wrote.
void UnsharpMaskSumPlanes(const ConstSumPlanes& saved, const DoublePlanes& blurred, Rect rect,
                          const UnsharpMaskParams& params, DoublePlanes& mask, const SumPlanes& out)
{
    SubtractBlurToMask(saved, blurred, rect, params.intensity, mask);
    AddMaskToSumPlanes(saved, mask, rect, params.ringingThreshold, params.numFrames, out);
}
