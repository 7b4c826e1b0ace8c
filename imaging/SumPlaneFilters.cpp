// imaging/SumPlaneFilters.cpp: rectangles of sums, the blur of the planes and
// the write of filtered values under the ringing threshold.
#include "imaging/SumPlaneFilters.h"

#include <algorithm>
#include <cassert>
#include <cstddef>

#include "imaging/GaussianBlur.h"

namespace {

// The loop of WriteRingingThresholdRect over r (inside the planes), one
// instance for each kind of filtered planes.
template <FilteredPlanes kind>
void WriteRingingThresholdRows(const ConstSumPlanes& saved, const DoublePlanes& filtered, Rect r, double limit,
                               const SumPlanes& out)
{
    // The saved width is the row stride for saved and out alike (the asserts in
    // WriteRingingThresholdRect keep them the same size), so index i reaches the same pixel in
    // both.
    const std::size_t w = static_cast<std::size_t>(saved.width);
    for (int y = r.top; y < r.bottom; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * w;
        // The three filtered rows are fetched once per row y and then indexed by x.
        const double* m[3] = {filtered.Row(0, y), filtered.Row(1, y), filtered.Row(2, y)};
        for (int x = r.left; x < r.right; ++x) {
            const std::size_t i = row + static_cast<std::size_t>(x);
            // The pixel's saved sums are copied out before out is written, so out may alias saved
            // without a channel reading a value already overwritten.
            const int32_t s[3] = {saved.red[i], saved.green[i], saved.blue[i]};
            int32_t f[3];
            for (int k = 0; k < 3; ++k) {
                // With kChangesToSaved the plane holds the change. For example, s = 1000 and m =
                // -30.5 give FilteredSum(969.5) = 969.
                if constexpr (kind == FilteredPlanes::kChangesToSaved)
                    f[k] = FilteredSum(s[k] + m[k][x]);
                else
                    f[k] = FilteredSum(m[k][x]);
            }
            // trunc of the largest value, 0 when negative: the largest of
            // the filtered sums, as truncation keeps the order.
            const double value = std::max({f[0], f[1], f[2]});
            int32_t v[3];
            // For example, with limit 80, f = {70, 60, 50} and s = {65, 65, 65}: value 70 is below
            // the limit, so v = {70, 65, 65}.
            WriteRingingThresholdPixel(f, value, limit, s, v);
            out.red[i] = v[0];
            out.green[i] = v[1];
            out.blue[i] = v[2];
        }
    }
}

} // namespace

Rect ClipRectToPlanes(Rect r, int width, int height)
{
    // Each edge is clipped on its own. For example, {top -5, left 10, bottom 50, right 300} on a
    // 200 × 100 plane gives {0, 10, 50, 200}.
    const int top = std::max<int>(r.top, 0), left = std::max<int>(r.left, 0);
    const int bottom = std::min<int>(r.bottom, height), right = std::min<int>(r.right, width);
    // A rectangle left with no area after clipping, including an inverted one, becomes the
    // all-zero Rect.
    if (bottom <= top || right <= left)
        return Rect{};
    return MakeRect(top, left, bottom, right);
}

void CopySumPlanesRect(const ConstSumPlanes& from, const SumPlanes& to, Rect rect)
{
    assert(from.width == to.width && from.height == to.height);
    // Clipping comes first, so the copies below never index outside the planes.
    const Rect r = ClipRectToPlanes(rect, from.width, from.height);
    if (r.IsEmpty())
        return;
    const int32_t* in[3] = {from.red, from.green, from.blue};
    int32_t* out[3] = {to.red, to.green, to.blue};
    const std::size_t w = static_cast<std::size_t>(from.width);
    for (int c = 0; c < 3; ++c)
        for (int y = r.top; y < r.bottom; ++y) {
            const std::size_t row = static_cast<std::size_t>(y) * w;
            // Only columns [left, right) of each row are copied, at the same offsets in both
            // planes.
            std::copy(in[c] + row + r.left, in[c] + row + r.right, out[c] + row + r.left);
        }
}

void BlurSumPlanes(const ConstSumPlanes& saved, double radius, DoublePlanes& source, DoublePlanes& blurred)
{
    assert(source.Width() == saved.width && source.Height() == saved.height);
    assert(blurred.Width() == saved.width && blurred.Height() == saved.height);
    // source is overwritten with saved as doubles before the blur reads its rows.
    SumPlanesToDoubles(saved, source);
    // Reports nothing but std::bad_alloc, which passes on.
    (void)GaussianBlurFloatArraysToFloatArrays(radius, saved.height, saved.width, source.Rows(0), source.Rows(1),
                                               source.Rows(2), blurred.Rows(0), blurred.Rows(1), blurred.Rows(2));
}

void GaussianBlurSumPlanes(const ConstSumPlanes& saved, double radius, DoublePlanes& source, DoublePlanes& result,
                           const SumPlanes& out)
{
    BlurSumPlanes(saved, radius, source, result);
    DoublesToSumPlanes(result, out);
}

void WriteRingingThresholdRect(const ConstSumPlanes& saved, const DoublePlanes& filtered, FilteredPlanes kind,
                               Rect rect, int ringingThreshold, double numFrames, const SumPlanes& out)
{
    assert(filtered.Width() == saved.width && filtered.Height() == saved.height);
    assert(out.width == saved.width && out.height == saved.height);
    const Rect r = ClipRectToPlanes(rect, saved.width, saved.height);
    if (r.IsEmpty())
        return;
    // The limit is kept as a double, so a fractional numFrames counts. For example, threshold 20 ×
    // 4 frames gives 80.0.
    const double limit = static_cast<double>(ringingThreshold) * numFrames;
    // The run-time kind picks one template instance, so the per-channel choice inside the loop is
    // fixed at compile time.
    if (kind == FilteredPlanes::kChangesToSaved)
        WriteRingingThresholdRows<FilteredPlanes::kChangesToSaved>(saved, filtered, r, limit, out);
    else
        WriteRingingThresholdRows<FilteredPlanes::kValues>(saved, filtered, r, limit, out);
}
