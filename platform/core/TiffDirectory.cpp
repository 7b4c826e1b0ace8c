// platform/core/TiffDirectory.cpp: see TiffDirectory.h.
#include "platform/core/TiffDirectory.h"

#include <algorithm>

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
    constexpr uint64_t kMostValues = uint64_t{1} << 20;
    values->clear();
    for (std::size_t e = 0; e < mEntries; ++e) {
        const uint8_t* entry = mTable.data() + e * mEntryBytes;
        if (Get(entry, 2) != tag)
            continue;
        std::size_t bytes;
        switch (Get(entry + 2, 2)) {
        case 1:
            bytes = 1;
            break; // BYTE
        case 3:
            bytes = 2;
            break; // SHORT
        case 4:
            bytes = 4;
            break; // LONG
        case 16:
            bytes = 8;
            break; // LONG8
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
        for (std::size_t i = 0; i < values->size(); ++i)
            (*values)[i] = Get(stored.data() + i * bytes, bytes);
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
    default:
        return 0;
    }
}

} // namespace

bool TiffDataCannotFill(const TiffFirstDirectory& directory, uint64_t size)
{
    uint64_t width, height, compression, samples, photometric;
    if (!directory.One(256, 0, &width) || !directory.One(257, 0, &height) || !directory.One(259, 1, &compression) ||
        !directory.One(277, 1, &samples) || !directory.One(262, 0, &photometric))
        return false;
    const int64_t perByte = TiffBytesPerDataByte(compression);
    if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide || samples < 1 || perByte == 0)
        return false;
    // Bits a sample (one for every sample, or one for all), 1 when absent:
    // the fewest counts. YCbCr pictures may store their colour at a fraction
    // of the pixels: only the luma is counted.
    std::vector<uint64_t> v;
    if (!directory.Values(258, &v))
        return false;
    const uint64_t bits = v.empty() ? 1 : *std::min_element(v.begin(), v.end());
    if (bits < 1 || bits > 64)
        return false;
    const uint64_t pixelBits = bits * (photometric == 6 ? 1 : std::min<uint64_t>(samples, 64));
    const uint64_t needed = width * height * pixelBits / 8;

    // Offsets and byte counts of strips or of tiles: libtiff keeps either in
    // one place, so a directory with both is not judged.
    std::vector<uint64_t> offsets, counts, tileOffsets, tileCounts;
    if (!directory.Values(273, &offsets) || !directory.Values(279, &counts) || !directory.Values(324, &tileOffsets) ||
        !directory.Values(325, &tileCounts))
        return false;
    if (offsets.empty() == tileOffsets.empty() || (!counts.empty() && !tileCounts.empty()))
        return false;
    if (offsets.empty())
        offsets.swap(tileOffsets);
    if (counts.empty())
        counts.swap(tileCounts);
    // Without byte counts libtiff makes them up, from the file's length at
    // the most: each strip or tile then runs to the end of the file.
    if (counts.empty())
        for (const uint64_t offset : offsets)
            counts.push_back(offset < size ? size - offset : 0);
    // libtiff takes a strip or tile the arrays do not reach for an empty one.
    uint64_t present = 0;
    for (std::size_t i = 0; i < std::min(offsets.size(), counts.size()); ++i) {
        if (offsets[i] < size)
            present += std::min<uint64_t>(counts[i], size - offsets[i]);
        if (needed <= present * static_cast<uint64_t>(perByte))
            return false;
    }
    return needed > present * static_cast<uint64_t>(perByte);
}
