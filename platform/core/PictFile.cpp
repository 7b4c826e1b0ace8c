// platform/core/PictFile.cpp: writing and reading picture files with POSIX
// calls, each result checked.
#include "platform/core/PictFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/ByteOrder.h"
#include "platform/core/FileContent.h"
#include "platform/core/GWorldWrapper.h"
#include "platform/core/RegularFile.h"

namespace {

// The shortest picture worth decoding: picSize, frame and the version opcode.
constexpr std::size_t kMinPictureSize = 10;

// -1 means no injected failure; a value n of 0 or more lets n writes succeed and fails the next
// one, after which the value is -1 again.
std::atomic<int> sWritesBeforeFailure{-1};
// Together with the process id, gives each temporary file a distinct name even when several saves
// run at once.
std::atomic<uint64_t> sReplaceCounter{0};

// The compare-exchange loop decrements only from a value of 0 or more, so just one call sees 0.
// For example, after FailPictFileWriteAfterForTesting(2), calls see 2, 1 and 0, and only the third
// reports a failure.
bool InjectedWriteFailure()
{
    int left = sWritesBeforeFailure.load();
    while (left >= 0) {
        if (sWritesBeforeFailure.compare_exchange_weak(left, left - 1))
            return left == 0;
    }
    return false;
}

// write may write only part of the buffer or be interrupted, so the loop goes on until every byte
// is written. EINTR is retried; any other error ends it.
bool WriteAll(int fd, const uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Writes bytes to a new file at path (which must not exist); on failure the
// file is removed.
bool WriteNewFile(const std::string& path, const std::vector<uint8_t>& bytes, bool sync)
{
    // O_EXCL makes the open fail when path already exists, so an existing file is never truncated.
    // Nothing is unlinked in that case.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    bool ok = !InjectedWriteFailure() && WriteAll(fd, bytes.data(), bytes.size());
    if (ok && sync)
        ok = ::fsync(fd) == 0;
    // A failing close also counts as a failed write.
    if (::close(fd) != 0)
        ok = false;
    if (!ok)
        ::unlink(path.c_str());
    return ok;
}

// What a picture's reading or probe says of its file.
PictFileStatus FileStatusOf(PictStatus status)
{
    switch (status) {
    case PictStatus::ok:
        return PictFileStatus::ok;
    case PictStatus::unsupported:
        return PictFileStatus::unsupported;
    default:
        return PictFileStatus::damaged;
    }
}

} // namespace

void FailPictFileWriteAfterForTesting(int successes)
{
    sWritesBeforeFailure = successes < 0 ? -1 : successes;
}

PictFileStatus WritePictFile(const std::string& path, const GWorldWrapper& image, PictWriteMode mode)
{
    // The encoding is appended after kPictFileHeaderBytes zero bytes, which form the file's
    // header.
    std::vector<uint8_t> bytes(kPictFileHeaderBytes, 0);
    if (EncodePict(image, bytes) != PictStatus::ok)
        return PictFileStatus::tooWide;
    // Writes straight to path with no fsync, and fails when path already exists.
    if (mode == PictWriteMode::createNew)
        return WriteNewFile(path, bytes, false) ? PictFileStatus::ok : PictFileStatus::writeFailed;

    // A new file beside the target, renamed over it once complete, so a
    // failed save never leaves a half-written file in the old one's place.
    // Its name is short, so that a target whose name is at the file system's
    // limit still gets one.
    const std::size_t slash = path.rfind('/');
    // The folder keeps its trailing slash, or is empty for a bare name. The temporary file
    // therefore sits in the target's directory, so the rename stays within one file system.
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string temporary =
        folder + ".velmora-save-" + std::to_string(::getpid()) + "-" + std::to_string(sReplaceCounter.fetch_add(1));
    // Synced so its bytes are on disk before the rename makes it the target.
    if (!WriteNewFile(temporary, bytes, true))
        return PictFileStatus::writeFailed;
    // When the rename fails, the temporary file is removed and the old target stays as it was.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return PictFileStatus::writeFailed;
    }
    return PictFileStatus::ok;
}

PictFileStatus ReadPictFile(const std::string& path, std::unique_ptr<GWorldWrapper>* image, Rect* frame)
{
    // The caller's image is held aside, so an open failure returns with *image empty, as
    // DecodePict leaves it on any non-ok result.
    std::unique_ptr<GWorldWrapper> reusable = std::move(*image);
    const FileDescriptor file(OpenRegularFileForReading(path.c_str()));
    if (file.Get() < 0)
        return PictFileStatus::readFailed;
    *image = std::move(reusable);
    return ReadPictFile(file.Get(), image, frame);
}

PictFileStatus ReadPictFile(int fd, std::unique_ptr<GWorldWrapper>* image, Rect* frame)
{
    std::unique_ptr<GWorldWrapper> reusable = std::move(*image);
    struct stat info;
    if (::fstat(fd, &info) != 0)
        return PictFileStatus::readFailed;
    const std::size_t length = static_cast<std::size_t>(info.st_size);
    // Too short to hold the header, picSize, frame and version opcode, so it is reported without
    // any read.
    if (length < kPictFileHeaderBytes + kMinPictureSize)
        return PictFileStatus::damaged;
    std::vector<uint8_t> picture(length - kPictFileHeaderBytes);
    if (!ReadExactlyAt(fd, picture.data(), picture.size(), static_cast<long long>(kPictFileHeaderBytes)))
        return PictFileStatus::readFailed;
    *image = std::move(reusable);
    // FileStatusOf turns any result other than ok or unsupported into damaged.
    return FileStatusOf(DecodePict(picture.data(), picture.size(), image, frame));
}

bool ReadPictFileOpening(const uint8_t* head, std::size_t size, Rect* frame)
{
    if (size < kPictFileHeaderBytes + kPictOpeningBytes)
        return false;
    const uint8_t* b = head + kPictFileHeaderBytes;
    // Checks only the three opening words after picSize and the frame; no opcode or row is
    // examined.
    if (LoadBigEndian16(b + 10) != kPictVersionOp || LoadBigEndian16(b + 12) != kPictVersion2 ||
        LoadBigEndian16(b + 14) != kPictHeaderOp)
        return false;
    auto edge = [b](std::size_t at) { return static_cast<int16_t>(LoadBigEndian16(b + at)); };
    *frame = Rect{edge(2), edge(4), edge(6), edge(8)};
    return true;
}

PictFileStatus ProbePictFile(const FileContent& file, Rect* frame)
{
    constexpr std::size_t kProbeBytes = 64 << 10;
    const uint64_t length = file.Size();
    if (length < kPictFileHeaderBytes + kMinPictureSize)
        return PictFileStatus::damaged;
    const std::size_t picture = static_cast<std::size_t>(length) - kPictFileHeaderBytes;
    std::vector<uint8_t> bytes = file.Read(kPictFileHeaderBytes, std::min(picture, kProbeBytes));
    PictStatus status = ProbePict(bytes.data(), bytes.size(), picture, frame);
    // A damaged result from a partial read may come only from rows in bytes not yet read, so the
    // whole picture is read and probed again.
    if (status == PictStatus::damaged && bytes.size() < picture) {
        bytes = file.Read(kPictFileHeaderBytes, picture);
        if (bytes.size() != picture)
            return PictFileStatus::readFailed;
        status = ProbePict(bytes.data(), picture, picture, frame);
    }
    return FileStatusOf(status);
}
