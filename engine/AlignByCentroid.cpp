// engine/AlignByCentroid.cpp: the centroid alignment job and the tracker.
#include "engine/AlignByCentroid.h"

#include <algorithm>
#include <cstdint>

#include "engine/ClipJobs.h"
#include "shell/OperationBoundsRect.h"
#include "shell/ShellSettings.h"
#include "engine/AlignmentReference.h"
#include "engine/AlignmentThreshold.h"
#include "engine/ClipCommandGate.h"
#include "engine/Frame.h"
#include "engine/FrameList.h"
#include "engine/Selection.h"
#include "imaging/Measurements.h"
#include "platform/core/GWorldWrapper.h"
#include "platform/core/StandardAlerts.h"
#include "platform/core/UserInteraction.h"

namespace {

// Settings of the running job, written by the command before it starts and
// only read by its workers.
Rect sBounds;
int sThreshold = 0;
// When true, each channel gets its own centroid and shift. When false, one value centroid shifts
// all three channels alike.
bool sSeparate = false;
Point sRefValueCentroid;
Point sRefRedCentroid;
Point sRefGreenCentroid;
Point sRefBlueCentroid;

Point Sub(Point a, Point b)
{
    return MakePoint(static_cast<int16_t>(a.v - b.v), static_cast<int16_t>(a.h - b.h));
}

Point Add(Point a, Point b)
{
    return MakePoint(static_cast<int16_t>(a.v + b.v), static_cast<int16_t>(a.h + b.h));
}

// Moves one clip's channel alignments step by step until its centroid inside sBounds meets the
// reference centroid. It returns the run status that AlignByCentroidSteps ends with.
int AutoAlignOneFrameByCentroid(Frame& frame)
{
    CentroidSearchClip clip;
    clip.measure = [&frame](Point deltas[3]) {
        // The clip is rendered with its current alignment, so each measurement sees the shift the
        // previous apply made.
        FrameLease image = frame.GetModified(true);
        if (!image)
            return false;
        if (sSeparate) {
            Point red, green, blue;
            CalculateRGBCentroids(*image, sBounds, sThreshold, red, green, blue);
            // Each delta is the reference minus the clip, so adding it to the alignment moves the
            // clip's centroid toward the reference's.
            deltas[0] = Sub(sRefRedCentroid, red);
            deltas[1] = Sub(sRefGreenCentroid, green);
            deltas[2] = Sub(sRefBlueCentroid, blue);
        } else {
            Point value;
            CalculateValueCentroid(*image, sBounds, sThreshold, value);
            deltas[0] = deltas[1] = deltas[2] = Sub(sRefValueCentroid, value);
        }
        return true;
    };
    clip.apply = [&frame](const Point deltas[3]) {
        for (int c = 1; c <= 3; ++c)
            frame.SetAlignment(Add(frame.GetAlignment(c), deltas[c - 1]), c);
        (void)frame.UpdateFrame(false); // the next measurement renders it when it can
    };
    clip.runStatus = [] { return Thread_JobRunStatus(); };
    return AlignByCentroidSteps(clip);
}

void Thread_AutoAlignFramesByCentroid(const FrameJobRange& range)
{
    // Clip 0 is the reference and is never moved; returning false stops the range.
    ForEachClipOfRange(range, [](Frame& frame, int clip) {
        // A status above 1 is a cancel: the steps made so far stay.
        return (clip != 0 ? AutoAlignOneFrameByCentroid(frame) : 0) <= 1;
    });
}

void Thread_AutoAlignFramesByCentroidFinal()
{
    DiscardStackAndRedrawClips();
}

// r moved by (dv, dh), the edges kept within the coordinate range.
Rect Moved(Rect r, int dv, int dh)
{
    // Edges are summed in int and clamped, so a top of 32760 moved by 10 stays at 32767 instead of
    // leaving the int16_t range.
    auto c = [](int x) { return static_cast<int16_t>(std::clamp(x, INT16_MIN, INT16_MAX)); };
    return MakeRect(c(r.top + dv), c(r.left + dh), c(r.bottom + dv), c(r.right + dh));
}

// The part of r inside the image.
Rect InsideImage(Rect r, int width, int height)
{
    return MakeRect(static_cast<int16_t>(std::clamp<int>(r.top, 0, height)),
                    static_cast<int16_t>(std::clamp<int>(r.left, 0, width)),
                    static_cast<int16_t>(std::clamp<int>(r.bottom, 0, height)),
                    static_cast<int16_t>(std::clamp<int>(r.right, 0, width)));
}

} // namespace

int AlignByCentroidSteps(const CentroidSearchClip& clip)
{
    for (int step = 0; step < kMaxCentroidSteps; ++step) {
        Point deltas[3];
        if (!clip.measure(deltas))
            break;
        if (deltas[0] == Point{} && deltas[1] == Point{} && deltas[2] == Point{})
            break;
        clip.apply(deltas);
        // Cancellation is checked only after a shift is applied, so a cancelled clip keeps every
        // step it has taken.
        if (clip.runStatus() > 1)
            break;
    }
    // The status is read again, so the caller sees a cancel even when the loop ended on
    // convergence or on the step limit.
    return clip.runStatus();
}

void AutoAlignFramesByCentroid()
{
    FrameLease lease = LeaseAlignmentReference(false);
    if (!lease)
        return;
    // The globals are copied before the workers start, so every clip of the job uses one bounds
    // rect, one threshold and one mode.
    sBounds = gOperationBoundsRect;
    sThreshold = gAlignmentBrightnessThreshold;
    sSeparate = gAlignChannelsSeparately;
    if (sSeparate)
        CalculateRGBCentroids(*lease, sBounds, sThreshold, sRefRedCentroid, sRefGreenCentroid, sRefBlueCentroid);
    else
        CalculateValueCentroid(*lease, sBounds, sThreshold, sRefValueCentroid);
    lease.reset();
    (void)RunThreadedFrameProc(&Thread_AutoAlignFramesByCentroid, &Thread_AutoAlignFramesByCentroidFinal,
                               0); // reports its own refusals
}

// Tracks a feature. It starts from rect moved by offset, then keeps moving the window by how far
// its centroid drifted from the expected one. It returns the window's final shift from rect.
Point DetermineAlignmentByCentroid(const GWorldWrapper& image, Rect rect, Point firstCentroid, Point offset)
{
    const int width = image.Width(), height = image.Height();
    Rect r = Moved(rect, offset.v, offset.h);
    // The moved window is first pushed back inside the image; for example, a right edge of 110 in
    // a 100-wide image shifts it 10 columns left.
    if (r.left < 0)
        r = Moved(r, 0, -r.left);
    else if (r.right > width)
        r = Moved(r, 0, width - r.right);
    if (r.top < 0)
        r = Moved(r, -r.top, 0);
    else if (r.bottom > height)
        r = Moved(r, height - r.bottom, 0);

    Point p = Add(firstCentroid, offset);
    bool leftFixed = false;
    for (int step = 0; step < kMaxCentroidSteps; ++step) {
        Point c;
        // This uses threshold 0, unlike the alignment job, and only the part of the window inside
        // the image is measured.
        CalculateValueCentroid(image, InsideImage(r, width, height), 0, c);
        if (c == p)
            break;
        // Example: p (40, 50) and c (42, 47) move the window 2 down and 3 left, and c becomes the
        // new expected centroid.
        r = Moved(r, c.v - p.v, c.h - p.h);
        p = c;
        // Crossing the left edge pins the window to column 0 and ends the tracking. The other
        // edges also end it and are corrected after the loop.
        if (r.left < 0) {
            r = Moved(r, 0, -r.left);
            leftFixed = true;
            break;
        }
        if (r.right > width || r.top < 0 || r.bottom > height)
            break;
    }
    if (!leftFixed && r.right > width)
        r = Moved(r, 0, width - r.right);
    if (r.top < 0)
        r = Moved(r, -r.top, 0);
    else if (r.bottom > height)
        r = Moved(r, height - r.bottom, 0);
    // The result is given as v, h and includes offset and any edge corrections.
    return MakePoint(static_cast<int16_t>(r.top - rect.top), static_cast<int16_t>(r.left - rect.left));
}
