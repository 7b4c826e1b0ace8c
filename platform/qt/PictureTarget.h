// platform/qt/PictureTarget.h: where a picture decoder writes the picture:
// the caller's image or a scratch image of the picture's own size.
#pragma once

#include <memory>
#include <utility>

#include "platform/core/GWorldWrapper.h"

// Straight into the caller's image when the sizes agree, otherwise into a
// scratch image of the picture's own size that Finish stretches onto the
// caller's image or hands out. A caller may give only the bounds of its
// image: the image is then made when a decoder first asks for it, which
// every decoder does only once it has the whole picture.
class PictureTarget {
public:
    explicit PictureTarget(GWorldWrapper* dest) : mDest(dest) {}
    // An image of bounds' size, made (not erased: every pixel is drawn) when
    // asked for.
    explicit PictureTarget(Rect bounds) : mDest(nullptr), mBounds(bounds), mMakesDest(true) {}

    // An image of width x height for the decoder to fill. Throws std::bad_alloc.
    GWorldWrapper& ImageFor(int width, int height)
    {
        if (HasDestSize(width, height)) {
            mScratch.reset();
            return Dest();
        }
        mScratch = std::make_unique<GWorldWrapper>(32, MakeRect(0, 0, height, width), -1);
        return *mScratch;
    }

    // The caller's image when it is width x height and already made, else
    // null: nothing is allocated.
    GWorldWrapper* DestOf(int width, int height) const
    {
        return mDest && mDest->Width() == width && mDest->Height() == height ? mDest : nullptr;
    }

    // The caller's image (made now if the caller gave its bounds) when it is
    // not width x height, else null: a reader that has the whole picture may
    // stretch it onto that image itself, and then says so by Drawn. Throws
    // std::bad_alloc.
    GWorldWrapper* DestOfOtherSize(int width, int height)
    {
        if (!mDest && !mMakesDest)
            return nullptr;
        return HasDestSize(width, height) ? nullptr : &Dest();
    }

    // The picture is on the caller's image already: nothing is left to copy.
    void Drawn() { mScratch.reset(); }

    // A picture a reader decoded into an image of its own.
    void Adopt(std::unique_ptr<GWorldWrapper> image) { mScratch = std::move(image); }

    // Draws a scratch picture onto the caller's image, or hands the picture
    // out: the scratch image, or the image made for the caller. Throws
    // std::bad_alloc.
    void Finish(std::unique_ptr<GWorldWrapper>* out)
    {
        if ((mDest || mMakesDest) && mScratch) {
            if (mMakesDest && !mMade && mScratch->GetDim() == mBounds)
                mMade = std::move(mScratch); // the caller's image already
            else
                Dest().CopyBitsFrom(*mScratch, mScratch->GetDim(), Dest().GetDim());
        }
        if (out)
            *out = mMakesDest ? std::move(mMade) : std::move(mScratch);
    }

private:
    static int Width(Rect r) { return r.right - r.left; }
    static int Height(Rect r) { return r.bottom - r.top; }

    bool HasDestSize(int width, int height) const
    {
        if (mMakesDest)
            return Width(mBounds) == width && Height(mBounds) == height;
        return mDest && mDest->Width() == width && mDest->Height() == height;
    }

    GWorldWrapper& Dest()
    {
        if (mDest)
            return *mDest;
        if (!mMade)
            mMade = std::make_unique<GWorldWrapper>(32, mBounds, -1, GWorldWrapper::Unerased{});
        return *mMade;
    }

    GWorldWrapper* mDest;
    Rect mBounds{};
    bool mMakesDest = false;
    std::unique_ptr<GWorldWrapper> mMade; // the caller's image, made here
    std::unique_ptr<GWorldWrapper> mScratch;
};
