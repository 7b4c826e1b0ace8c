// engine/FrameLease.cpp: the leases that pin a clip's images, and the
// per-thread count of them that tells a clip its own thread's pins from
// other threads'.
#include "engine/Frame.h"

#include <cassert>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Leases this thread holds, per clip, so a clip can tell its own thread's
// pins from other threads'.
thread_local std::vector<std::pair<const Frame*, int>> tPins;

int& PinsOfThisThread(const Frame* frame)
{
    for (auto& entry : tPins)
        if (entry.first == frame)
            return entry.second;
    tPins.emplace_back(frame, 0);
    return tPins.back().second;
}

void ForgetPinsIfNone(const Frame* frame)
{
    for (std::size_t i = 0; i < tPins.size(); ++i)
        if (tPins[i].first == frame && tPins[i].second == 0) {
            tPins[i] = tPins.back();
            tPins.pop_back();
            return;
        }
}

} // namespace

FrameLease::FrameLease(FrameLease&& other) noexcept
    : mFrame(std::exchange(other.mFrame, nullptr)), mImage(std::exchange(other.mImage, nullptr))
{
}

FrameLease& FrameLease::operator=(FrameLease&& other) noexcept
{
    if (this != &other) {
        reset();
        mFrame = std::exchange(other.mFrame, nullptr);
        mImage = std::exchange(other.mImage, nullptr);
    }
    return *this;
}

FrameLease::~FrameLease()
{
    reset();
}

void FrameLease::reset()
{
    if (mFrame)
        mFrame->Unpin();
    mFrame = nullptr;
    mImage = nullptr;
}

void Frame::Pin()
{
    ++mPins;
    ++PinsOfThisThread(this);
}

void Frame::Unpin()
{
    std::lock_guard<std::mutex> lock(mMutex);
    --mPins;
    --PinsOfThisThread(this);
    ForgetPinsIfNone(this);
    assert(mPins >= 0);
    if (mPins == 0)
        mChanged.notify_all();
}

int Frame::PinsOfOtherThreads() const
{
    for (const auto& entry : tPins)
        if (entry.first == this)
            return mPins - entry.second;
    return mPins;
}

FrameLease Frame::Lease(bool original, bool update)
{
    for (;;) {
        if (update && !Render(RenderKind::full, false)) {
            // Not rendered: a failed swap-in, or the main thread finding a
            // worker busy with the clip.
            return FrameLease();
        }
        std::unique_lock<std::mutex> lock(mMutex);
        const std::thread::id me = std::this_thread::get_id();
        auto readable = [this, me] {
            return (mResidency == Residency::InMemory || mResidency == Residency::OnDisk) &&
                   (!mUpdating || mUpdatingThread == me);
        };
        if (!WaitOrGiveUp(lock, readable))
            return FrameLease();
        if (mResidency == Residency::OnDisk) {
            lock.unlock();
            if (!RetrieveFromTempDiskFile())
                return FrameLease();
            continue; // swapped back in; check again (it may have gone out meanwhile)
        }
        Pin();
        return FrameLease(this, original ? mOriginal.get() : mModified.get());
    }
}

FrameLease Frame::GetOriginal()
{
    return Lease(true, false);
}

FrameLease Frame::GetModified(bool update)
{
    return Lease(false, update);
}
