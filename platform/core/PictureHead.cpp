// platform/core/PictureHead.cpp: see PictureHead.h.
#include "platform/core/PictureHead.h"

PictureHead::PictureHead(int fd) : mBytes(fd)
{
    ReadHead();
}

PictureHead::PictureHead(const uint8_t* data, std::size_t size) : mBytes(data, size)
{
    ReadHead();
}

void PictureHead::ReadHead()
{
    // Keeps up to kFirstBytes from offset 0, so every check can share this one read.
    mFirst = mBytes.Read(0, kFirstBytes);
    // A TIFF opens with "II" or "MM", so only those files get a directory read; mTiffOpen stays
    // false otherwise, leaving Tiff() null.
    if (mFirst.size() >= 2 && mFirst[0] == mFirst[1] && (mFirst[0] == 'I' || mFirst[0] == 'M'))
        mTiffOpen = mTiff.Open(mBytes);
}
