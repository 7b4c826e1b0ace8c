// platform/core/PictureHead.h: what every picture check reads first, read
// once from the file's descriptor and handed to each of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/core/FileContent.h"
#include "platform/core/TiffDirectory.h"

// The opened picture file: its descriptor and size (Bytes), its first bytes
// and, for a TIFF, its first directory. Every check and every decoder of one
// probe or decode reads the file through this one descriptor, never by name.
class PictureHead {
public:
    // The most first bytes kept: a picture file's header and the opcodes up
    // to its pixel map, and the whole of a small file.
    static constexpr std::size_t kFirstBytes = 512 + (64 << 10);

    // Reads the first bytes of the regular file open as fd, which must stay
    // open while this object is used.
    explicit PictureHead(int fd);
    // The same over size bytes at data (tests and fuzz targets).
    PictureHead(const uint8_t* data, std::size_t size);
    PictureHead(const PictureHead&) = delete;
    PictureHead& operator=(const PictureHead&) = delete;

    const FileContent& Bytes() const { return mBytes; }
    int Descriptor() const { return mBytes.Descriptor(); }
    uint64_t Size() const { return mBytes.Size(); }
    // Up to kFirstBytes from the start: fewer only where the file is shorter.
    const std::vector<uint8_t>& First() const { return mFirst; }
    // The first directory of a TIFF; null for any other file, or a TIFF
    // whose first directory cannot be read.
    const TiffFirstDirectory* Tiff() const { return mTiffOpen ? &mTiff : nullptr; }

private:
    void ReadHead();

    FileContent mBytes;
    std::vector<uint8_t> mFirst;
    TiffFirstDirectory mTiff;
    bool mTiffOpen = false;
};
