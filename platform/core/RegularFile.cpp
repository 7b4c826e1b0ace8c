// platform/core/RegularFile.cpp: see RegularFile.h.
#include "platform/core/RegularFile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool IsRegularFile(const char* path)
{
    struct stat info {};
    return ::stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

int OpenRegularFileForReading(const char* path)
{
    if (!IsRegularFile(path))
        return -1;
    // The name may have been replaced by a pipe since the stat: the
    // non-blocking open returns at once either way, and fstat decides.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat info {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool ReadExactlyAt(int fd, void* to, std::size_t size, long long offset)
{
    auto* bytes = static_cast<unsigned char*>(to);
    while (size > 0) {
        const ssize_t got = ::pread(fd, bytes, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
        offset += got;
    }
    return true;
}

FileDescriptor::~FileDescriptor()
{
    if (mFd >= 0)
        ::close(mFd);
}
