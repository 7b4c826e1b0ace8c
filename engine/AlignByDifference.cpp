// engine/AlignByDifference.cpp: the coarse-to-fine difference search, its
// frame job, and the nudge and clear jobs.
#include "engine/AlignByDifference.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>

#include "shell/Alerts.h"
#include "shell/AlignmentModes.h"
#include "engine/ClipViewWindow.h"
#include "engine/ClipJobs.h"
#include "shell/ShellSettings.h"
#include "engine/AlignmentReference.h"
#include "engine/ClipCommandGate.h"
#include "engine/ClipsWindow.h"
#include "engine/Frame.h"
#include "engine/FrameList.h"
#include "shell/ImageDim.h"
#include "engine/Selection.h"
#include "engine/SummedStack.h"
#include "imaging/Measurements.h"
#include "platform/core/GWorldWrapper.h"
#include "platform/core/StandardAlerts.h"
#include "platform/core/UserInteraction.h"

namespace {

// These character codes are matched against the key passed to the nudge commands. Any other key
// gives a zero offset in NudgeOffsetForKey and no change in NudgeFrameStack.
constexpr char kKeyLeft = 28;
constexpr char kKeyRight = 29;
constexpr char kKeyUp = 30;
constexpr char kKeyDown = 31;

// Settings of the running alignment job, written by the command before the
// job starts and only read by its workers.
DifferenceReference sReference;
// Grid step of the first, coarsest pass: 9, 3 or 1, from DifferenceSearchStartStep.
int sStartStep = 1;
bool sSeparate = false;
bool sChannelUsable[4] = {true, true, true, true}; // per channel number: some reference pixel takes part
// The reference's counted pixels per channel number, made once a job; a
// channel without (no memory) measures with CalculateDifference.
std::unique_ptr<const PreparedDifference> sPrepared[4];

// Settings of the running nudge job, likewise.
Point sNudgeOffset;
// Inclusive range of channel numbers the nudge job moves: 1 to 3 together, or one channel chosen
// in NudgeFrameAlignment.
int sChannelStart = 1;
int sChannelEnd = 3;

Point Add(Point a, Point b)
{
    return MakePoint(static_cast<int16_t>(a.v + b.v), static_cast<int16_t>(a.h + b.h));
}

// Grid entry of point (v, h) of a pass around its centre.
int GridIndex(int dv, int dh, int step, int hw)
{
    const int n = 2 * hw / step + 1;
    return ((dv + hw) / step) * n + (dh + hw) / step;
}

} // namespace

// Counts the pixels of r, clipped to the image, that reach threshold. counts[0] takes a pixel when
// its brightest channel reaches it; counts[1..3] count each channel on its own.
void CountReferencePixels(const GWorldWrapper& image, Rect r, int threshold, long counts[4])
{
    std::fill(counts, counts + 4, 0L);
    const int top = std::max<int>(r.top, 0), left = std::max<int>(r.left, 0);
    const int bottom = std::min<int>(r.bottom, image.Height()), right = std::min<int>(r.right, image.Width());
    for (int y = top; y < bottom; ++y) {
        // Pixels are four bytes: byte 0 is skipped and bytes 1 to 3 are read as red, green and
        // blue.
        const uint8_t* p = image.PixelRow(y) + 4 * left;
        for (int x = left; x < right; ++x, p += 4) {
            const int red = p[1], green = p[2], blue = p[3];
            counts[0] += std::max({red, green, blue}) >= threshold;
            counts[1] += red >= threshold;
            counts[2] += green >= threshold;
            counts[3] += blue >= threshold;
        }
    }
}

namespace {

// The bounds rectangle moved v rows and h columns, or false when an edge
// leaves the coordinate range.
bool MovedBounds(Rect r, int v, int h, Rect& out)
{
    // Edges are added in int, so a move past the int16_t range is refused instead of narrowed.
    const int top = r.top + v, left = r.left + h, bottom = r.bottom + v, right = r.right + h;
    if (std::min({top, left, bottom, right}) < INT16_MIN || std::max({top, left, bottom, right}) > INT16_MAX)
        return false;
    out = MakeRect(top, left, bottom, right);
    return true;
}

// Runs the coarse-to-fine search for one channel number of one clip, where 0 means all three
// together, and returns its status.
int AutoAlignOneChannelByDifference(Frame& frame, int channel)
{
    DifferenceSearchClip clip;
    clip.measure = [&frame, channel](int v, int h) {
        Rect moved;
        // -1 marks an offset that cannot be measured; the pass that picks the best point skips
        // negative values.
        if (!MovedBounds(sReference.bounds, v, h, moved))
            return -1.0;
        FrameLease image = frame.GetModified(false);
        if (!image)
            return -1.0;
        // The prepared reference is used when it could be made; otherwise the difference is
        // measured directly against the held reference.
        if (sPrepared[channel])
            return sPrepared[channel]->Against(*image, true, moved);
        return CalculateDifference(*sReference.lease, *image, false, true, sReference.bounds, moved, channel,
                                   sReference.threshold);
    };
    if (const PreparedDifference* prepared = sPrepared[channel].get())
        clip.measureEach = [&frame, prepared](const int* v, const int* h, int count, double* out) {
            std::fill(out, out + count, -1.0);
            FrameLease image = frame.GetModified(false);
            if (!image)
                return;
            Rect rects[kSkipGridEntries];
            int at[kSkipGridEntries], n = 0;
            for (int i = 0; i < count && n < kSkipGridEntries; ++i)
                if (MovedBounds(sReference.bounds, v[i], h[i], rects[n]))
                    at[n++] = i;
            double values[kSkipGridEntries];
            prepared->AgainstEach(*image, true, rects, n, values);
            for (int k = 0; k < n; ++k)
                out[at[k]] = values[k];
        };
    // Channel 0 shifts all three channels alike; channels 1 to 3 shift only that one.
    clip.apply = [&frame, channel](Point shift) {
        for (int c = 1; c <= 3; ++c)
            if (channel == 0 || channel == c)
                frame.SetAlignment(Add(frame.GetAlignment(c), shift), c);
        (void)frame.UpdateFrame(false); // a clip that cannot render keeps being measured as it stands
    };
    clip.runStatus = [] { return Thread_JobRunStatus(); };
    return AlignByDifferenceSearch(clip, sStartStep);
}

// One clip, one channel or three in turn; the first status above 1 ends it.
int AutoAlignOneFrameByDifference(Frame& frame)
{
    // The search measures the clip as rendered; a clip that cannot come back
    // is passed over.
    if (!frame.GetModified(true))
        return 0;
    // Together, one search moves all channels. Separately, each usable channel is searched in
    // turn, and a non-zero status, a cancel, stops the rest.
    if (!sSeparate)
        return AutoAlignOneChannelByDifference(frame, 0);
    for (int channel = 1; channel <= 3; ++channel) {
        if (!sChannelUsable[channel])
            continue; // no reference pixel of this channel reaches the threshold: left where it is
        if (const int status = AutoAlignOneChannelByDifference(frame, channel); status != 0)
            return status;
    }
    return 0;
}

void Thread_AutoAlignFramesByDifference(const FrameJobRange& range)
{
    AlignClipsOfRangeButReference(range, AutoAlignOneFrameByDifference);
}

// Prepares the reference for the channels the job measures; a channel whose
// copy cannot be made is measured without one.
void PrepareReference()
{
    for (int c = 0; c < 4; ++c) {
        sPrepared[c].reset();
        // Separately, channels 1 to 3 that have counted pixels are prepared; together, only
        // channel 0 is. A bad_alloc leaves the pointer empty, which the measure lambda checks.
        if (sSeparate ? c == 0 || !sChannelUsable[c] : c != 0)
            continue;
        try {
            sPrepared[c] = std::make_unique<const PreparedDifference>(*sReference.lease, sReference.bounds, c,
                                                                      sReference.threshold);
        } catch (const std::bad_alloc&) {
        }
    }
}

void ReleaseReference()
{
    // The prepared copies are reset before the reference is released. The final calls this, or the
    // command does when the job does not start.
    for (auto& prepared : sPrepared)
        prepared.reset();
    ReleaseDifferenceReference(sReference);
}

void Thread_AutoAlignFramesByDifferenceFinal()
{
    ReleaseReference();
    DiscardStackAndRedrawClips();
}

bool AnyClipSelected()
{
    // A gTempSelectionIndex of -1 means there is no temporary selection.
    return gTempSelectionIndex != -1 || !gPersistantSelectionIndices.empty();
}

void Thread_ClearFrameAlignment(const FrameJobRange& range)
{
    // Every clip of the range, including clip 0, loses its channel offsets and rotation; returning
    // true keeps the range going.
    ForEachClipOfRange(range, [](Frame& frame, int) {
        for (int c = 1; c <= 3; ++c)
            frame.SetAlignment(Point{}, c);
        frame.SetRotation(0);
        (void)frame.UpdateFrame(false); // a clip that cannot come back renders when it next can
        return true;
    });
}

void Thread_ClearFrameAlignmentFinal()
{
    DrawClipsWindow();
    DrawFrameInspectorWindow();
}

void Thread_NudgeFrameAlignment(const FrameJobRange& range)
{
    // Image size is read once and captured, so every clip is clamped against the same width and
    // height.
    const int width = gImageDim.Width(), height = gImageDim.Height();
    ForEachClipOfRange(range, [width, height](Frame& frame, int) {
        for (int c = sChannelStart; c <= sChannelEnd; ++c)
            frame.SetAlignment(ClampedNudge(frame.GetAlignment(c), sNudgeOffset, width, height), c);
        (void)frame.UpdateFrame(false); // a clip that cannot come back renders when it next can
        return true;
    });
}

void Thread_NudgeFrameAlignmentFinal()
{
    DiscardStackAndRedrawClips();
}

} // namespace

// ---------------------------------------------------------------- search

int DifferenceSearchStartStep(int searchSize)
{
    // Search size 0 gives step 9 (passes 9, 3, 1), 1 gives step 3 (passes 3, 1), and any other
    // value gives step 1 alone.
    return searchSize == 0 ? 9 : searchSize == 1 ? 3 : 1;
}

int DifferenceSearchHalfWidth(int step)
{
    // These half-widths make grids of 3 by 3 at step 9, 5 by 5 at step 3 and 7 by 7 at step 1.
    return step == 9 ? 9 : step == 3 ? 6 : 3;
}

void SetRedoArray(bool* skipGrid, Point s, int step)
{
    // True means the next pass measures that point. Entries whose offset, moved by reach times s,
    // stays within the grid are cleared. Example: step 3, hw 6 and s (0, 6) clear columns -6 to 0,
    // leaving the 10 points in columns 3 and 6.
    std::fill(skipGrid, skipGrid + kSkipGridEntries, true);
    const int hw = DifferenceSearchHalfWidth(step);
    const int reach = step == 9 ? 2 : 1;
    for (int ev = -hw; ev <= hw; ev += step)
        for (int eh = -hw; eh <= hw; eh += step)
            if (std::abs(ev + reach * s.v) <= hw && std::abs(eh + reach * s.h) <= hw)
                skipGrid[GridIndex(ev, eh, step, hw)] = false;
}

double AlignAtOneResolutionByDifference(const DifferenceSearchClip& clip, int step, Point centre, const bool* skipGrid,
                                        Point& best)
{
    // Points are gathered first so a batch measure can take them all at once; each pass measures
    // at centre plus its grid offset.
    best = Point{};
    const int hw = DifferenceSearchHalfWidth(step);
    int vs[kSkipGridEntries], hs[kSkipGridEntries], count = 0;
    for (int dv = -hw; dv <= hw; dv += step)
        for (int dh = -hw; dh <= hw; dh += step)
            if (skipGrid[GridIndex(dv, dh, step, hw)]) {
                vs[count] = centre.v + dv;
                hs[count] = centre.h + dh;
                ++count;
            }
    double values[kSkipGridEntries];
    if (clip.measureEach)
        clip.measureEach(vs, hs, count, values);
    else
        for (int i = 0; i < count; ++i)
            values[i] = clip.measure(vs[i], hs[i]);
    // Only non-negative values below 1.0 can win; with none, 1.0 is returned and best stays zero.
    // best is the negated offset, which apply adds to the alignment.
    double value = 1.0;
    for (int i = 0; i < count; ++i)
        if (values[i] >= 0.0 && values[i] < value) {
            value = values[i];
            best = MakePoint(static_cast<int16_t>(-vs[i]), static_cast<int16_t>(-hs[i]));
        }
    return value;
}

int AlignByDifferenceSearch(const DifferenceSearchClip& clip, int startStep)
{
    // Above any difference, so the first pass is always applied.
    double carried = 2.0;
    // Each finer step divides by 3, and the loop ends after step 1 because 1 / 3 is 0.
    for (int step = startStep; step > 0; step /= 3) {
        const int hw = DifferenceSearchHalfWidth(step);
        bool skipGrid[kSkipGridEntries];
        std::fill(skipGrid, skipGrid + kSkipGridEntries, true);
        Point centre{};
        for (int passes = 1;; ++passes) {
            // carried keeps the latest pass's value even when that pass is not applied, so a finer
            // step must beat it before it moves the clip.
            const double last = carried;
            Point best;
            carried = AlignAtOneResolutionByDifference(clip, step, centre, skipGrid, best);
            // A cancel returns before the pass's shift is applied.
            if (const int status = clip.runStatus(); status > 1)
                return status;
            if (carried >= last)
                break;
            clip.apply(best);
            const Point e = Add(centre, best);
            // The search recentres only while the best offset lay on the grid's edge in at least
            // one axis. It then measures only the points SetRedoArray leaves marked, for at most
            // kMaxPassesPerStep passes.
            if (std::abs(e.v) != hw && std::abs(e.h) != hw)
                break; // the best point lay inside the grid
            centre = MakePoint(static_cast<int16_t>(-e.v), static_cast<int16_t>(-e.h));
            SetRedoArray(skipGrid, centre, step);
            if (passes >= kMaxPassesPerStep)
                break;
        }
    }
    return 0;
}

// ---------------------------------------------------------------- commands

void AutoAlignFramesByDifference()
{
    long counts[4];
    // Without a held reference no job starts. counts gives each channel's number of reference
    // pixels at the threshold.
    if (!HoldDifferenceReference(sReference, counts))
        return;
    sStartStep = DifferenceSearchStartStep(gAutoAlignmentSearchSize);
    sSeparate = gAlignChannelsSeparately;
    for (int c = 0; c < 4; ++c)
        sChannelUsable[c] = counts[c] > 0;
    // Prepared before the workers start. It is released by the final, or here when
    // RunThreadedFrameProc reports that the job did not start.
    PrepareReference();
    if (!RunThreadedFrameProc(&Thread_AutoAlignFramesByDifference, &Thread_AutoAlignFramesByDifferenceFinal, 0))
        ReleaseReference();
}

void ClearFrameAlignment()
{
    if (RefuseClipChange())
        return;
    if (!AnyClipSelected()) {
        SysBeep();
        return;
    }
    (void)RunThreadedFrameProc(&Thread_ClearFrameAlignment, &Thread_ClearFrameAlignmentFinal,
                               0); // reports its own refusals
}

Point NudgeOffsetForKey(char key, bool repeat, int level)
{
    // The offset is 5 to the power of the level clamped to 0..3, doubled on repeat: level 2
    // repeated gives 50, and level 7 gives 125.
    const int n = static_cast<int>(std::lround(std::pow(5.0, std::clamp(level, 0, 3)))) * (repeat ? 2 : 1);
    // Left and up are negative h and negative v.
    switch (key) {
    case kKeyLeft:
        return MakePoint(0, static_cast<int16_t>(-n));
    case kKeyRight:
        return MakePoint(0, static_cast<int16_t>(n));
    case kKeyUp:
        return MakePoint(static_cast<int16_t>(-n), 0);
    case kKeyDown:
        return MakePoint(static_cast<int16_t>(n), 0);
    default:
        return Point{};
    }
}

Point ClampedNudge(Point offset, Point step, int width, int height)
{
    auto clampAxis = [](int value, int size) {
        // An axis of fewer than 5 pixels has no offset that keeps 5 pixels of it.
        if (size < 5)
            return 0;
        // Keeps at least 5 pixels of overlap. A width of 100 allows h from -95 to 95, so 90 nudged
        // by 25 becomes 95.
        return std::clamp(value, 5 - size, size - 5);
    };
    return MakePoint(static_cast<int16_t>(clampAxis(offset.v + step.v, height)),
                     static_cast<int16_t>(clampAxis(offset.h + step.h, width)));
}

void NudgeFrameAlignment(char key, bool repeat, int level)
{
    if (RefuseClipChange())
        return;
    if (!VerifyImageWidth(nullptr, false))
        return;
    if (!AnyClipSelected())
        return;
    sNudgeOffset = NudgeOffsetForKey(key, repeat, level);
    // Separately, gAutoAlignmentSearchSize 0, 1 or 2 picks the single channel 1, 2 or 3 to nudge;
    // any other value beeps.
    if (!gAlignChannelsSeparately) {
        sChannelStart = 1;
        sChannelEnd = 3;
    } else {
        if (gAutoAlignmentSearchSize < 0 || gAutoAlignmentSearchSize > 2) {
            SysBeep();
            return;
        }
        sChannelStart = sChannelEnd = gAutoAlignmentSearchSize + 1;
    }
    (void)RunThreadedFrameProc(&Thread_NudgeFrameAlignment, &Thread_NudgeFrameAlignmentFinal,
                               0); // reports its own refusals
}

void NudgeFrameStack(char key)
{
    if (RefuseClipChange())
        return;
    // gAutoAlignmentSearchSize picks the plane here too: 0 is red, 1 green and 2 blue.
    Point* planes[3] = {&gFrameStackOffsetRed, &gFrameStackOffsetGreen, &gFrameStackOffsetBlue};
    if (gAutoAlignmentSearchSize < 0 || gAutoAlignmentSearchSize > 2) {
        SysBeep();
        return;
    }
    Point& offset = *planes[gAutoAlignmentSearchSize];
    // Each key moves one pixel, in the direction opposite to NudgeOffsetForKey, so left raises h.
    // Any other key returns before the stack is projected again.
    switch (key) {
    case kKeyLeft:
        offset.h = static_cast<int16_t>(offset.h + 1);
        break;
    case kKeyRight:
        offset.h = static_cast<int16_t>(offset.h - 1);
        break;
    case kKeyUp:
        offset.v = static_cast<int16_t>(offset.v + 1);
        break;
    case kKeyDown:
        offset.v = static_cast<int16_t>(offset.v - 1);
        break;
    default:
        return;
    }
    ProjectStackIntoFrameStackGWorld(false);
}
