// shell/ScratchImages.cpp: per-thread scratch images.
#include "shell/ScratchImages.h"

#include "shell/ImageDim.h"
#include "imaging/SpareImage.h"
#include "platform/core/GWorldWrapper.h"

std::vector<std::unique_ptr<GWorldWrapper>> gTempGWs;

namespace {

thread_local int tThreadSlot = kNoThreadSlot;
thread_local std::unique_ptr<GWorldWrapper> tOwnScratch;

bool HasSize(const GWorldWrapper& image, Rect dim)
{
    return image.Width() == dim.Width() && image.Height() == dim.Height();
}

// A job makes one scratch image of the document's size per worker before its
// first worker runs, and most jobs never use them (the picture import, whose
// first picture fixed that size, has not even decoded it yet): their memory
// is committed only as a worker writes into one, and every user writes a
// scratch image whole before reading it.
std::unique_ptr<GWorldWrapper> MadeScratch(Rect dim)
{
    return std::make_unique<GWorldWrapper>(32, dim, -1, GWorldWrapper::CommittedAsWritten{});
}

} // namespace

int getThisThreadIndex()
{
    return tThreadSlot;
}

void SetThisThreadIndex(int slot)
{
    tThreadSlot = slot;
}

void CreateTempGWWs(int count)
{
    if (count < 0)
        count = 0;
    ReleaseSpareImage(); // the main thread's, kept from its last rotation
    while (gTempGWs.size() > static_cast<std::size_t>(count))
        gTempGWs.pop_back();
    const Rect dim = MakeRect(0, 0, gImageDim.Height(), gImageDim.Width());
    for (auto& image : gTempGWs)
        if (!HasSize(*image, dim))
            image = MadeScratch(dim);
    while (gTempGWs.size() < static_cast<std::size_t>(count))
        gTempGWs.push_back(MadeScratch(dim));
}

void ReleaseScratchImages()
{
    gTempGWs.clear();
    tOwnScratch.reset();
    ReleaseSpareImage();
}

GWorldWrapper& ThisThreadScratchImage(Rect dim)
{
    const Rect bounds = MakeRect(0, 0, dim.Height(), dim.Width());
    std::unique_ptr<GWorldWrapper>* slot = &tOwnScratch;
    if (tThreadSlot >= 0 && static_cast<std::size_t>(tThreadSlot) < gTempGWs.size())
        slot = &gTempGWs[static_cast<std::size_t>(tThreadSlot)];
    if (!*slot || !HasSize(**slot, bounds))
        *slot = MadeScratch(bounds);
    return **slot;
}
