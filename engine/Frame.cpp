// engine/Frame.cpp: the clip record: its life, accessors and setters, and the
// replacement of its images. The leases are in FrameLease.cpp, the render in
// FrameRender.cpp, the swap to disk in FrameSwap.cpp.
#include "engine/Frame.h"

#include <cassert>
#include <cstdio>
#include <new>
#include <utility>

#include "platform/core/GWorldWrapper.h"

Rect gMaxClipDim;

namespace {

// The value of channel (1 red, 2 green, 3 blue) in a red, green, blue
// array; another channel gives T{}.
template <typename T> T OfChannel(const T (&values)[3], int channel)
{
    // Channel 2 reads values[1]; channels 0, 4 or negative give a value-initialised T, such as (0,
    // 0) or an empty rect.
    return channel >= 1 && channel <= 3 ? values[channel - 1] : T{};
}

// Sets the value of channel in a red, green, blue array; another channel
// sets nothing.
template <typename T> void SetChannel(T (&values)[3], int channel, T value)
{
    if (channel >= 1 && channel <= 3)
        values[channel - 1] = value;
}

} // namespace

// ---------------------------------------------------------------- life

Frame::Frame(int index, GWorldWrapper* original, GWorldWrapper* modified)
    : mIndex(index), mOriginal(original), mModified(modified)
{
    // Every channel's calibration rectangle starts as the modified image's bounds; a null modified
    // image leaves them empty.
    const Rect bounds = mModified ? MakeRect(0, 0, mModified->Height(), mModified->Width()) : Rect{};
    for (Rect& r : mSettings.subRect)
        r = bounds;
    // mOriginal and mModified are already constructed members here, so if this allocation throws
    // they are destroyed along with it.
    mClip = std::make_unique<GWorldWrapper>(32, MakeRect(0, 0, gMaxClipDim.Height(), gMaxClipDim.Width()), -1);
}

Frame::~Frame()
{
    // Checked only in builds where assert is active.
    assert(mPins == 0 && "a clip is deleted while a lease on it is held");
    assert(mFileReaders == 0 && "a clip is deleted while its file is read");
    // Paths are empty unless the clip is on disk, so only real temporary files are removed.
    for (const std::string& path : mTempFiles)
        if (!path.empty())
            std::remove(path.c_str());
}

// ---------------------------------------------------------------- getters

int Frame::GetIndex() const
{
    return WithLock([this] { return mIndex; });
}

double Frame::GetScore() const
{
    return WithLock([this] { return mScore; });
}

int Frame::GetRotation() const
{
    return WithLock([this] { return mSettings.rotation; });
}

double Frame::GetNormalizationFactor() const
{
    return WithLock([this] { return mSettings.normalizationFactor; });
}

int Frame::GetMedianFilterRadius() const
{
    return WithLock([this] { return mSettings.medianFilterRadius; });
}

int Frame::GetMedianFilterThreshold() const
{
    return WithLock([this] { return mSettings.medianFilterThreshold; });
}

bool Frame::GetSumStackIncluded() const
{
    return WithLock([this] { return mSumStackIncluded; });
}

bool Frame::GetDarkFrameSubtracted() const
{
    return WithLock([this] { return mSettings.darkFrameSubtracted; });
}

bool Frame::GetFlatFrameDivided() const
{
    return WithLock([this] { return mSettings.flatFrameDivided; });
}

bool Frame::GetDebayerized() const
{
    return WithLock([this] { return mSettings.debayerized; });
}

BayerPattern Frame::GetBayerPattern() const
{
    return WithLock([this] { return mSettings.bayerPattern; });
}

DebayerMethod Frame::GetDebayerMethod() const
{
    return WithLock([this] { return mSettings.debayerMethod; });
}

bool Frame::GetInterpolateInterlace() const
{
    return WithLock([this] { return mSettings.interpolateInterlace; });
}

Point Frame::GetAlignment(int channel) const
{
    return WithLock([&] { return OfChannel(mSettings.alignment, channel); });
}

Rect Frame::GetSubRect(int channel) const
{
    return WithLock([&] { return OfChannel(mSettings.subRect, channel); });
}

// Copies all settings under one lock, so the values are consistent with each other, unlike a
// series of separate getters.
FrameSettings Frame::GetSettings() const
{
    return WithLock([this] { return mSettings; });
}

bool Frame::IsDirty() const
{
    return WithLock([this] { return mDirty; });
}

bool Frame::IsUpdating() const
{
    return WithLock([this] { return mUpdating; });
}

bool Frame::InMemory() const
{
    return WithLock([this] { return mResidency == Residency::InMemory; });
}

Frame::Residency Frame::GetResidency() const
{
    return WithLock([this] { return mResidency; });
}

std::string Frame::GetTempFile(int which) const
{
    // Any which other than 0 or 1 gives an empty string.
    return WithLock([&] { return which == 0 || which == 1 ? mTempFiles[which] : std::string(); });
}

double* Frame::GetPowerSpectrum() const
{
    // Returns the array without handing over ownership; null when none was made.
    return WithLock([this] { return mPowerSpectrum.get(); });
}

// ---------------------------------------------------------------- setters

void Frame::MarkDirty()
{
    // Called with mMutex held. Each call also bumps mGeneration, so a change made during a render
    // can be told apart from the state the render started with.
    mDirty = true;
    ++mGeneration;
}

void Frame::SetIndex(int index)
{
    // SetIndex, SetScore and SetSumStackIncluded do not dirty the clip.
    WithLock([&] { mIndex = index; });
}

void Frame::SetScore(double score)
{
    WithLock([&] { mScore = score; });
}

void Frame::SetSumStackIncluded(bool included)
{
    WithLock([&] { mSumStackIncluded = included; });
}

void Frame::SetAlignment(Point offset, int channel)
{
    // A channel outside 1 .. 3 stores nothing, but ChangeSettings still marks the clip dirty.
    ChangeSettings([&](FrameSettings& s) { SetChannel(s.alignment, channel, offset); });
}

void Frame::SetRotation(int rotation)
{
    // The same result as adding or subtracting whole turns, without a loop.
    const int32_t turn = kRotationTotalIncrements;
    // Worked examples: -1 → -1 % 1000 = -1, then +1000 = 999, then % 1000 = 999; 2500 → 500, then
    // 1500, then 500.
    ChangeSettings([&](FrameSettings& s) { s.rotation = ((rotation % turn) + turn) % turn; });
}

void Frame::SetNormalizationFactor(double factor)
{
    ChangeSettings([&](FrameSettings& s) { s.normalizationFactor = factor; });
}

void Frame::SetMedianFilter(int radius, int threshold)
{
    ChangeSettings([&](FrameSettings& s) {
        s.medianFilterRadius = radius;
        s.medianFilterThreshold = threshold;
    });
}

void Frame::SetDarkFrameSubtracted(bool on)
{
    ChangeSettings([&](FrameSettings& s) { s.darkFrameSubtracted = on; });
}

void Frame::SetFlatFrameDivided(bool on)
{
    ChangeSettings([&](FrameSettings& s) { s.flatFrameDivided = on; });
}

void Frame::SetDebayer(BayerPattern pattern, DebayerMethod method)
{
    ChangeSettings([&](FrameSettings& s) {
        s.debayerized = true;
        s.bayerPattern = pattern;
        s.debayerMethod = method;
    });
}

void Frame::UnDebayer()
{
    ChangeSettings([](FrameSettings& s) { s.debayerized = false; });
}

void Frame::ToggleInterpolateInterlace()
{
    ChangeSettings([](FrameSettings& s) { s.interpolateInterlace = !s.interpolateInterlace; });
}

void Frame::SetSubRect(Rect r, int channel)
{
    ChangeSettings([&](FrameSettings& s) { SetChannel(s.subRect, channel, r); });
}

void Frame::InitPowerSpectrum(int n)
{
    // The array is made outside the lock. n ≤ 0 or a failed nothrow allocation stores null; "()"
    // zero-fills the doubles. The old array is freed when it is replaced under the lock.
    std::unique_ptr<double[]> fresh;
    if (n > 0)
        fresh.reset(new (std::nothrow) double[static_cast<std::size_t>(n)]());
    WithLock([&] { mPowerSpectrum = std::move(fresh); });
}

void Frame::DestroyPowerSpectrum()
{
    WithLock([this] { mPowerSpectrum.reset(); });
}

void Frame::CreateClip()
{
    // Allocated before locking; if make_unique throws, the old thumbnail stays.
    auto fresh = std::make_unique<GWorldWrapper>(32, MakeRect(0, 0, gMaxClipDim.Height(), gMaxClipDim.Width()), -1);
    WithLock([&] { mClip = std::move(fresh); });
}

// ---------------------------------------------------------------- images

bool Frame::ReplaceImage(std::unique_ptr<GWorldWrapper>* slot, std::unique_ptr<GWorldWrapper> image, const Rect* resize)
{
    std::unique_lock<std::mutex> lock(mMutex);
    // Waits until no render runs, no other thread holds a pin and the residency is settled; the
    // main thread gets false at once instead. A clip on disk is brought back with the lock
    // dropped, and the loop then checks everything again, since the state may have changed
    // meanwhile. On each false return, image is destroyed with its parameter.
    for (;;) {
        auto free = [this] {
            return !mUpdating && PinsOfOtherThreads() == 0 &&
                   (mResidency == Residency::InMemory || mResidency == Residency::OnDisk);
        };
        if (!WaitOrGiveUp(lock, free))
            return false;
        if (mResidency == Residency::InMemory)
            break;
        lock.unlock();
        if (!RetrieveFromTempDiskFile())
            return false;
        lock.lock();
    }
    // The resize path ignores slot and image and reallocates mModified in place.
    if (resize) {
        // Reallocated at the new bounds (white), or kept when the size is the same.
        mModified->UpdateGWorldFromRect(*resize);
    } else {
        // The previous image is released with the lock dropped, and the lock is taken again before
        // the clip is marked dirty.
        std::unique_ptr<GWorldWrapper> old = std::exchange(*slot, std::move(image));
        lock.unlock();
        old.reset();
        lock.lock();
    }
    // Both the replace and the resize path leave the clip dirty.
    MarkDirty();
    return true;
}

bool Frame::SetOriginal(GWorldWrapper* image)
{
    // The raw pointer is wrapped at once, so ownership passes even when ReplaceImage fails.
    return ReplaceImage(&mOriginal, std::unique_ptr<GWorldWrapper>(image), nullptr);
}

bool Frame::SetModified(GWorldWrapper* image)
{
    return ReplaceImage(&mModified, std::unique_ptr<GWorldWrapper>(image), nullptr);
}

bool Frame::ResizeModified(Rect bounds)
{
    return ReplaceImage(&mModified, nullptr, &bounds);
}

void Frame::DrawClipImage(Rect dst, GrafPtr port) const
{
    // Drawn under the clip's lock; a null thumbnail draws nothing.
    WithLock([&] {
        if (mClip)
            mClip->CopyWorldBits(dst, port);
    });
}
