// engine/FrameRender.cpp: a clip's render: the original copied into the
// modified image, the calibration and geometric steps in their order, and
// the thumbnail; the calibration frames applied through a clip's rectangles.
#include "engine/Frame.h"

#include <cstring>
#include <memory>
#include <thread>

#include "engine/CalibrationFrames.h"
#include "engine/FrameRenderSteps.h"
#include "imaging/Transforms.h"
#include "platform/core/GWorldWrapper.h"
#include "platform/core/MainThread.h"
#include "shell/ShellSettings.h"

namespace {

Rect ImageBounds(const GWorldWrapper& image)
{
    return MakeRect(0, 0, image.Height(), image.Width());
}

// The render's private thumbnail, one per thread, reused.
GWorldWrapper& ThumbnailScratch(Rect dim)
{
    thread_local std::unique_ptr<GWorldWrapper> image;
    if (!image || image->Width() != dim.Width() || image->Height() != dim.Height())
        image = std::make_unique<GWorldWrapper>(32, MakeRect(0, 0, dim.Height(), dim.Width()), -1);
    return *image;
}

void CopyPixels(const GWorldWrapper& from, GWorldWrapper& to)
{
    if (from.Width() == to.Width() && from.Height() == to.Height()) {
        const std::size_t bytes = static_cast<std::size_t>(from.Width()) * 4;
        for (int y = 0; y < from.Height(); ++y)
            std::memcpy(to.PixelRow(y), from.PixelRow(y), bytes);
        return;
    }
    from.CopyWorldBits(ImageBounds(from), &to);
}

// Builds the rectangle pairs of one calibration step; a channel that misses
// the calibration frame gets empty rectangles and is left alone.
void CalibrationRects(const GWorldWrapper& image, const FrameSettings& s, const GWorldWrapper& calibration,
                      Rect imageRects[3], Rect calibrationRects[3])
{
    for (int c = 0; c < 3; ++c) {
        imageRects[c] = ImageBounds(image);
        calibrationRects[c] = s.subRect[c];
        Frame::ConstrainRects(imageRects[c], calibrationRects[c], ImageBounds(calibration));
        if (imageRects[c].IsEmpty() || calibrationRects[c].IsEmpty()) {
            imageRects[c] = Rect{};
            calibrationRects[c] = Rect{};
        }
    }
}

// The steps after the copy of a full render, in their fixed order: debayer,
// dark, flat, de-interlace, rotation, per-channel shift, normalisation,
// median. Calibration works in sensor coordinates before any geometric step,
// and the alignment shift comes after the rotation. False when a step failed
// without throwing (a rotation out of memory), so the clip stays dirty.
bool RunCalibrationAndGeometry(GWorldWrapper& modified, const FrameSettings& s)
{
    const FrameRenderSteps& steps = CurrentFrameRenderSteps();
    bool complete = true;
    if (s.debayerized)
        steps.debayer(modified, s.bayerPattern, s.debayerMethod);
    ApplyCalibrationFrames(modified, s);
    if (s.interpolateInterlace)
        steps.deinterlace(modified);
    // The angle is passed also at rotation 0; the rotations return at once then.
    const double angle = s.rotation * kRotationIncrementRads;
    if (gRotationMethod == 1)
        complete = steps.rotateNearest(modified, angle) && complete;
    else if (gRotationMethod == 2)
        complete = steps.rotateBilinear(modified, angle) && complete;
    steps.translate(modified, s.alignment[0], s.alignment[1], s.alignment[2]);
    if (s.normalizationFactor != 1.0)
        steps.multiply(modified, s.normalizationFactor);
    if (s.medianFilterThreshold != 0)
        steps.median(modified, s.medianFilterRadius, s.medianFilterThreshold);
    return complete;
}

// True when a full render of s does nothing but the per-channel shift, with
// the image library's own steps: the shifted image is then written straight
// from the original in one pass. Steps a test replaced run one by one.
bool OnlyShifts(const FrameSettings& s)
{
    if (&CurrentFrameRenderSteps() != &DefaultFrameRenderSteps())
        return false;
    const bool rotates = s.rotation != 0 && (gRotationMethod == 1 || gRotationMethod == 2);
    return !s.debayerized && !(gDarkFrame && s.darkFrameSubtracted) && !(gFlatFrame && s.flatFrameDivided) &&
           !s.interpolateInterlace && !rotates && s.normalizationFactor == 1.0 && s.medianFilterThreshold == 0;
}

} // namespace

bool NeedsCalibrationRects(const FrameSettings& s, Rect bounds)
{
    const bool applies = (gDarkFrame && s.darkFrameSubtracted) || (gFlatFrame && s.flatFrameDivided);
    if (!applies)
        return false;
    for (const Rect& r : s.subRect)
        if (r != bounds)
            return true;
    return false;
}

void ApplyCalibrationFrames(GWorldWrapper& image, const FrameSettings& s)
{
    const FrameRenderSteps& steps = CurrentFrameRenderSteps();
    // During a job the job holds the calibration frames' pixels; outside one
    // (on the main thread) they are locked here.
    const bool lockCalibration = IsMainThread();
    if (gDarkFrame && s.darkFrameSubtracted) {
        Rect imageRects[3], darkRects[3];
        CalibrationRects(image, s, *gDarkFrame, imageRects, darkRects);
        steps.subtractDark(image, *gDarkFrame, lockCalibration, imageRects, darkRects);
    }
    if (gFlatFrame && s.flatFrameDivided) {
        Rect imageRects[3], flatRects[3];
        CalibrationRects(image, s, *gFlatFrame, imageRects, flatRects);
        steps.divideFlat(image, *gFlatFrame, lockCalibration, gAverageFlatFieldValue, imageRects, flatRects);
    }
}

bool Frame::UpdateFrame(bool force)
{
    return Render(RenderKind::full, force);
}

bool Frame::UpdateFrameMinimal()
{
    return Render(RenderKind::minimal, true);
}

bool Frame::UpdateFrameDebayerOnly()
{
    return Render(RenderKind::debayerOnly, true);
}

bool Frame::Render(RenderKind kind, bool force)
{
    std::unique_lock<std::mutex> lock(mMutex);
    auto free = [this] {
        return !mUpdating && PinsOfOtherThreads() == 0 &&
               (mResidency == Residency::InMemory || mResidency == Residency::OnDisk);
    };
    for (;;) {
        if (!mDirty && !force)
            return true;
        if (!WaitOrGiveUp(lock, free))
            return false;
        if (!mDirty && !force)
            return true; // another thread rendered it meanwhile
        if (mResidency == Residency::InMemory)
            break;
        lock.unlock();
        if (!RetrieveFromTempDiskFile())
            return false; // the clip stays dirty
        lock.lock();
    }
    mUpdating = true;
    mUpdatingThread = std::this_thread::get_id();
    const FrameSettings settings = mSettings;
    const uint64_t generation = mGeneration;
    GWorldWrapper& original = *mOriginal;
    GWorldWrapper& modified = *mModified;
    const Rect clipDim = mClip ? ImageBounds(*mClip) : Rect{};
    lock.unlock();

    // On an exception the clip stays dirty and waiting threads are woken.
    struct UpdatingGuard {
        Frame* frame;
        bool active = true;
        ~UpdatingGuard()
        {
            if (!active)
                return;
            std::lock_guard<std::mutex> relock(frame->mMutex);
            frame->mUpdating = false;
            frame->mUpdatingThread = std::thread::id();
            frame->mDirty = true;
            frame->mChanged.notify_all();
        }
    } guard{this};

    bool complete = true;
    if (kind == RenderKind::full && OnlyShifts(settings) && original.Width() == modified.Width() &&
        original.Height() == modified.Height()) {
        TranslateImageFrom(original, modified, settings.alignment[0], settings.alignment[1], settings.alignment[2]);
    } else {
        CopyPixels(original, modified);
        if (kind == RenderKind::debayerOnly && settings.debayerized)
            CurrentFrameRenderSteps().debayer(modified, settings.bayerPattern, settings.debayerMethod);
        if (kind == RenderKind::full)
            complete = RunCalibrationAndGeometry(modified, settings);
    }
    GWorldWrapper* thumbnail = nullptr;
    if (kind == RenderKind::full && !clipDim.IsEmpty()) {
        // Destination-driven sampling: one read per thumbnail pixel.
        thumbnail = &ThumbnailScratch(clipDim);
        modified.CopyWorldBits(ImageBounds(modified), clipDim, thumbnail);
    }

    guard.active = false;
    lock.lock();
    if (thumbnail && mClip && mClip->Width() == thumbnail->Width() && mClip->Height() == thumbnail->Height())
        CopyPixels(*thumbnail, *mClip);
    mUpdating = false;
    mUpdatingThread = std::thread::id();
    if (kind == RenderKind::full && complete && generation == mGeneration)
        mDirty = false;
    else
        mDirty = true;
    mChanged.notify_all();
    // A rotation that ran out of memory left the image unrotated; it is
    // usable, and the clip stays dirty so that the next render tries again.
    return true;
}

void Frame::ConstrainRects(Rect& imageRect, Rect& calibrationRect, Rect calibrationBounds)
{
    if (calibrationRect.left < calibrationBounds.left) {
        imageRect.left = static_cast<int16_t>(imageRect.left + (calibrationBounds.left - calibrationRect.left));
        calibrationRect.left = calibrationBounds.left;
    }
    if (calibrationRect.right > calibrationBounds.right) {
        imageRect.right = static_cast<int16_t>(imageRect.right - (calibrationRect.right - calibrationBounds.right));
        calibrationRect.right = calibrationBounds.right;
    }
    if (calibrationRect.top < calibrationBounds.top) {
        imageRect.top = static_cast<int16_t>(imageRect.top + (calibrationBounds.top - calibrationRect.top));
        calibrationRect.top = calibrationBounds.top;
    }
    if (calibrationRect.bottom > calibrationBounds.bottom) {
        imageRect.bottom = static_cast<int16_t>(imageRect.bottom - (calibrationRect.bottom - calibrationBounds.bottom));
        calibrationRect.bottom = calibrationBounds.bottom;
    }
}
