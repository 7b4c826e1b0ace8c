// files/FITSPrimary.cpp: see FITSPrimary.h.
#include "files/FITSPrimary.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "platform/core/RegularFile.h"

namespace {

constexpr std::size_t kBlock = 2880;
constexpr std::size_t kCard = 80;
// A compressed header longer than this is not an image header this program
// reads; a plain file's header is bounded by the file itself.
constexpr std::size_t kMaxCompressedHeaderBlocks = 64;
// The look at a gzip file's first card inflates no more than this.
constexpr std::size_t kMaxCompressedLook = std::size_t{64} << 10;
// Deflate's largest expansion is a little under 1032:1.
constexpr int64_t kMaxDeflateRatio = 1032;
// CFITSIO 4.2 keeps the sides of an image in an array of 99 and writes past
// it for a header with more axes.
constexpr long long kMaxAxes = 99;

struct GzCloser {
    void operator()(gzFile file) const { gzclose(file); }
};

// The file's bytes in order from its start: as stored, or inflated.
class Source {
public:
    // False when a gzip stream cannot be set up.
    bool Open(int fd, bool compressed)
    {
        mFd = fd;
        if (!compressed)
            return true;
        const int copy = ::dup(fd);
        if (copy < 0)
            return false;
        mGz.reset(gzdopen(copy, "rb"));
        if (!mGz) {
            ::close(copy);
            return false;
        }
        return gzseek(mGz.get(), 0, SEEK_SET) == 0;
    }

    // Exactly n bytes, or false.
    bool Read(char* to, std::size_t n)
    {
        if (mGz) {
            while (n > 0) {
                const unsigned part = static_cast<unsigned>(std::min<std::size_t>(n, std::size_t{1} << 30));
                if (gzread(mGz.get(), to, part) != static_cast<int>(part))
                    return false;
                to += part;
                n -= part;
            }
            return true;
        }
        if (!ReadExactlyAt(mFd, to, n, mAt))
            return false;
        mAt += static_cast<long long>(n);
        return true;
    }

private:
    int mFd = -1;
    long long mAt = 0;
    std::unique_ptr<gzFile_s, GzCloser> mGz;
};

// The integer value of a header card with this keyword, if it has one.
bool CardInteger(const char* card, const char* keyword, long long* value)
{
    const std::size_t len = std::strlen(keyword);
    if (std::memcmp(card, keyword, len) != 0)
        return false;
    for (std::size_t i = len; i < 8; ++i)
        if (card[i] != ' ')
            return false;
    if (card[8] != '=' || card[9] != ' ')
        return false;
    const std::string text(card + 10, kCard - 10);
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str())
        return false;
    *value = v;
    return true;
}

// The keywords of a primary header, block by block. BITPIX, NAXIS, NAXIS1
// and NAXIS2 are read from the second to the fifth card, where the standard
// puts them and CFITSIO reads them, whatever other cards say.
class HeaderScan {
public:
    // Takes the next block; true once it held the END card.
    bool Block(const char* block)
    {
        mBytes += static_cast<int64_t>(kBlock);
        for (std::size_t c = 0; c < kBlock; c += kCard, ++mCards) {
            const char* card = block + c;
            if (std::memcmp(card, "END     ", 8) == 0)
                return true;
            switch (mCards) {
            case 1:
                CardInteger(card, "BITPIX", &mBitpix);
                break;
            case 2:
                CardInteger(card, "NAXIS", &mNaxis);
                break;
            case 3:
                CardInteger(card, "NAXIS1", &mAxis1);
                break;
            case 4:
                CardInteger(card, "NAXIS2", &mAxis2);
                break;
            default:
                break;
            }
        }
        return false;
    }

    // The header the blocks taken so far, the last with END, declare.
    FITSHeaderResult Result(int maxSide, FITSPrimaryHeader& header) const
    {
        if (mNaxis < 2 || mNaxis > kMaxAxes || mAxis1 < 1 || mAxis1 > maxSide || mAxis2 < 1 || mAxis2 > maxSide)
            return FITSHeaderResult::refused;
        if (mBitpix != 8 && mBitpix != 16 && mBitpix != 32 && mBitpix != 64 && mBitpix != -32 && mBitpix != -64)
            return FITSHeaderResult::refused;
        header.headerBytes = mBytes;
        header.bitpix = static_cast<int>(mBitpix);
        header.width = static_cast<int>(mAxis1);
        header.height = static_cast<int>(mAxis2);
        header.dataBytes = static_cast<int64_t>(mAxis1) * mAxis2 * (mBitpix < 0 ? -mBitpix : mBitpix) / 8;
        return FITSHeaderResult::ok;
    }

private:
    int64_t mBytes = 0;
    int64_t mCards = 0;
    long long mBitpix = 0, mNaxis = -1, mAxis1 = 0, mAxis2 = 0;
};

bool HasGzipSignature(int fd)
{
    unsigned char magic[2] = {0, 0};
    return ::pread(fd, magic, 2, 0) == 2 && magic[0] == 0x1f && magic[1] == 0x8b;
}

struct InflateEnder {
    void operator()(z_stream* stream) const { inflateEnd(stream); }
};

// The first n inflated bytes of a gzip file, from no more than
// kMaxCompressedLook bytes of it.
bool InflateStart(int fd, unsigned char* to, std::size_t n)
{
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return false;
    const std::unique_ptr<z_stream, InflateEnder> end(&stream);
    stream.next_out = to;
    stream.avail_out = static_cast<uInt>(n);
    unsigned char in[4096];
    for (std::size_t at = 0; stream.avail_out > 0 && at < kMaxCompressedLook; at += sizeof in) {
        const ssize_t got = ::pread(fd, in, sizeof in, static_cast<off_t>(at));
        if (got <= 0)
            return false;
        stream.next_in = in;
        stream.avail_in = static_cast<uInt>(got);
        const int result = inflate(&stream, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END)
            return false;
        if (result == Z_STREAM_END || static_cast<std::size_t>(got) < sizeof in)
            break;
    }
    return stream.avail_out == 0;
}

} // namespace

FITSHeaderResult ParseFITSPrimaryHeader(const char* bytes, std::size_t size, int maxSide, FITSPrimaryHeader& header)
{
    HeaderScan scan;
    for (std::size_t at = 0; at + kBlock <= size; at += kBlock) {
        if (scan.Block(bytes + at))
            return scan.Result(maxSide, header);
    }
    return FITSHeaderResult::incomplete;
}

FITSPrimaryResult ReadFITSPrimary(int fd, int maxSide, int64_t extraBytesPerPixel, int64_t freeBytes,
                                  FITSPrimary& primary)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return FITSPrimaryResult::failed;
    const bool compressed = HasGzipSignature(fd);
    Source source;
    if (!source.Open(fd, compressed))
        return FITSPrimaryResult::failed;
    const int64_t fileBytes = static_cast<int64_t>(info.st_size);
    const std::size_t maxHeaderBlocks =
        compressed ? kMaxCompressedHeaderBlocks : static_cast<std::size_t>(fileBytes) / kBlock;

    // A plain file's header is scanned a block at a time in one place; a
    // gzip file's is kept.
    std::vector<char> bytes(kBlock);
    HeaderScan scan;
    bool ended = false;
    for (std::size_t block = 0; block < maxHeaderBlocks && !ended; ++block) {
        if (compressed && block > 0)
            bytes.resize(bytes.size() + kBlock);
        char* start = bytes.data() + bytes.size() - kBlock;
        if (!source.Read(start, kBlock))
            return FITSPrimaryResult::failed;
        ended = scan.Block(start);
    }
    FITSPrimaryHeader header;
    if (!ended || scan.Result(maxSide, header) != FITSHeaderResult::ok)
        return FITSPrimaryResult::failed;
    const int64_t pixels = static_cast<int64_t>(header.width) * header.height;
    // A file too short for the declared data fails before anything is read
    // or allocated for it.
    if (header.headerBytes + header.dataBytes > fileBytes * (compressed ? kMaxDeflateRatio : 1))
        return FITSPrimaryResult::failed;
    const int64_t held = compressed ? header.PaddedBytes() : header.headerBytes;
    if (held + pixels * extraBytesPerPixel > freeBytes)
        return FITSPrimaryResult::outOfMemory;
    try {
        bytes.resize(static_cast<std::size_t>(held));
    } catch (const std::bad_alloc&) {
        return FITSPrimaryResult::outOfMemory;
    }
    if (compressed) {
        // The last block's padding may be missing from a short writer's
        // file; the resize left zeros there.
        if (!source.Read(bytes.data() + header.headerBytes, static_cast<std::size_t>(header.dataBytes)))
            return FITSPrimaryResult::failed;
    } else {
        // The header is read again and must say the same, so that a header
        // rewritten since it was scanned never reaches CFITSIO.
        FITSPrimaryHeader again;
        if (!ReadExactlyAt(fd, bytes.data(), bytes.size(), 0) ||
            ParseFITSPrimaryHeader(bytes.data(), bytes.size(), maxSide, again) != FITSHeaderResult::ok ||
            again != header)
            return FITSPrimaryResult::failed;
    }
    primary.bytes = std::move(bytes);
    primary.header = header;
    return FITSPrimaryResult::ok;
}

bool StartsAsFITS(int fd)
{
    constexpr char kSimple[] = "SIMPLE  =";
    constexpr std::size_t kLength = sizeof kSimple - 1;
    unsigned char start[kLength] = {};
    const bool read = HasGzipSignature(fd) ? InflateStart(fd, start, kLength) : ReadExactlyAt(fd, start, kLength, 0);
    return read && std::memcmp(start, kSimple, kLength) == 0;
}
