// imaging/FourierPicture.cpp: transform size, placement, the power
// spectrum picture and synthesis.
#include "imaging/FourierPicture.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "imaging/FFT2D.h"

namespace {

// Rounds the floating log2 to the nearest integer, so a result that lands a hair off the whole
// number still gives the exact exponent; 8 gives 3.
int Log2Of(int powerOfTwo)
{
    return static_cast<int>(std::lround(std::log2(static_cast<double>(powerOfTwo))));
}

// The largest of the three signed values, not the largest magnitude: red -10, green 2, blue 1
// gives 2.
double Combined(const double* r, const double* g, const double* b, std::size_t i)
{
    return std::max(std::max(r[i], g[i]), b[i]);
}

// Magnitudes of a packed one-dimensional spectrum of length n (a single row
// or a single column: both lie in memory in frequency order).
void OneDimensionalMagnitudes(const double* r, const double* g, const double* b, std::size_t n, double* p)
{
    // Packed layout as read here: index 0 is the zero frequency, index 1 the real value at n/2,
    // and pairs (2k, 2k + 1) the real and imaginary parts of frequency k. For n = 8, p[4] comes
    // from index 1, p[1..3] from indices 2..7, and p[5..7] copy p[3..1].
    p[0] = std::abs(Combined(r, g, b, 0));
    // A length of 1 holds only the zero frequency; index 1 would lie past the end.
    if (n < 2)
        return;
    p[n / 2] = std::abs(Combined(r, g, b, 1));
    for (std::size_t k = 1; k < n / 2; ++k) {
        p[k] = SpectrumMagnitude(Combined(r, g, b, 2 * k), Combined(r, g, b, 2 * k + 1));
        p[n - k] = p[k];
    }
}

// P of the two-dimensional packed spectrum, W, H >= 2: every frequency's
// magnitude, the unstored half completed by symmetry.
void TwoDimensionalMagnitudes(const double* r, const double* g, const double* b, std::size_t W, std::size_t H,
                              double* P)
{
    // Q reads the combined packed value at (row, col), At writes the magnitude picture and Mag
    // takes a pair of neighbouring columns as real and imaginary parts.
    const auto Q = [&](std::size_t row, std::size_t col) { return Combined(r, g, b, row * W + col); };
    const auto At = [&](std::size_t row, std::size_t col) -> double& { return P[row * W + col]; };
    const auto Mag = [&](std::size_t row, std::size_t col) { return SpectrumMagnitude(Q(row, col), Q(row, col + 1)); };
    for (std::size_t y = 0; y < H; ++y)
        for (std::size_t k = 1; k < W / 2; ++k)
            At(y, k) = Mag(y, 2 * k);
    // Columns 0 and 1 of the packed spectrum hold columns 0 and W/2 of the full one: rows 1 .. H/2
    // - 1 give column 0, and rows H/2 + k give column W/2 at row k.
    for (std::size_t y = 1; y < H / 2; ++y)
        At(y, 0) = Mag(y, 0);
    for (std::size_t k = 1; k < H / 2; ++k)
        At(k, W / 2) = Mag(H / 2 + k, 0);
    // The four purely real frequencies sit at the packed corners (0, 0), (0, 1), (H/2, 0) and
    // (H/2, 1).
    At(0, 0) = std::abs(Q(0, 0));
    At(H / 2, 0) = std::abs(Q(0, 1));
    At(0, W / 2) = std::abs(Q(H / 2, 0));
    At(H / 2, W / 2) = std::abs(Q(H / 2, 1));
    // Rows past H/2 in columns 0 and W/2 take the magnitude of the mirrored row.
    for (std::size_t k = 1; k < H / 2; ++k) {
        At(H / 2 + k, 0) = At(H / 2 - k, 0);
        At(H / 2 + k, W / 2) = At(H / 2 - k, W / 2);
    }
    // The right half is the left half mirrored through the centre: (y, W/2 + x) takes (H - y, W/2
    // - x), and row 0 maps onto itself.
    for (std::size_t x = 1; x < W / 2; ++x) {
        At(0, W / 2 + x) = At(0, W / 2 - x);
        for (std::size_t y = 1; y < H; ++y)
            At(y, W / 2 + x) = At(H - y, W / 2 - x);
    }
}

} // namespace

SpectrumSize SpectrumSizeFor(int planeWidth, int planeHeight)
{
    SpectrumSize s;
    // Doubling from 1: a 300 × 200 plane gives 512 × 256 with logarithms 9 and 8; sides of 1 or
    // less stay 1.
    while (s.width < planeWidth)
        s.width *= 2;
    while (s.height < planeHeight)
        s.height *= 2;
    s.log2Width = Log2Of(s.width);
    s.log2Height = Log2Of(s.height);
    return s;
}

void PlaceSumsCentred(const int32_t* plane, int planeWidth, int planeHeight, const SpectrumSize& size, double* out)
{
    // Cleared first so that the border around a smaller plane adds nothing to the transform.
    std::fill(out, out + size.Count(), 0.0);
    const int x0 = SpectrumOffsetX(size, planeWidth), y0 = SpectrumOffsetY(size, planeHeight);
    for (int y = 0; y < planeHeight; ++y) {
        const int32_t* src = plane + static_cast<std::size_t>(y) * planeWidth;
        double* dst = out + static_cast<std::size_t>(y0 + y) * size.width + x0;
        for (int x = 0; x < planeWidth; ++x)
            dst[x] = src[x];
    }
}

double SpectrumMagnitude(double re, double im)
{
    // Each square is rounded before the sum: re 0.4, im 0 gives sqrt(round(0.16)) = 0.
    return std::sqrt(std::round(re * re) + std::round(im * im));
}

void ComputeFourierPicture(const double* red, const double* green, const double* blue, const SpectrumSize& size,
                           int method, double divisor, double* scratch, double* display)
{
    const std::size_t W = static_cast<std::size_t>(size.width), H = static_cast<std::size_t>(size.height);
    double* const P = scratch;
    // A side of 1 leaves one row or column, which the one-dimensional layout covers.
    if (W >= 2 && H >= 2)
        TwoDimensionalMagnitudes(red, green, blue, W, H, P);
    else
        OneDimensionalMagnitudes(red, green, blue, W * H, P); // one row or one column: same order
    // The zero frequency to the centre.
    for (std::size_t Y = 0; Y < H; ++Y)
        for (std::size_t X = 0; X < W; ++X)
            display[Y * W + X] = P[((Y + H / 2) % H) * W + (X + W / 2) % W];
    double* const end = display + W * H;
    // Linear returns here, clipped but never scaled to the largest value.
    if (method == kSpectrumLinear) {
        for (double* d = display; d != end; ++d)
            *d = std::clamp(*d / divisor, 0.0, 255.0);
        return;
    }
    for (double* d = display; d != end; ++d) {
        if (method == kSpectrumLog)
            *d = std::log10(*d + 1.0);
        else if (method == kSpectrumLogLog)
            *d = std::log10(std::log10(*d + 10.0));
        else
            *d = std::sqrt(std::sqrt(std::sqrt(*d)));
    }
    double m = -1.0;
    for (const double* d = display; d != end; ++d)
        m = std::max(m, *d);
    // All three nonlinear maps send 0 to 0, so an all-zero picture gives m = 0 and skips the
    // division.
    if (!(m > 0.0))
        return; // all zero: black, with nothing to scale by
    // The largest value becomes 255: with m = 2.5 every value is divided by 2.5 / 255.
    const double scale = m / 255.0;
    for (double* d = display; d != end; ++d)
        *d /= scale;
}

void SynthesizeSums(const double* spectrum, const SpectrumSize& size, double* scratch, int32_t* plane, int planeWidth,
                    int planeHeight)
{
    // Copied because the inverse transform works in place and the caller's spectrum must survive.
    std::copy(spectrum, spectrum + size.Count(), scratch);
    rifft2d(scratch, size.log2Height, size.log2Width);
    // Reads back only the window PlaceSumsCentred filled: a 300-wide plane in 512 starts at x0 =
    // 106.
    const int x0 = SpectrumOffsetX(size, planeWidth), y0 = SpectrumOffsetY(size, planeHeight);
    constexpr double kMax = std::numeric_limits<int32_t>::max();
    for (int y = 0; y < planeHeight; ++y) {
        const double* src = scratch + static_cast<std::size_t>(y0 + y) * size.width + x0;
        int32_t* dst = plane + static_cast<std::size_t>(y) * planeWidth;
        for (int x = 0; x < planeWidth; ++x) {
            // Rounded, not truncated: an unedited spectrum gives back its
            // sums exactly although the transform leaves 41.9999 for 42.
            const double v = std::floor(src[x] + 0.5);
            // Capped before converting: a double past the int32 range has no defined conversion;
            // NaN fails v > 0 and gives 0.
            dst[x] = v > 0.0 ? static_cast<int32_t>(std::min(v, kMax)) : 0;
        }
    }
}
