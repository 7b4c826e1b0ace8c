// platform/core/FileContent.cpp: see FileContent.h.
#include "platform/core/FileContent.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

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
    std::vector<uint8_t> bytes(static_cast<std::size_t>(std::min<std::uint64_t>(count, mSize - at)));
    if (mFd < 0) {
        std::memcpy(bytes.data(), mData + at, bytes.size());
        return bytes;
    }
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(mFd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(at + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

bool FileContent::ReadExactly(std::uint64_t at, uint8_t* out, std::size_t count) const
{
    const std::vector<uint8_t> bytes = Read(at, count);
    if (bytes.size() != count)
        return false;
    std::copy(bytes.begin(), bytes.end(), out);
    return true;
}
