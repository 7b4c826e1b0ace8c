// imaging/SumPlaneTransforms.cpp: binning, quarter turns and mirrors of the
// planes of sums.
#include "imaging/SumPlaneTransforms.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace {

// Row-major flat index, computed in size_t so that y * width cannot overflow int on large planes;
// At(2, 3, 10) is 23.
std::size_t At(int y, int x, int width)
{
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
}

// Output sum (y, x) adds the block × block square whose top-left corner is (block * y, block * x),
// so only the first toHeight * block rows and toWidth * block columns are ever read; with block 2,
// to(1, 1) = from(2, 2) + from(2, 3) + from(3, 2) + from(3, 3).
void BinPlane(const int32_t* from, int width, int block, int32_t* to, int toWidth, int toHeight)
{
    for (int y = 0; y < toHeight; ++y)
        for (int x = 0; x < toWidth; ++x) {
            int64_t sum = 0; // fewer than 2^32 int32 values cannot overflow 64 bits
            for (int dy = 0; dy < block; ++dy)
                for (int dx = 0; dx < block; ++dx)
                    sum += from[At(block * y + dy, block * x + dx, width)];
            // Saturates rather than wraps: four sums of 2^30 total 2^32, which is stored as 2^31 -
            // 1.
            to[At(y, x, toWidth)] = static_cast<int32_t>(
                std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
        }
}

// to(i, j) = from[source(i, j)] over to's toWidth × toHeight.
template <typename Source> void MovePlane(const int32_t* from, int32_t* to, int toWidth, int toHeight, Source source)
{
    for (int i = 0; i < toHeight; ++i)
        for (int j = 0; j < toWidth; ++j)
            to[At(i, j, toWidth)] = from[source(i, j)];
}

// W and H are the source's sides and fix every source index; toWidth and toHeight only bound the
// loops, so for quarter turns the caller passes them swapped. A turn value matching no case leaves
// to unwritten.
void TurnPlane(const int32_t* from, int W, int H, SumPlaneTurn turn, int32_t* to, int toWidth, int toHeight)
{
    switch (turn) {
    case SumPlaneTurn::quarterClockwise:
        // The result's row i is source column i read from the bottom up: with H = 2, to(0, 0) =
        // from(1, 0), the bottom-left sum becoming the top-left one.
        MovePlane(from, to, toWidth, toHeight, [W, H](int i, int j) { return At(H - 1 - j, i, W); });
        break;
    case SumPlaneTurn::half: // flat index W H - 1 - t
        MovePlane(from, to, toWidth, toHeight, [W, H](int i, int j) { return At(H - 1 - i, W - 1 - j, W); });
        break;
    case SumPlaneTurn::quarterCounterClockwise:
        // The result's row i is source column W - 1 - i read from the top down: with W = 3, to(0,
        // 0) = from(0, 2), the top-right sum becoming the top-left one.
        MovePlane(from, to, toWidth, toHeight, [W](int i, int j) { return At(j, W - 1 - i, W); });
        break;
    case SumPlaneTurn::mirrorLeftRight:
        // Rows stay in place and columns reverse, so the result has the source's size.
        MovePlane(from, to, toWidth, toHeight, [W](int i, int j) { return At(i, W - 1 - j, W); });
        break;
    case SumPlaneTurn::mirrorTopBottom:
        MovePlane(from, to, toWidth, toHeight, [W, H](int i, int j) { return At(H - 1 - i, j, W); });
        break;
    }
}

} // namespace

// The three colours are binned independently with the same block, and to's size decides how many
// blocks are taken.
void BinSumPlanes(const ConstSumPlanes& from, int block, const SumPlanes& to)
{
    BinPlane(from.red, from.width, block, to.red, to.width, to.height);
    BinPlane(from.green, from.width, block, to.green, to.width, to.height);
    BinPlane(from.blue, from.width, block, to.blue, to.width, to.height);
}

// from's size fixes the index mapping and to's size the loop range, for each of the three planes
// in turn.
void TurnSumPlanes(const ConstSumPlanes& from, SumPlaneTurn turn, const SumPlanes& to)
{
    TurnPlane(from.red, from.width, from.height, turn, to.red, to.width, to.height);
    TurnPlane(from.green, from.width, from.height, turn, to.green, to.width, to.height);
    TurnPlane(from.blue, from.width, from.height, turn, to.blue, to.width, to.height);
}
