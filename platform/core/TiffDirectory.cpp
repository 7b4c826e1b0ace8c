// platform/core/TiffDirectory.cpp: see TiffDirectory.h.
#include "platform/core/TiffDirectory.h"

#include <algorithm>
#include <utility>

#include "platform/core/ByteOrder.h"
#include "platform/core/CodingLimits.h"
#include "platform/core/FileContent.h"
#include "platform/core/ImageSide.h"

bool TiffFirstDirectory::Open(const FileContent& file)
{
    const std::vector<uint8_t> head = file.Read(0, 16);
    if (head.size() < 8 || head[0] != head[1] || (head[0] != 'I' && head[0] != 'M'))
        return false;
    mLittle = head[0] == 'I';
    const uint64_t version = Get(head.data() + 2, 2);
    const bool big = version == 43;
    if (version != 42 && !(big && head.size() == 16 && Get(head.data() + 4, 2) == 8 && Get(head.data() + 6, 2) == 0))
        return false;
    // A directory entry: tag (2 bytes), type (2), count and value or
    // offset (4 bytes each, 8 in a big TIFF).
    const std::size_t countBytes = big ? 8 : 2;
    mWord = big ? 8 : 4;
    mEntryBytes = 4 + 2 * mWord;
    const uint64_t directory = Get(head.data() + 4 + (big ? 4 : 0), mWord);
    if (directory >= file.Size())
        return false;
    const std::vector<uint8_t> countField = file.Read(directory, countBytes);
    if (countField.size() < countBytes)
        return false;
    mEntries = Get(countField.data(), countBytes);
    if (mEntries == 0 || mEntries > 4096)
        return false;
    mTableAt = directory + countBytes;
    mTable = file.Read(mTableAt, static_cast<std::size_t>(mEntries * mEntryBytes));
    if (mTable.size() < mEntries * mEntryBytes)
        return false;
    mFile = &file;
    return true;
}

bool TiffFirstDirectory::Values(uint16_t tag, std::vector<uint64_t>* values) const
{
    // As many values as a picture of the largest sides has tiles of 16 x 16
    // pixels, twice over.
    constexpr uint64_t kMostValues = uint64_t{1} << 23;
    values->clear();
    for (std::size_t e = 0; e < mEntries; ++e) {
        const uint8_t* entry = mTable.data() + e * mEntryBytes;
        if (Get(entry, 2) != tag)
            continue;
        // Every integer type libtiff takes for a count, an offset or a size;
        // a negative value it refuses, and so is it here.
        std::size_t bytes;
        bool signedType = false;
        switch (Get(entry + 2, 2)) {
        case 6: // SBYTE
            signedType = true;
            [[fallthrough]];
        case 1: // BYTE
            bytes = 1;
            break;
        case 8: // SSHORT
            signedType = true;
            [[fallthrough]];
        case 3: // SHORT
            bytes = 2;
            break;
        case 9: // SLONG
            signedType = true;
            [[fallthrough]];
        case 4:  // LONG
        case 13: // IFD
            bytes = 4;
            break;
        case 17: // SLONG8
            signedType = true;
            [[fallthrough]];
        case 16: // LONG8
        case 18: // IFD8
            bytes = 8;
            break;
        default:
            return false;
        }
        const uint64_t count = Get(entry + 4, mWord);
        if (count == 0 || count > kMostValues)
            return false;
        const uint8_t* field = entry + 4 + mWord;
        std::vector<uint8_t> stored(field, field + mWord);
        if (count * bytes > mWord) {
            const uint64_t at = Get(field, mWord);
            if (at >= mFile->Size())
                return false;
            stored = mFile->Read(at, static_cast<std::size_t>(count * bytes));
            if (stored.size() < count * bytes)
                return false;
        }
        values->resize(static_cast<std::size_t>(count));
        const uint64_t signBit = uint64_t{1} << (8 * bytes - 1);
        for (std::size_t i = 0; i < values->size(); ++i) {
            (*values)[i] = Get(stored.data() + i * bytes, bytes);
            if (signedType && ((*values)[i] & signBit) != 0) {
                values->clear();
                return false;
            }
        }
        return true;
    }
    return true;
}

bool TiffFirstDirectory::One(uint16_t tag, uint64_t fallback, uint64_t* value) const
{
    std::vector<uint64_t> v;
    if (!Values(tag, &v))
        return false;
    *value = v.empty() ? fallback : v.front();
    return true;
}

bool TiffFirstDirectory::FirstShortAt(uint16_t tag, uint64_t* at) const
{
    for (std::size_t e = 0; e < mEntries; ++e) {
        const uint8_t* entry = mTable.data() + e * mEntryBytes;
        if (Get(entry, 2) != tag)
            continue;
        const uint64_t count = Get(entry + 4, mWord);
        if (Get(entry + 2, 2) != 3 || count == 0)
            return false;
        *at = count * 2 > mWord ? Get(entry + 4 + mWord, mWord) : mTableAt + e * mEntryBytes + 4 + mWord;
        return *at < mFile->Size() && mFile->Size() - *at >= 2;
    }
    return false;
}

uint64_t TiffFirstDirectory::Get(const uint8_t* p, std::size_t bytes) const
{
    switch (bytes) {
    case 1:
        return p[0];
    case 2:
        return mLittle ? LoadLittleEndian16(p) : LoadBigEndian16(p);
    case 4:
        return mLittle ? LoadLittleEndian32(p) : LoadBigEndian32(p);
    default:
        return mLittle ? LoadLittleEndian64(p) : LoadBigEndian64(p);
    }
}

namespace {

int64_t TiffBytesPerDataByte(uint64_t compression)
{
    switch (compression) {
    case 1:
        return kMaxTiffUncompressedBytesPerDataByte;
    case 5:
        return kMaxLzwBytesPerDataByte;
    case 8:
    case 32946: // deflate's code before Adobe's
        return kMaxDeflatedBytesPerDataByte;
    case 32773:
        return kMaxTiffPackBitsBytesPerDataByte;
    case 7:
        return kMaxTiffJpegBytesPerDataByte;
    default:
        return 0;
    }
}

// The extents [from, to) of the file that strips or tiles at offsets of
// counts bytes take up: libtiff takes one the counts do not reach for an
// empty one, and makes up counts that are missing from the file's length at
// the most, so one without a count runs to the end of the file.
void AddExtents(const std::vector<uint64_t>& offsets, const std::vector<uint64_t>& counts, uint64_t size,
                std::vector<std::pair<uint64_t, uint64_t>>* extents)
{
    for (std::size_t i = 0; i < offsets.size(); ++i)
        if (offsets[i] < size && (counts.empty() || i < counts.size()))
            extents->emplace_back(offsets[i],
                                  offsets[i] + std::min(counts.empty() ? size : counts[i], size - offsets[i]));
}

// The bytes the extents cover, each byte once however many name it.
uint64_t BytesCovered(std::vector<std::pair<uint64_t, uint64_t>>& extents)
{
    std::sort(extents.begin(), extents.end());
    uint64_t bytes = 0, reached = 0;
    for (const auto& [from, to] : extents) {
        const uint64_t start = std::max(from, reached);
        if (to > start)
            bytes += to - start;
        reached = std::max(reached, to);
    }
    return bytes;
}

} // namespace

bool TiffDataCannotFill(const TiffFirstDirectory& directory, uint64_t size)
{
    // A field this check needs that cannot be read (of a type no integer, a
    // negative value, stored beyond the file) is refused: libtiff fails on
    // such a directory too, or reads it otherwise than judged here.
    uint64_t width, height, compression, samples, photometric;
    if (!directory.One(256, 0, &width) || !directory.One(257, 0, &height) || !directory.One(259, 1, &compression) ||
        !directory.One(277, 1, &samples) || !directory.One(262, 0, &photometric))
        return true;
    const int64_t perByte = TiffBytesPerDataByte(compression);
    if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide || samples < 1 || perByte == 0)
        return false;
    // Bits a sample (one for every sample, or one for all), 1 when absent:
    // the fewest counts. YCbCr pictures may store their colour at a fraction
    // of the pixels: only the luma is counted.
    std::vector<uint64_t> v;
    if (!directory.Values(258, &v))
        return true;
    const uint64_t bits = v.empty() ? 1 : *std::min_element(v.begin(), v.end());
    if (bits < 1 || bits > 64)
        return false;
    const uint64_t pixelBits = bits * (photometric == 6 ? 1 : std::min<uint64_t>(samples, 64));
    const uint64_t needed = width * height * pixelBits / 8;

    // Offsets and byte counts of strips or of tiles. The data is the bytes
    // of the file they name, each byte once, whichever names it.
    std::vector<uint64_t> offsets, counts, tileOffsets, tileCounts;
    if (!directory.Values(273, &offsets) || !directory.Values(279, &counts) || !directory.Values(324, &tileOffsets) ||
        !directory.Values(325, &tileCounts))
        return true;
    if (offsets.empty() && tileOffsets.empty())
        return false; // libtiff refuses a picture without data
    std::vector<std::pair<uint64_t, uint64_t>> extents;
    AddExtents(offsets, counts, size, &extents);
    AddExtents(tileOffsets, tileCounts, size, &extents);
    return needed > BytesCovered(extents) * static_cast<uint64_t>(perByte);
}
