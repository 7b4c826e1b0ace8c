// platform/qt/PictureTarget.h: where a picture decoder writes the picture:
// the caller's image or a scratch image of the picture's own size.
#pragma once

#include <memory>
#include <utility>

#include "platform/core/GWorldWrapper.h"

// Straight into the caller's image when the sizes agree, otherwise into a
// scratch image of the picture's own size that Finish stretches onto the
// caller's image or hands out.
class PictureTarget {
public:
    explicit PictureTarget(GWorldWrapper* dest) : mDest(dest) {}

    // An image of width x height for the decoder to fill. Throws std::bad_alloc.
    GWorldWrapper& ImageFor(int width, int height)
    {
        if (mDest && mDest->Width() == width && mDest->Height() == height) {
            mScratch.reset();
            return *mDest;
        }
        mScratch = std::make_unique<GWorldWrapper>(32, MakeRect(0, 0, height, width), -1);
        return *mScratch;
    }

    // The caller's image when it is width x height, else null: nothing is
    // allocated.
    GWorldWrapper* DestOf(int width, int height) const
    {
        return mDest && mDest->Width() == width && mDest->Height() == height ? mDest : nullptr;
    }

    // The caller's image when it is not width x height, else null: a reader
    // may stretch the picture onto it itself, and then says so by Drawn.
    GWorldWrapper* DestOfOtherSize(int width, int height) const
    {
        return mDest && (mDest->Width() != width || mDest->Height() != height) ? mDest : nullptr;
    }

    // The picture is on the caller's image already: nothing is left to copy.
    void Drawn() { mScratch.reset(); }

    // A picture a reader decoded into an image of its own.
    void Adopt(std::unique_ptr<GWorldWrapper> image) { mScratch = std::move(image); }

    void Finish(std::unique_ptr<GWorldWrapper>* out)
    {
        if (mDest && mScratch)
            mDest->CopyBitsFrom(*mScratch, mScratch->GetDim(), mDest->GetDim());
        if (out)
            *out = std::move(mScratch);
    }

private:
    GWorldWrapper* mDest;
    std::unique_ptr<GWorldWrapper> mScratch;
};
