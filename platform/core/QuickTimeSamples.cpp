// platform/core/QuickTimeSamples.cpp: see QuickTimeSamples.h.
#include "platform/core/QuickTimeSamples.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <vector>

#include <unistd.h>

namespace {

constexpr uint32_t Tag(const char (&name)[5])
{
    return uint32_t{static_cast<uint8_t>(name[0])} << 24 | uint32_t{static_cast<uint8_t>(name[1])} << 16 |
           uint32_t{static_cast<uint8_t>(name[2])} << 8 | uint32_t{static_cast<uint8_t>(name[3])};
}

uint32_t Big32(const uint8_t* p)
{
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

uint64_t Big64(const uint8_t* p)
{
    return uint64_t{Big32(p)} << 32 | Big32(p + 4);
}

// Calls visit(type, contents, length) for each atom in [p, p + size), the
// last one cut short at the end. A size of 0 runs to the end; 1 is followed
// by a 64-bit size.
template <class Visit> void ForEachAtom(const uint8_t* p, std::size_t size, Visit visit)
{
    std::size_t at = 0;
    while (size - at >= 8) {
        uint64_t length = Big32(p + at);
        const uint32_t type = Big32(p + at + 4);
        std::size_t header = 8;
        if (length == 1) {
            if (size - at < 16)
                return;
            length = Big64(p + at + 8);
            header = 16;
        } else if (length == 0) {
            length = size - at;
        }
        if (length < header)
            return;
        const std::size_t present = static_cast<std::size_t>(std::min<uint64_t>(length, size - at));
        visit(type, p + at + header, present - header);
        if (length > size - at)
            return;
        at += static_cast<std::size_t>(length);
    }
}

struct Track {
    bool video = false;
    uint32_t sampleSize = 0;
    uint64_t samples = 0;
    uint64_t tableBytes = 0; // of a table of each sample's size
};

// Walks a track's media atoms for its handler and its sample size table.
void ScanTrack(const uint8_t* p, std::size_t size, Track& track)
{
    ForEachAtom(p, size, [&track](uint32_t type, const uint8_t* data, std::size_t length) {
        if (type == Tag("mdia") || type == Tag("minf") || type == Tag("stbl")) {
            ScanTrack(data, length, track);
        } else if (type == Tag("hdlr") && length >= 12 && Big32(data + 8) == Tag("vide")) {
            // The media's handler; a QuickTime file's media information
            // holds a second one, of its data ('alis').
            track.video = true;
        } else if (type == Tag("stsz") && length >= 12) {
            track.sampleSize = Big32(data + 4);
            track.samples = Big32(data + 8);
            track.tableBytes = track.sampleSize == 0 ? 4 * track.samples : 0;
        } else if (type == Tag("stz2") && length >= 12) {
            track.sampleSize = 0;
            track.samples = Big32(data + 8);
            track.tableBytes = (track.samples * data[7] + 7) / 8;
        }
    });
}

} // namespace

bool MovieSamplesFit(const uint8_t* movie, std::size_t size, uint64_t fileBytes)
{
    bool fits = true;
    ForEachAtom(movie, size, [&](uint32_t type, const uint8_t* data, std::size_t length) {
        if (type == Tag("trak")) {
            Track track;
            ScanTrack(data, length, track);
            if (track.tableBytes > fileBytes)
                fits = false;
            // At most 2^32 samples of at most 2^32 bytes: no overflow.
            if (track.video && track.samples * track.sampleSize > fileBytes)
                fits = false;
        } else if (type == Tag("traf")) {
            ForEachAtom(data, length, [&](uint32_t runType, const uint8_t* run, std::size_t runLength) {
                if (runType != Tag("trun") || runLength < 8)
                    return;
                // Flags 0x100, 0x200, 0x400 and 0x800 each add a 4-byte
                // field to every sample's entry.
                const uint32_t flags = Big32(run) & 0xF00;
                const uint64_t entryBytes = 4 * static_cast<uint64_t>(std::popcount(flags));
                if (uint64_t{Big32(run + 4)} * std::max<uint64_t>(entryBytes, 1) > fileBytes)
                    fits = false;
            });
        }
    });
    return fits;
}

namespace {

// Reads up to count bytes at offset; the number read, or -1 on an error.
long long ReadAt(int fd, uint64_t offset, uint8_t* buffer, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd, buffer + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<long long>(done);
}

} // namespace

bool MovieFileSamplesFit(int fd, uint64_t fileBytes)
{
    uint64_t at = 0;
    std::vector<uint8_t> contents;
    while (fileBytes - at >= 8) {
        uint8_t header[16];
        const long long got = ReadAt(fd, at, header, sizeof header);
        if (got < 8)
            return got >= 0;
        uint64_t length = Big32(header);
        uint64_t headerBytes = 8;
        if (length == 1) {
            if (got < 16)
                return true;
            length = Big64(header + 8);
            headerBytes = 16;
        } else if (length == 0) {
            length = fileBytes - at;
        }
        if (length < headerBytes)
            return true; // no atom: what the demuxer makes of the rest is its own
        const uint32_t type = Big32(header + 4);
        if (type == Tag("moov") || type == Tag("moof")) {
            const uint64_t present = std::min({length, fileBytes - at, uint64_t{kMostMovieAtomBytes}});
            contents.resize(static_cast<std::size_t>(present - headerBytes));
            const long long read = ReadAt(fd, at + headerBytes, contents.data(), contents.size());
            if (read < 0 || !MovieSamplesFit(contents.data(), static_cast<std::size_t>(read), fileBytes))
                return false;
        }
        if (length > fileBytes - at)
            return true;
        at += length;
    }
    return true;
}
