// tests/unit/MeasurementsTest.cpp: the image measurements by hand and against
// numpy (tests/reference/measurements_reference.py).
#include "imaging/Measurements.h"

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/PythonReference.h"
#include "tests/support/TestImages.h"

namespace {

// Means are exact integer sums divided once; numpy divides the same sums.
constexpr double kMeanTolerance = 1e-15;

// Shorthand for MakeRect in the same top, left, bottom, right order. The table-driven tests build
// bottom as top plus height and right as left plus width, so R(0, 0, 48, 64) covers a whole 64 by
// 48 image.
Rect R(int top, int left, int bottom, int right)
{
    return MakeRect(top, left, bottom, right);
}

// Covers the whole image: bottom is Height and right is Width. The code checks below accept a rect
// that ends exactly there but reject one a pixel further.
Rect Bounds(const GWorldWrapper& image)
{
    return R(0, 0, image.Height(), image.Width());
}

// Packs pixels row by row, x fastest, as three bytes r, g, b with alpha dropped. The numpy side
// gets no header in this file; the width and height go on the first line of cases.txt instead.
std::vector<unsigned char> RgbBytes(const GWorldWrapper& image)
{
    std::vector<unsigned char> bytes;
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x) {
            const Argb p = GetPixel(image, x, y);
            bytes.insert(bytes.end(), {p.r, p.g, p.b});
        }
    return bytes;
}

// Runs the numpy reference in mode on image a (and b) with one case per line;
// returns one line of numbers per case.
std::vector<std::vector<double>> Reference(const std::string& mode, const GWorldWrapper& a, const GWorldWrapper* b,
                                           const std::vector<std::vector<int>>& cases)
{
    // Each call rewrites a.rgb and cases.txt in this directory. b.rgb is written only when b is
    // non-null, as for the "difference" mode.
    const std::string dir = ReferenceScratchDir();
    WriteBytes(dir + "/a.rgb", RgbBytes(a));
    if (b)
        WriteBytes(dir + "/b.rgb", RgbBytes(*b));
    // The first line holds a's width and height; each later line holds one case's integers
    // separated by spaces, in the order the caller pushed them.
    std::ofstream list(dir + "/cases.txt");
    list << a.Width() << " " << a.Height() << "\n";
    for (const auto& c : cases) {
        for (int v : c)
            list << v << " ";
        list << "\n";
    }
    // Closing flushes the list to disk before the script is started to read it.
    list.close();
    std::string out;
    // The captured output is streamed into the failure message, so a script error shows its own
    // text. Parsing still runs on whatever came back.
    EXPECT_TRUE(RunPythonScript("measurements_reference.py", {mode, dir}, &out)) << out;
    std::vector<std::vector<double>> rows;
    std::istringstream lines(out);
    std::string line;
    // Each output line becomes one row of doubles; a blank line still yields an empty row and so
    // still counts toward the size check.
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<double> row;
        double v;
        while (fields >> v)
            row.push_back(v);
        rows.push_back(row);
    }
    // Rows must pair one for one with cases; callers also ASSERT the sizes before indexing so a
    // short reply cannot read past the vector.
    EXPECT_EQ(rows.size(), cases.size());
    return rows;
}

TEST(CalculateDifference, HandCases)
{
    auto a = MakeImage(7, 5);
    auto b = MakeImage(7, 5);
    FillNoise(*a, 1);
    // Any image measured against itself gives exactly 0, whatever its noise.
    EXPECT_EQ(CalculateDifference(*a, *a, true, true, Bounds(*a), Bounds(*a), 0, 0), 0.0);

    FillFlat(*a, 0, 0, 0);
    FillFlat(*b, 255, 255, 255);
    // Black against white is the full-scale difference and normalises to exactly 1.0.
    EXPECT_EQ(CalculateDifference(*a, *b, true, true, Bounds(*a), Bounds(*b), 0, 0), 1.0);
    EXPECT_EQ(CalculateDifference(*b, *a, true, false, Bounds(*a), Bounds(*b), 0, 0), 1.0);
    // Threshold 256 is above any 8-bit channel, so no pixel takes part; the result is 0.0, not an
    // error code.
    EXPECT_EQ(CalculateDifference(*b, *a, false, false, Bounds(*a), Bounds(*b), 0, 256), 0.0);
    // Channels 1 to 3 each read a single channel, and 255 over 255 again gives 1.0.
    for (int c = 1; c <= 3; ++c)
        EXPECT_EQ(CalculateDifference(*a, *b, true, true, Bounds(*a), Bounds(*b), c, 0), 1.0);
    // Channel numbers outside 0 to 3, here 4 and -1, give 0.0 rather than a negative code.
    EXPECT_EQ(CalculateDifference(*a, *b, true, true, Bounds(*a), Bounds(*b), 4, 0), 0.0);
    EXPECT_EQ(CalculateDifference(*a, *b, true, true, Bounds(*a), Bounds(*b), -1, 0), 0.0);

    // A pixel (0, 0, t) takes part at threshold t, not at t + 1.
    auto p = MakeImage(1, 1);
    auto q = MakeImage(1, 1);
    SetPixel(*p, 0, 0, {255, 0, 0, 90});
    SetPixel(*q, 0, 0, {255, 0, 0, 0});
    // Only blue differs, by 90. Channel 0 sums all three channels and divides by 3 × 255 = 765,
    // giving 90 / 765 ≈ 0.118.
    EXPECT_DOUBLE_EQ(CalculateDifference(*p, *q, true, true, Bounds(*p), Bounds(*q), 0, 90), 90.0 / 765.0);
    EXPECT_EQ(CalculateDifference(*p, *q, true, true, Bounds(*p), Bounds(*q), 0, 91), 0.0);
    // Channel 3 reads blue alone, so the same 90 is divided by 255 only.
    EXPECT_DOUBLE_EQ(CalculateDifference(*p, *q, true, true, Bounds(*p), Bounds(*q), 3, 90), 90.0 / 255.0);

    // 10 against 1 and 1 against 10 both add 9.
    SetPixel(*p, 0, 0, {255, 10, 0, 0});
    SetPixel(*q, 0, 0, {255, 1, 0, 0});
    // Red 10 against 1 on channel 1; the difference is absolute, so either order adds 9.
    EXPECT_DOUBLE_EQ(CalculateDifference(*p, *q, true, true, Bounds(*p), Bounds(*q), 1, 0), 9.0 / 255.0);
    EXPECT_DOUBLE_EQ(CalculateDifference(*q, *p, true, true, Bounds(*p), Bounds(*q), 1, 0), 9.0 / 255.0);
    // On channel 0 the same single difference of 9 is divided by 765.
    EXPECT_DOUBLE_EQ(CalculateDifference(*q, *p, true, true, Bounds(*p), Bounds(*q), 0, 0), 9.0 / 765.0);
}

TEST(CalculateDifference, Codes)
{
    auto a = MakeImage(20, 10);
    auto b = MakeImage(12, 6);
    // Width mismatch first, even with a negative left and a rect past the edge.
    EXPECT_EQ(CalculateDifference(*a, *b, true, true, R(0, -1, 4, 30), R(0, 0, 4, 5), 0, 0), -1.0);
    // Negative left before past the edge.
    EXPECT_EQ(CalculateDifference(*a, *b, true, true, R(0, -1, 4, 30), R(0, 0, 4, 31), 0, 0), -2.0);
    // Here it is rect B's top of -2 that is negative; the -2 code applies to either rect.
    EXPECT_EQ(CalculateDifference(*a, *b, true, true, R(0, 0, 4, 4), R(-2, 0, 2, 4), 0, 0), -2.0);
    // The right edge 21 exceeds a's width 20 by one; 20 itself would be accepted.
    EXPECT_EQ(CalculateDifference(*a, *b, true, true, R(0, 0, 4, 21), R(0, 0, 4, 21), 0, 0), -3.0);
    // rectB fits a but not the smaller b.
    EXPECT_EQ(CalculateDifference(*a, *b, true, true, R(0, 0, 8, 16), R(0, 0, 8, 16), 0, 0), -3.0);
    // Rect A spans columns 8 to 20 and rect B 0 to 12, both 6 high, so each ends exactly at its
    // image's edge and is accepted.
    EXPECT_EQ(CalculateDifference(*a, *b, true, true, R(0, 8, 6, 20), R(0, 0, 6, 12), 0, 0), 0.0);
    // Empty rects.
    EXPECT_EQ(CalculateDifference(*a, *b, true, true, R(0, 0, 0, 4), R(0, 0, 0, 4), 0, 0), -1.0);
    EXPECT_EQ(CalculateDifference(*a, *b, true, true, R(3, 4, 1, 2), R(3, 4, 1, 2), 0, 0), -1.0);
}

TEST(CalculateDifference, MatchesNumpy)
{
    auto a = MakeImage(64, 48);
    auto b = MakeImage(64, 48);
    FillNoise(*a, 11);
    FillNoise(*b, 12);
    std::vector<std::vector<int>> cases;
    std::vector<double> got;
    // Each row is {top A, left A, top B, left B, width, height}. The last row is the single
    // bottom-right pixel (47, 63). 4 rects × 4 channels × 7 thresholds gives 112 cases.
    const int rects[][6] = {{0, 0, 0, 0, 64, 48}, {3, 5, 0, 1, 50, 40}, {10, 2, 12, 9, 37, 29}, {47, 63, 0, 0, 1, 1}};
    for (const auto& r : rects)
        for (int channel = 0; channel <= 3; ++channel)
            for (int threshold : {0, 1, 77, 128, 200, 255, 256}) {
                cases.push_back({r[0], r[1], r[2], r[3], r[4], r[5], channel, threshold});
                // Rect A starts at (r[0], r[1]) and rect B at (r[2], r[3]); both are r[4] wide and
                // r[5] high.
                got.push_back(CalculateDifference(*a, *b, true, true, R(r[0], r[1], r[0] + r[5], r[1] + r[4]),
                                                  R(r[2], r[3], r[2] + r[5], r[3] + r[4]), channel, threshold));
            }
    // The script gets the same case rows in the same order; its first column is the difference.
    const auto want = Reference("difference", *a, b.get(), cases);
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i][0], kMeanTolerance) << "case " << i;
}

TEST(CalculateDifference, LargeImagesDoNotOverflow)
{
    // 3000 × 2000 = 6,000,000 pixels. On channel 0 black against white sums 6e6 × 765 = 4.59e9,
    // past both the signed and the unsigned 32-bit range, yet the result must still be exactly
    // 1.0.
    auto a = MakeImage(3000, 2000);
    auto b = MakeImage(3000, 2000);
    FillFlat(*a, 0, 0, 0);
    FillFlat(*b, 255, 255, 255);
    EXPECT_EQ(CalculateDifference(*a, *b, true, true, Bounds(*a), Bounds(*b), 0, 0), 1.0);
}

TEST(CalculateDifference, WorkersShareTheReferenceImage)
{
    // Alignment jobs measure their own clips against clip 0, which every
    // worker reads at once with its pixels locked by the command.
    auto reference = MakeImage(96, 64);
    FillNoise(*reference, 5);
    auto clipA = MakeImage(96, 64);
    auto clipB = MakeImage(96, 64);
    FillNoise(*clipA, 6);
    FillNoise(*clipB, 7);
    const Rect inner = R(4, 4, 60, 92);
    // Serial results are taken first, with the fourth flag true; the threads pass false and must
    // still match them exactly.
    const double wantA = CalculateDifference(*reference, *clipA, true, true, inner, inner, 0, 30);
    const double wantB = CalculateDifference(*reference, *clipB, true, true, inner, inner, 2, 0);
    double gotA[8], gotB[8];
    // Thread a moves rect A's rows down by i % 3, so only i = 0 and i = 3 use the unshifted rect
    // and are compared with wantA.
    std::thread a([&] {
        for (int i = 0; i < 8; ++i)
            gotA[i] =
                CalculateDifference(*reference, *clipA, false, true, R(4 + i % 3, 4, 60 + i % 3, 92), inner, 0, 30);
    });
    // Thread b repeats one identical call 8 times while thread a reads the same reference image.
    std::thread b([&] {
        for (int i = 0; i < 8; ++i)
            gotB[i] = CalculateDifference(*reference, *clipB, false, true, inner, inner, 2, 0);
    });
    // Both joins come before the arrays are read, so every slot has been written.
    a.join();
    b.join();
    EXPECT_EQ(gotA[0], wantA);
    EXPECT_EQ(gotA[3], wantA);
    for (double g : gotB)
        EXPECT_EQ(g, wantB);
}

TEST(Centroids, HandCases)
{
    auto image = MakeImage(30, 20);
    FillFlat(*image, 0, 0, 0);
    // A single lit pixel at x 17, y 6. Its channels 200, 150 and 100 all exceed threshold 10, so
    // every centroid lands on it.
    SetPixel(*image, 17, 6, {255, 200, 150, 100});
    Point v, r, g, b;
    CalculateValueCentroid(*image, Bounds(*image), 10, v);
    CalculateRGBCentroids(*image, Bounds(*image), 10, r, g, b);
    // Point lists v (row) before h (column), so {6, 17} is y 6, x 17.
    EXPECT_EQ(v, (Point{6, 17}));
    EXPECT_EQ(r, (Point{6, 17}));
    EXPECT_EQ(g, (Point{6, 17}));
    EXPECT_EQ(b, (Point{6, 17}));
    // Inside a sub-rect too.
    CalculateValueCentroid(*image, R(3, 11, 12, 26), 10, v);
    EXPECT_EQ(v, (Point{6, 17}));

    // Nothing above the threshold: the centre of the rect; a 5-wide rect's RGB
    // centre is left + 3, its value centre left + 2.
    const Rect rect = R(4, 7, 11, 12); // 5 wide, 7 high
    CalculateValueCentroid(*image, rect, 250, v);
    CalculateRGBCentroids(*image, rect, 250, r, g, b);
    // Threshold 250 is above every channel. The value centre is top + 7 / 2 = 4 + 3 and left + 5 /
    // 2 = 7 + 2; the RGB centres take the upper half instead, 4 + 4 and 7 + 3.
    EXPECT_EQ(v, (Point{4 + 3, 7 + 2}));
    EXPECT_EQ(r, (Point{4 + 4, 7 + 3}));
    EXPECT_EQ(b, (Point{4 + 4, 7 + 3}));

    // A rect reaching outside the image reads only the inside part and keeps
    // its own centre.
    CalculateValueCentroid(*image, R(-10, -10, 40, 50), 10, v);
    EXPECT_EQ(v, (Point{6, 17}));
    // A rect wholly outside reads no pixels, so even threshold 0 gives its centre: (100 + 120) / 2
    // = 110 and (100 + 130) / 2 = 115.
    CalculateValueCentroid(*image, R(100, 100, 120, 130), 0, v);
    EXPECT_EQ(v, (Point{110, 115}));
}

TEST(Centroids, BrightTopHalfOfVgaFrame)
{
    auto image = MakeImage(640, 480);
    FillFlat(*image, 0, 0, 0);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 640; ++x)
            SetPixel(*image, x, y, {255, 255, 255, 255});
    Point v;
    CalculateValueCentroid(*image, Bounds(*image), 0, v);
    // Rows 0 to 239 average 119.5 and columns 0 to 639 average 319.5; both come out rounded up, to
    // 120 and 320.
    EXPECT_EQ(v, (Point{120, 320}));
}

TEST(Centroids, MatchNumpy)
{
    auto image = MakeImage(64, 48);
    FillNoise(*image, 21);
    AddStar(*image, 40.3, 12.7, 2.0, 255);
    std::vector<std::vector<int>> cases;
    std::vector<std::vector<double>> got;
    // Each row is {top, left, width, height}; {40, 50, 1, 1} is a single pixel. Threshold 256
    // drops every pixel, so those cases test the rect-centre fallback.
    const int rects[][4] = {{0, 0, 64, 48}, {5, 30, 21, 17}, {2, 3, 40, 33}, {40, 50, 1, 1}};
    for (const auto& rc : rects)
        for (int threshold : {0, 60, 128, 230, 256}) {
            cases.push_back({rc[0], rc[1], rc[2], rc[3], threshold});
            const Rect rect = R(rc[0], rc[1], rc[0] + rc[3], rc[1] + rc[2]);
            Point v, r, g, b;
            CalculateValueCentroid(*image, rect, threshold, v);
            CalculateRGBCentroids(*image, rect, threshold, r, g, b);
            // Four centroids, each stored as v then h. The comparison is exact because both sides
            // give whole pixel positions.
            got.push_back({double(v.v), double(v.h), double(r.v), double(r.h), double(g.v), double(g.h), double(b.v),
                           double(b.h)});
        }
    const auto want = Reference("centroid", *image, nullptr, cases);
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], want[i]) << "case " << i;
}

TEST(Values, HandCases)
{
    auto image = MakeImage(9, 7);
    FillFlat(*image, 255, 255, 255);
    // White gives a value of 1.0 and an average of 255.
    EXPECT_EQ(CalculateValue(*image, Bounds(*image)), 1.0);
    EXPECT_EQ(CalculateAverageValue(*image, Bounds(*image)), 255.0);
    FillFlat(*image, 40, 90, 10);
    // A flat image gives a range of 1/256 = 0.00390625, not 0.
    EXPECT_EQ(CalculateValueRange(*image, Bounds(*image)), 0.00390625);
    // Value follows the largest channel, 90 of (40, 90, 10), over 255; the average is the mean of
    // the three channels, 140 / 3 ≈ 46.67.
    EXPECT_DOUBLE_EQ(CalculateValue(*image, Bounds(*image)), 90.0 / 255.0);
    EXPECT_DOUBLE_EQ(CalculateAverageValue(*image, Bounds(*image)), 140.0 / 3.0);
    SetPixel(*image, 3, 3, {255, 0, 0, 0});
    SetPixel(*image, 4, 4, {255, 0, 255, 0});
    // One pixel with largest channel 0 and another with largest channel 255 stretch the range to
    // the full 1.0.
    EXPECT_EQ(CalculateValueRange(*image, Bounds(*image)), 1.0);
}

TEST(Values, BadRectsGiveCodesNeverNaN)
{
    auto image = MakeImage(9, 7);
    using Fn = double (*)(const GWorldWrapper&, Rect);
    // The casts fix each function to the (image, rect) signature so one loop can run the same rect
    // checks on all three.
    for (Fn f : {Fn(CalculateValue), Fn(CalculateValueRange), Fn(CalculateAverageValue)}) {
        // A zero-height rect and an inverted rect give -1, a negative top or left gives -2, and a
        // bottom past 7 or a right past 9 gives -3.
        EXPECT_EQ(f(*image, R(2, 2, 2, 5)), -1.0);
        EXPECT_EQ(f(*image, R(2, 5, 4, 1)), -1.0);
        EXPECT_EQ(f(*image, R(-1, 0, 3, 3)), -2.0);
        EXPECT_EQ(f(*image, R(0, -3, 3, 3)), -2.0);
        EXPECT_EQ(f(*image, R(0, 0, 8, 3)), -3.0);
        EXPECT_EQ(f(*image, R(0, 0, 3, 10)), -3.0);
        EXPECT_EQ(f(*image, R(100, 100, 200, 200)), -3.0);
    }
}

TEST(Values, MatchNumpy)
{
    auto image = MakeImage(64, 48);
    FillNoise(*image, 31);
    std::vector<std::vector<int>> cases;
    std::vector<std::vector<double>> got;
    // Rows are {top, left, width, height}; {47, 0, 64, 1} is the full last row.
    const int rects[][4] = {{0, 0, 64, 48}, {5, 30, 21, 17}, {2, 3, 40, 33}, {40, 50, 1, 1}, {47, 0, 64, 1}};
    for (const auto& rc : rects) {
        cases.push_back({rc[0], rc[1], rc[2], rc[3]});
        const Rect rect = R(rc[0], rc[1], rc[0] + rc[3], rc[1] + rc[2]);
        got.push_back(
            {CalculateValue(*image, rect), CalculateValueRange(*image, rect), CalculateAverageValue(*image, rect)});
    }
    const auto want = Reference("values", *image, nullptr, cases);
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i)
        for (size_t k = 0; k < 3; ++k)
            EXPECT_NEAR(got[i][k], want[i][k], kMeanTolerance * std::max(1.0, want[i][k])) << i << " " << k;
}

TEST(PowerSpectrum, Codes)
{
    auto image = MakeImage(128, 128);
    std::vector<double> out(200, 7.0);
    // Here bottom and right are inclusive: R(0, 0, 62, 63) is 63 × 64, which is not square, so -1.
    // Sizes 100 and 16 both give -2.
    EXPECT_EQ(CalculatePowerSpectrumDistributionFromFourierTransform(*image, R(0, 0, 62, 63), out.data(), 46), -1);
    EXPECT_EQ(CalculatePowerSpectrumDistributionFromFourierTransform(*image, R(0, 0, 99, 99), out.data(), 46), -2);
    EXPECT_EQ(CalculatePowerSpectrumDistributionFromFourierTransform(*image, R(0, 0, 15, 15), out.data(), 46), -2);
    // On any error code the output buffer is left untouched, every entry still 7.0.
    for (double v : out)
        EXPECT_EQ(v, 7.0);
}

TEST(PowerSpectrum, ConstantImageIsAllInBinZero)
{
    for (int N : {32, 64, 128, 256}) {
        auto image = MakeImage(N, N);
        FillFlat(*image, 10, 77, 30);
        std::vector<double> out(200, 7.0);
        // n is three quarters of the half size: 32 → 24, 64 → 48, 128 → 96, 256 → 192 bins.
        const int n = N / 2 * 3 / 2;
        ASSERT_EQ(CalculatePowerSpectrumDistributionFromFourierTransform(*image, R(0, 0, N - 1, N - 1), out.data(), n),
                  0);
        // Bin 0 holds the sum of the largest channel over 255. For N = 64 that is 4096 × 77 / 255
        // ≈ 1236.8.
        EXPECT_NEAR(out[0], N * N * 77.0 / 255.0, 1e-9 * N * N * 77.0 / 255.0) << N;
        for (int i = 1; i < n; ++i)
            EXPECT_NEAR(out[i], 0.0, 1e-9) << N << " bin " << i;
        // Entries from n on must still hold 7.0, so exactly n bins are written.
        for (int i = n; i < 200; ++i)
            EXPECT_EQ(out[i], 7.0) << "written past n at " << i;
    }
}

TEST(PowerSpectrum, CosinesLandInTheirFrequencyBin)
{
    const int N = 64;
    for (int k : {1, 5, 13, 31}) {
        for (bool vertical : {false, true}) {
            auto image = MakeImage(N, N);
            for (int y = 0; y < N; ++y)
                for (int x = 0; x < N; ++x) {
                    const int t = vertical ? y : x;
                    // The pixel values are 127.5 plus 127 times the cosine, rounded, so they lie
                    // within 0.5 to 254.5 and fit a byte. k = 31 is just below the highest
                    // frequency, N / 2 = 32.
                    const auto v = static_cast<uint8_t>(std::lround(127.5 + 127.0 * std::cos(2 * M_PI * k * t / N)));
                    SetPixel(*image, x, y, {255, v, v, v});
                }
            std::vector<double> out(46);
            ASSERT_EQ(
                CalculatePowerSpectrumDistributionFromFourierTransform(*image, R(0, 0, N - 1, N - 1), out.data(), 46),
                0);
            // The search starts at bin 1 to skip the constant 127.5 level in bin 0.
            int best = 1;
            for (int i = 1; i < 46; ++i)
                if (out[i] > out[best])
                    best = i;
            EXPECT_EQ(best, k) << (vertical ? "vertical" : "horizontal") << " frequency " << k;
            // Both halves of a vertical cosine (rows k and N - k) are counted:
            // |F| = N^2 * 127 / 255 / 2 at each, so the bin holds about N^2 * 127 / 255.
            const double oneSide = N * N * 127.0 / 255.0 / 2.0;
            EXPECT_NEAR(out[k], vertical ? 2 * oneSide : oneSide, 0.02 * oneSide) << k;
        }
    }
}

TEST(PowerSpectrum, MatchesNumpy)
{
    auto image = MakeImage(80, 70);
    FillNoise(*image, 41);
    // Each case is {top, left, size, bins}; the square spans size pixels with inclusive corners.
    // The last case, 64 at (6, 2), reaches row 69 and column 65 of the 70 × 80 image and asks for
    // 90 bins.
    std::vector<std::vector<int>> cases = {{0, 0, 32, 22}, {3, 9, 64, 46}, {6, 2, 64, 90}};
    std::vector<std::vector<double>> got;
    for (const auto& c : cases) {
        // out is sized to exactly the requested bin count, so row lengths can be compared with
        // numpy.
        std::vector<double> out(c[3]);
        EXPECT_EQ(CalculatePowerSpectrumDistributionFromFourierTransform(
                      *image, R(c[0], c[1], c[0] + c[2] - 1, c[1] + c[2] - 1), out.data(), c[3]),
                  0);
        got.push_back(out);
    }
    const auto want = Reference("spectrum", *image, nullptr, cases);
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(want[i].size(), got[i].size());
        for (size_t k = 0; k < got[i].size(); ++k)
            EXPECT_NEAR(got[i][k], want[i][k], 1e-9 * std::max(1.0, want[i][k])) << "case " << i << " bin " << k;
    }
}

TEST(NormalizationFactor, Cases)
{
    auto image = MakeImage(10, 4);
    FillFlat(*image, 0, 0, 0);
    // An all-black image gives -1 for any target, including 0.
    EXPECT_EQ(CalculateNormalizationFactor(*image, 100, 0), -1.0);
    EXPECT_EQ(CalculateNormalizationFactor(*image, 100, 1), -1.0);
    EXPECT_EQ(CalculateNormalizationFactor(*image, 0, 0), -1.0);
    // Half the pixels white: mean value 0.5.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 10; ++x)
            SetPixel(*image, x, y, {255, 255, 0, 255});
    // Red is 255 in half the pixels, so channel 1 averages 127.5 and target 255 needs a factor of
    // 2.0.
    EXPECT_EQ(CalculateNormalizationFactor(*image, 255, 1), 2.0);
    // Targets 300, -5 and 256 all give -1; only 0 to 255 are accepted.
    EXPECT_EQ(CalculateNormalizationFactor(*image, 300, 1), -1.0);
    EXPECT_EQ(CalculateNormalizationFactor(*image, -5, 0), -1.0);
    EXPECT_EQ(CalculateNormalizationFactor(*image, 256, 0), -1.0);
    FillFlat(*image, 20, 200, 100);
    // On channel 0 the flat pixel's largest channel, 200, scales to 100 by 0.5, and a target of 0
    // gives 0.0. Channel 7 gives the same 0.5 as channel 0.
    EXPECT_EQ(CalculateNormalizationFactor(*image, 100, 0), 0.5);
    EXPECT_EQ(CalculateNormalizationFactor(*image, 0, 0), 0.0);
    EXPECT_EQ(CalculateNormalizationFactor(*image, 100, 7), 0.5);
}

} // namespace

TEST(CalculateDifference, VectorLoopMatchesPortable)
{
    // Widths 1 and 101 and widths just below and above 8, 16 and 32 pixels make rows end at many
    // different offsets.
    for (int w : {1, 7, 9, 15, 17, 33, 101}) {
        auto a = MakeImage(w, 5);
        auto b = MakeImage(w, 5);
        FillNoise(*a, static_cast<uint32_t>(w));
        FillNoise(*b, static_cast<uint32_t>(w + 1000));
        for (int channel = 0; channel <= 3; ++channel)
            for (int threshold : {-5, 0, 1, 90, 200, 255, 256}) {
                const double vector =
                    CalculateDifference(*a, *b, true, true, Bounds(*a), Bounds(*b), channel, threshold);
                // The portable loop is switched on for one call only and switched off before the
                // comparison. A failing EXPECT does not leave later calls on the portable loop.
                ForcePortableDifferenceForTesting(true);
                const double portable =
                    CalculateDifference(*a, *b, true, true, Bounds(*a), Bounds(*b), channel, threshold);
                ForcePortableDifferenceForTesting(false);
                // The two loops must agree exactly, including at thresholds -5 and 256.
                EXPECT_EQ(vector, portable) << w << ' ' << channel << ' ' << threshold;
            }
    }
}

TEST(PreparedDifference, MatchesCalculateDifferenceOnBothLoops)
{
    for (int w : {1, 7, 9, 15, 17, 33, 101}) {
        // Rect A is 5 rows by w columns starting at (2, 3), and a is w + 4 wide. Every rectB
        // below, top 0 to 3 and left 0, 3 or 6, stays inside the 8-row, (w + 6)-wide image b.
        auto a = MakeImage(w + 4, 9);
        auto b = MakeImage(w + 6, 8);
        FillNoise(*a, static_cast<uint32_t>(3 * w));
        FillNoise(*b, static_cast<uint32_t>(3 * w + 1));
        const Rect rectA = MakeRect(2, 3, 7, 3 + w);
        for (int channel = 0; channel <= 4; ++channel)
            for (int threshold : {-5, 0, 1, 90, 200, 255, 256}) {
                // One prepared object serves both loops and all rectB positions, so its result may
                // depend only on rect A, the channel and the threshold. Channel 4 is included.
                const PreparedDifference prepared(*a, rectA, channel, threshold);
                for (bool portable : {false, true}) {
                    ForcePortableDifferenceForTesting(portable);
                    for (int v = 0; v <= 3; ++v)
                        for (int h = 0; h <= 6; h += 3) {
                            const Rect rectB = MakeRect(v, h, v + 5, h + w);
                            EXPECT_EQ(prepared.Against(*b, true, rectB),
                                      CalculateDifference(*a, *b, true, true, rectA, rectB, channel, threshold))
                                << w << ' ' << channel << ' ' << threshold << ' ' << portable << ' ' << v << ' ' << h;
                        }
                }
                // The loop is reset to the default after each threshold so later tests run on the
                // vector loop.
                ForcePortableDifferenceForTesting(false);
            }
    }
    // Many rects at once, a band of rows at a time, good and bad mixed.
    auto big = MakeImage(300, 80);
    auto other = MakeImage(300, 80);
    FillNoise(*big, 11);
    FillNoise(*other, 12);
    const Rect bounds = MakeRect(9, 9, 71, 290);
    for (int threshold : {0, 120}) {
        const PreparedDifference prepared(*big, bounds, 0, threshold);
        std::vector<Rect> rects;
        // Shifts of -10 to 10 in steps of 5 give 25 rects. A shift of -10 puts top or left at -1,
        // a negative-edge code; +10 puts bottom at 81, past the 80 rows. +10 in h ends exactly at
        // width 300, which is accepted.
        for (int v = -10; v <= 10; v += 5)
            for (int h = -10; h <= 10; h += 5)
                rects.push_back(MakeRect(bounds.top + v, bounds.left + h, bounds.bottom + v, bounds.right + h));
        std::vector<double> each(rects.size());
        // AgainstEach fills one result per rect, and each must equal a separate Against call.
        prepared.AgainstEach(*other, true, rects.data(), static_cast<int>(rects.size()), each.data());
        for (std::size_t i = 0; i < rects.size(); ++i)
            EXPECT_EQ(each[i], prepared.Against(*other, true, rects[i])) << i;
    }
    // Bad rects give CalculateDifference's codes, in its order.
    auto a = MakeImage(10, 10);
    // Rect A itself ends at column 11 of a 10-wide image. A width mismatch (5 against 6) is
    // reported first, then a negative top, and only then the past-edge code.
    const PreparedDifference past(*a, MakeRect(0, 5, 4, 11), 0, 0);
    EXPECT_EQ(past.Against(*a, true, MakeRect(0, 0, 4, 6)), kMeasurePastImageEdge);
    EXPECT_EQ(past.Against(*a, true, MakeRect(-1, 0, 3, 6)), kMeasureNegativeEdge);
    EXPECT_EQ(past.Against(*a, true, MakeRect(0, 0, 4, 5)), kMeasureEmptyOrMismatchedRect);
    const PreparedDifference good(*a, MakeRect(0, 0, 4, 6), 0, 0);
    // A valid rect A paired with a rect B ending at row 11 of 10 gives the past-edge code.
    EXPECT_EQ(good.Against(*a, true, MakeRect(7, 0, 11, 6)), kMeasurePastImageEdge);
}
