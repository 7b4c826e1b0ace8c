// platform/core/FileContent.cpp: see FileContent.h.
#include "platform/core/FileContent.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

// mSize stays 0 when fd is negative, fstat fails or the file is empty, and every later read then
// returns nothing.
FileContent::FileContent(int fd) : mFd(fd)
{
    struct stat info {};
    if (fd >= 0 && ::fstat(fd, &info) == 0 && info.st_size > 0)
        mSize = static_cast<std::uint64_t>(info.st_size);
}

std::vector<uint8_t> FileContent::Read(std::uint64_t at, std::size_t count) const
{
    if (at >= mSize)
        return {};
    // Clamped to the bytes left: size 100, at 90 and count 50 give 10.
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(count, mSize - at));
    if (mFd < 0)
        return std::vector<uint8_t>(mData + at, mData + at + wanted);
    // Read into memory that is not cleared first, then copied: only the
    // bytes read become the vector's.
    const std::unique_ptr<uint8_t[]> buffer(new uint8_t[wanted]);
    // The vector is cut to the bytes actually read, so a short read gives a shorter result.
    const std::size_t got = ReadInto(at, buffer.get(), wanted);
    return std::vector<uint8_t>(buffer.get(), buffer.get() + got);
}

std::size_t FileContent::ReadInto(std::uint64_t at, uint8_t* out, std::size_t count) const
{
    if (at >= mSize)
        return 0;
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, mSize - at));
    if (mFd < 0) {
        std::memcpy(out, mData + at, count);
        return count;
    }
    std::size_t got = 0;
    while (got < count) {
        // pread names its offset, so each pass continues where the last stopped; EINTR retries,
        // while end of file (0) or any other error stops with the bytes gathered so far.
        const ssize_t n = ::pread(mFd, out + got, count - got, static_cast<off_t>(at + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

bool FileContent::ReadExactly(std::uint64_t at, uint8_t* out, std::size_t count) const
{
    // Also false when at lies at or past the end with count above 0, or when count exceeds the
    // bytes left.
    return ReadInto(at, out, count) == count;
}
