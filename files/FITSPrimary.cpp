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

bool StartsAsFITS(int fd)
{
    constexpr char kSimple[] = "SIMPLE  =";
    constexpr std::size_t kLength = sizeof kSimple - 1;
    unsigned char start[kLength] = {};
    const bool read = HasGzipSignature(fd) ? InflateStart(fd, start, kLength) : ReadExactlyAt(fd, start, kLength, 0);
    return read && std::memcmp(start, kSimple, kLength) == 0;
}

FITSPrimaryResult ReadFITSPrimary(int fd, int maxSide, int64_t extraBytesPerPixel, int64_t freeBytes,
                                  std::vector<char>& bytes)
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

    std::vector<char> header;
    long long bitpix = 0, naxis = -1, axis1 = 0, axis2 = 0;
    bool ended = false;
    for (std::size_t block = 0; block < maxHeaderBlocks && !ended; ++block) {
        header.resize(header.size() + kBlock);
        char* start = header.data() + header.size() - kBlock;
        if (!source.Read(start, kBlock))
            return FITSPrimaryResult::failed;
        for (std::size_t c = 0; c < kBlock && !ended; c += kCard) {
            const char* card = start + c;
            if (std::memcmp(card, "END     ", 8) == 0)
                ended = true;
            else if (!CardInteger(card, "BITPIX", &bitpix) && !CardInteger(card, "NAXIS", &naxis) &&
                     !CardInteger(card, "NAXIS1", &axis1))
                CardInteger(card, "NAXIS2", &axis2);
        }
    }
    if (!ended || naxis < 2 || naxis > kMaxAxes || axis1 < 1 || axis1 > maxSide || axis2 < 1 || axis2 > maxSide)
        return FITSPrimaryResult::failed;
    if (bitpix != 8 && bitpix != 16 && bitpix != 32 && bitpix != 64 && bitpix != -32 && bitpix != -64)
        return FITSPrimaryResult::failed;
    const int64_t pixels = static_cast<int64_t>(axis1) * axis2;
    const int64_t data = pixels * (bitpix < 0 ? -bitpix : bitpix) / 8;
    const int64_t padded = (data + kBlock - 1) / kBlock * kBlock;
    // A file too short for the declared data fails before anything is read
    // or allocated for it.
    if (data + static_cast<int64_t>(header.size()) > fileBytes * (compressed ? kMaxDeflateRatio : 1))
        return FITSPrimaryResult::failed;
    if (padded + static_cast<int64_t>(header.size()) + pixels * extraBytesPerPixel > freeBytes)
        return FITSPrimaryResult::outOfMemory;
    try {
        header.resize(header.size() + static_cast<std::size_t>(padded));
    } catch (const std::bad_alloc&) {
        return FITSPrimaryResult::outOfMemory;
    }
    char* to = header.data() + header.size() - static_cast<std::size_t>(padded);
    // The last block's padding may be missing from a short writer's file.
    if (!source.Read(to, static_cast<std::size_t>(data)))
        return FITSPrimaryResult::failed;
    std::memset(to + data, 0, static_cast<std::size_t>(padded - data));
    bytes = std::move(header);
    return FITSPrimaryResult::ok;
}
