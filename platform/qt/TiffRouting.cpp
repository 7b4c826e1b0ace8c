// platform/qt/TiffRouting.cpp: see TiffRouting.h.
#include "platform/qt/TiffRouting.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/core/ImageSide.h"
#include "platform/core/PictureHead.h"
#include "platform/core/TiffDirectory.h"

namespace {

// Qt's reader reads the tiles of 1-bit, 8-bit and 16-bit integer grey,
// 8-bit palette and 16-bit or 32-bit floating-point RGB pictures straight into
// its picture: it refuses tiles of a side that is not a multiple of 16 and
// tiles of separate planes of more than one sample. Any other picture it
// reads through libtiff's RGBA interface, which (libtiff 4.5, from a reader
// that does not map the file, as Qt's does not) refuses uncompressed tiles
// of a size that is not a multiple of 1024 bytes. Both refuse a tile larger
// than Qt's whole picture.
bool TiffTilesDefeatQt(const TiffFirstDirectory& directory, uint64_t planar, uint64_t samples, uint64_t photometric,
                       uint64_t bits, bool floating)
{
    uint64_t width, height, tileWidth, tileLength, compression;
    if (!directory.One(256, 0, &width) || !directory.One(257, 0, &height) || !directory.One(322, 0, &tileWidth) ||
        !directory.One(323, 0, &tileLength) || !directory.One(259, 1, &compression))
        return false;
    if (width > kMaxImageSide || height > kMaxImageSide || tileWidth < 1 || tileLength < 1 ||
        tileWidth > kMaxImageSide || tileLength > kMaxImageSide)
        return false;
    const bool grey = photometric == 0 || photometric == 1;
    const bool direct = (samples == 1 && ((grey && (bits == 1 || bits == 8)) || (photometric == 1 && bits == 16) ||
                                          (photometric == 3 && bits == 8))) ||
                        (photometric == 2 && (bits == 16 || (bits == 32 && floating)));
    const uint64_t tileBytes = (tileWidth * (planar == 2 ? 1 : samples) * bits + 7) / 8 * tileLength;
    const uint64_t pictureBits = direct ? (bits == 1 ? 1 : photometric != 2 ? bits : bits == 16 ? 64 : 128) : 32;
    if (tileBytes > (width * pictureBits + 31) / 32 * 4 * height)
        return true;
    if (direct)
        return tileWidth % 16 != 0 || tileLength % 16 != 0 || (planar == 2 && samples > 1);
    return compression == 1 && tileBytes % 1024 != 0;
}

// The file with the two bytes at `at` read as zeros.
class UnspecifiedAlphaFile : public QIODevice {
public:
    UnspecifiedAlphaFile(QIODevice& file, uint64_t at) : mFile(file), mAt(static_cast<qint64>(at))
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return mFile.size(); }

protected:
    qint64 readData(char* data, qint64 count) override
    {
        if (!mFile.seek(pos()))
            return -1;
        const qint64 got = mFile.read(data, count);
        for (qint64 i = std::max(mAt, pos()); i < std::min(mAt + 2, pos() + got); ++i)
            data[i - pos()] = 0;
        return got;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QIODevice& mFile;
    qint64 mAt;
};

} // namespace

TiffDecoder TiffDecoderOf(const PictureHead& head)
{
    const TiffFirstDirectory* directory = head.Tiff();
    uint64_t planar, samples, photometric, bits;
    std::vector<uint64_t> sampleFormats;
    if (!directory || !directory->One(284, 1, &planar) || !directory->One(277, 1, &samples) ||
        !directory->One(262, 0, &photometric) || !directory->One(258, 1, &bits) ||
        !directory->Values(339, &sampleFormats))
        return TiffDecoder::forQt;
    const bool floating = std::find(sampleFormats.begin(), sampleFormats.end(), 3) != sampleFormats.end();
    if (floating ? photometric != 2 || (bits != 16 && bits != 32) : bits > 16)
        return TiffDecoder::forNone;
    std::vector<uint64_t> tileWidths, tileOffsets, dngVersion;
    if (!directory->Values(322, &tileWidths) || !directory->Values(324, &tileOffsets) ||
        !directory->Values(50706, &dngVersion))
        return TiffDecoder::forQt;
    if ((!tileWidths.empty() || !tileOffsets.empty()) && dngVersion.empty())
        return TiffTilesDefeatQt(*directory, planar, samples, photometric, bits, floating) ? TiffDecoder::forNone
                                                                                           : TiffDecoder::forQtAlone;
    if (planar != 2 || samples < 2 || photometric != 2 || bits <= 8)
        return TiffDecoder::forQt;
    return floating ? TiffDecoder::forNone : TiffDecoder::forFfmpeg;
}

std::unique_ptr<QIODevice> AlphaAsUnspecified(const PictureHead& head, QIODevice& file)
{
    const TiffFirstDirectory* directory = head.Tiff();
    uint64_t extra, at;
    if (!directory || !directory->One(338, 0, &extra) || extra != 2 || !directory->FirstShortAt(338, &at))
        return nullptr;
    return std::make_unique<UnspecifiedAlphaFile>(file, at);
}
