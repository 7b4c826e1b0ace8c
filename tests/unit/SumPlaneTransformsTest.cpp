// tests/unit/SumPlaneTransformsTest.cpp: binning, quarter turns and mirrors of
// the planes of sums, by identities and by hand-computed cases.
#include "imaging/SumPlaneTransforms.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "tests/unit/SumPlaneSet.h"

namespace {

// Planes of width × height whose every value differs, within and across
// channels, so that any misplaced value shows.
SumPlaneSet Numbered(int width, int height)
{
    // The value is 1000c + 10y + x + 1, which stays unique for widths up to 10 and heights up to
    // 99. For example, channel 1 at (2, 1) holds 1013.
    SumPlaneSet s(width, height);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                s.At(c, x, y) = 1000 * c + 10 * y + x + 1;
    return s;
}

SumPlaneSet Turned(const SumPlaneSet& from, SumPlaneTurn turn)
{
    // Quarter turns swap the sides, so the destination is height × width. TurnSumPlanes writes
    // into a view of that destination.
    SumPlaneSet to = SwapsSides(turn) ? SumPlaneSet(from.height, from.width) : SumPlaneSet(from.width, from.height);
    TurnSumPlanes(from.ConstView(), turn, to.View());
    return to;
}

} // namespace

TEST(SumPlaneTransforms, FourQuarterTurnsGiveTheOriginal)
{
    // The planes are 7 × 4, not square, so each quarter turn switches the width between 4 and 7.
    const SumPlaneSet original = Numbered(7, 4);
    for (SumPlaneTurn turn : {SumPlaneTurn::quarterClockwise, SumPlaneTurn::quarterCounterClockwise}) {
        SumPlaneSet s = original;
        for (int i = 0; i < 4; ++i) {
            s = Turned(s, turn);
            EXPECT_EQ(s.width, i % 2 == 0 ? 4 : 7);
            // After one, two or three turns the planes differ from the original. Only the fourth
            // turn restores it, and this catches a half turn that does nothing.
            if (i < 3) {
                EXPECT_FALSE(s == original) << "after " << i + 1 << " turns";
            }
        }
        EXPECT_TRUE(s == original);
    }
    // One turn each way, or two halves, come back too.
    EXPECT_TRUE(Turned(Turned(original, SumPlaneTurn::quarterClockwise), SumPlaneTurn::quarterCounterClockwise) ==
                original);
    EXPECT_TRUE(Turned(Turned(original, SumPlaneTurn::half), SumPlaneTurn::half) == original);
    EXPECT_TRUE(Turned(Turned(original, SumPlaneTurn::quarterClockwise), SumPlaneTurn::quarterClockwise) ==
                Turned(original, SumPlaneTurn::half));
}

TEST(SumPlaneTransforms, AFlipTwiceGivesTheOriginal)
{
    // Every row and every column holds different values, so each mirror must change the planes.
    const SumPlaneSet original = Numbered(5, 3);
    for (SumPlaneTurn flip : {SumPlaneTurn::mirrorLeftRight, SumPlaneTurn::mirrorTopBottom}) {
        const SumPlaneSet once = Turned(original, flip);
        EXPECT_FALSE(once == original);
        EXPECT_TRUE(Turned(once, flip) == original);
    }
    // Both mirrors make a half turn.
    EXPECT_TRUE(Turned(Turned(original, SumPlaneTurn::mirrorLeftRight), SumPlaneTurn::mirrorTopBottom) ==
                Turned(original, SumPlaneTurn::half));
}

TEST(SumPlaneTransforms, AQuarterTurnClockwiseByHand)
{
    // 1 2 3        4 1
    // 4 5 6   ->   5 2
    //              6 3
    SumPlaneSet s(3, 2);
    // Channel c holds these values plus 10c, so a mix-up between channels shows.
    const int32_t values[] = {1, 2, 3, 4, 5, 6};
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 6; ++i)
            s.planes[c][static_cast<std::size_t>(i)] = values[i] + 10 * c;
    const SumPlaneSet t = Turned(s, SumPlaneTurn::quarterClockwise);
    ASSERT_EQ(t.width, 2);
    ASSERT_EQ(t.height, 3);
    // The result, read row by row, starts with the source's left column taken from bottom to top.
    const int32_t expected[] = {4, 1, 5, 2, 6, 3};
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(t.planes[c][static_cast<std::size_t>(i)], expected[i] + 10 * c) << "channel " << c << " at " << i;
}

TEST(SumPlaneTransforms, BinningAddsBlocksDropsLeftoversAndSaturates)
{
    // 5 × 4 in 2 × 2 blocks: the fifth column goes.
    //  1  2  3  4  90
    //  5  6  7  8  90
    //  9 10 11 12  90
    // 13 14 15 16  90
    SumPlaneSet s(5, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x)
            s.At(0, x, y) = 4 * y + x + 1;
        s.At(0, 4, y) = 90;
    }
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max(), kMin = std::numeric_limits<int32_t>::min();
    // Green's first block sums kMax and 1. The result must hold at kMax instead of wrapping, and
    // green's other blocks stay 0.
    s.At(1, 0, 0) = kMax; // green's first block overflows upwards
    s.At(1, 1, 1) = 1;
    // Blue's last block sums kMin and -1, which must hold at kMin.
    s.At(2, 2, 2) = kMin; // blue's last block downwards
    s.At(2, 3, 3) = -1;
    // The destination starts at -7, so any value the binning leaves unwritten shows.
    SumPlaneSet b(2, 2, -7);
    // Two 2 × 2 blocks across cover columns 0 to 3. The red sums hold no 90, which shows the fifth
    // column is dropped.
    BinSumPlanes(s.ConstView(), 2, b.View());
    EXPECT_EQ(b.planes[0], (std::vector<int32_t>{1 + 2 + 5 + 6, 3 + 4 + 7 + 8, 9 + 10 + 13 + 14, 11 + 12 + 15 + 16}));
    EXPECT_EQ(b.planes[1], (std::vector<int32_t>{kMax, 0, 0, 0}));
    EXPECT_EQ(b.planes[2], (std::vector<int32_t>{0, 0, 0, kMin}));

    // 3 × 3 blocks of a 7 × 3 plane of ones: two sums of 9.
    SumPlaneSet ones(7, 3, 1), nine(2, 1);
    // Seven columns divided by 3 give 2 blocks, and the seventh column is dropped.
    BinSumPlanes(ones.ConstView(), 3, nine.View());
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(nine.planes[c], (std::vector<int32_t>{9, 9}));
}
