// platform/core/FileContent.h: the bytes of one opened file (or of a buffer in
// memory) read at any offset, for the checks that look at parts of a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Reads through the descriptor it is given and never opens anything itself,
// so every check made through it sees the file that was opened, whatever
// its name comes to name meanwhile. Does not own the descriptor.
class FileContent {
public:
    // The bytes of the file open as fd; its size is read once, here (0 when
    // it cannot be read).
    explicit FileContent(int fd);
    // size bytes at data, which must outlive this object.
    FileContent(const uint8_t* data, std::size_t size) : mData(data), mSize(size) {}

    // The descriptor read from; -1 for bytes in memory.
    int Descriptor() const { return mFd; }
    std::uint64_t Size() const { return mSize; }

    // Up to count bytes from at: fewer where the file ends sooner or a read
    // fails. Any thread (positional reads; the file offset is not moved).
    std::vector<uint8_t> Read(std::uint64_t at, std::size_t count) const;
    // Reads count bytes from at into out; false when fewer were there.
    bool ReadExactly(std::uint64_t at, uint8_t* out, std::size_t count) const;
    // Reads up to count bytes from at into out: the number read, fewer where
    // the file ends sooner or a read fails.
    std::size_t ReadInto(std::uint64_t at, uint8_t* out, std::size_t count) const;

private:
    int mFd = -1;
    const uint8_t* mData = nullptr;
    std::uint64_t mSize = 0;
};
