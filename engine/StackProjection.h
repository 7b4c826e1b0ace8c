// engine/StackProjection.h: the projection of planes of the summed stack's
// size into its display image, for the stack's own routines.
#pragma once

#include <cstdint>

#include "platform/core/Geometry.h"

class BandWorkers;

// Projects rectangle r of planes (the stack's size; r.left == -1 for the
// whole stack) into gFrameStack as ProjectStackIntoFrameStackGWorld says,
// on threads (null: threads of its own, as many as the rectangle's size
// calls for); draw: show what changed. largest: the largest sum in r (from
// 0) when the caller knows it, else -1. Main thread.
void ProjectStackPlanes(const int32_t* const planes[3], bool grow, Rect r, bool draw, BandWorkers* threads,
                        int32_t largest = -1);
