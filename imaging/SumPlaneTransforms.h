// imaging/SumPlaneTransforms.h: the summed stack's planes binned into blocks,
// turned by quarter turns and mirrored, each written into new planes.
#pragma once

#include "imaging/SumPlanes.h"

// Adds each block × block square of from into one sum of to, saturated at
// the int32 range; the rows and columns left over at the right and bottom
// are dropped. to is (from.width / block) × (from.height / block); block >= 1.
// Any thread.
void BinSumPlanes(const ConstSumPlanes& from, int block, const SumPlanes& to);

// The turns and mirrors of the planes; the values are the Transform Stack
// menu's items.
enum class SumPlaneTurn {
    quarterClockwise = 1,
    half = 2,
    quarterCounterClockwise = 3,
    mirrorLeftRight = 4,
    mirrorTopBottom = 5,
};

// True for the two quarter turns, which swap width and height.
inline bool SwapsSides(SumPlaneTurn turn)
{
    return turn == SumPlaneTurn::quarterClockwise || turn == SumPlaneTurn::quarterCounterClockwise;
}

// Writes from turned or mirrored into to: to is from's size, width and
// height swapped when SwapsSides(turn). The planes must not overlap. Any
// thread.
void TurnSumPlanes(const ConstSumPlanes& from, SumPlaneTurn turn, const SumPlanes& to);
