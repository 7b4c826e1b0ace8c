// platform/core/QuickTimeSamples.cpp: see QuickTimeSamples.h.
#include "platform/core/QuickTimeSamples.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <limits>
#include <new>
#include <vector>

#include <libdeflate.h>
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

uint64_t Sum(uint64_t a, uint64_t b)
{
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

uint64_t Product(uint64_t a, uint64_t b)
{
    return b != 0 && a > std::numeric_limits<uint64_t>::max() / b ? std::numeric_limits<uint64_t>::max() : a * b;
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

// Atoms that hold other atoms, walked wherever they are.
bool IsContainer(uint32_t type)
{
    for (uint32_t container : {Tag("moov"), Tag("trak"), Tag("mdia"), Tag("minf"), Tag("stbl"), Tag("edts"),
                               Tag("dinf"), Tag("udta"), Tag("mvex"), Tag("moof"), Tag("traf")})
        if (type == container)
            return true;
    return false;
}

// Whether a top-level atom of this type can hold sample tables.
bool MayHoldSamples(uint32_t type)
{
    if (IsContainer(type))
        return true;
    for (uint32_t table : {Tag("cmov"), Tag("meta"), Tag("hdlr"), Tag("stsz"), Tag("stz2"), Tag("stts"), Tag("stsc"),
                           Tag("stco"), Tag("co64"), Tag("elst"), Tag("trun")})
        if (type == table)
            return true;
    return false;
}

// What a track's tables declare.
struct Track {
    bool video = false;   // any handler of video
    uint32_t handler = 0; // the last handler of a kind of media
    uint32_t sampleSize = 0;
    uint64_t samples = 0;
    uint64_t tableBytes = 0; // of tables of each sample's size
    uint64_t durations = 0;  // samples the tables of durations count
    unsigned durationTables = 0;
    bool oneUnitEach = false; // the table of durations is one entry of 1
    uint64_t chunks = 0;
    uint64_t mostPerChunk = 0; // samples in a chunk, at most
    uint64_t edits = 0;
};

class Screen {
public:
    explicit Screen(uint64_t fileBytes) : mFileBytes(fileBytes) {}

    // Checks one atom's contents.
    void Atom(uint32_t type, const uint8_t* data, std::size_t length, int depth);
    bool Fits() const { return mFits && mTotal <= std::min(mFileBytes, kMostMovieSamples); }

private:
    void Atoms(const uint8_t* p, std::size_t size, int depth)
    {
        ForEachAtom(p, size,
                    [&](uint32_t type, const uint8_t* data, std::size_t length) { Atom(type, data, length, depth); });
    }
    void Table(uint32_t type, const uint8_t* data, std::size_t length, Track& track);
    void Run(const uint8_t* run, std::size_t length);
    void Meta(const uint8_t* data, std::size_t length, int depth);
    void Inflate(const uint8_t* data, std::size_t length, int depth);
    void End(const Track& track, bool inTrack);

    uint64_t mFileBytes;
    uint64_t mTotal = 0; // samples indexed
    std::size_t mInflated = 0;
    bool mFits = true;
    Track* mTrack = nullptr;
};

void Screen::Atom(uint32_t type, const uint8_t* data, std::size_t length, int depth)
{
    if (!mFits)
        return;
    if (depth > 16) {
        mFits = false;
    } else if (type == Tag("trak")) {
        if (mTrack) {
            mFits = false; // the demuxer would give the rest of it to the inner track
            return;
        }
        Track track;
        mTrack = &track;
        Atoms(data, length, depth + 1);
        mTrack = nullptr;
        End(track, true);
    } else if (IsContainer(type)) {
        Atoms(data, length, depth + 1);
    } else if (type == Tag("meta")) {
        Meta(data, length, depth + 1);
    } else if (type == Tag("cmov")) {
        Inflate(data, length, depth + 1);
    } else if (type == Tag("trun")) {
        Run(data, length);
    } else if (mTrack) {
        Table(type, data, length, *mTrack);
    } else {
        // A table outside any track is counted whole.
        Track loose;
        Table(type, data, length, loose);
        End(loose, false);
    }
}

void Screen::Table(uint32_t type, const uint8_t* data, std::size_t length, Track& track)
{
    // Tables of entries read by the demuxer while the file lasts, beyond the
    // atom if it says so: such tables are refused.
    auto entries = [&](std::size_t entryBytes) -> uint64_t {
        const uint64_t declared = Big32(data + 4);
        if (declared > (length - 8) / entryBytes)
            mFits = false;
        return declared;
    };
    if (type == Tag("hdlr") && length >= 12) {
        // The media's handler; a QuickTime file's media information holds a
        // second one, of its data ('alis').
        const uint32_t handler = Big32(data + 8);
        track.video = track.video || handler == Tag("vide");
        if (handler == Tag("vide") || handler == Tag("soun") || handler == Tag("subp") || handler == Tag("clcp"))
            track.handler = handler;
    } else if (type == Tag("stsz") && length >= 12) {
        track.sampleSize = Big32(data + 4);
        const uint64_t samples = Big32(data + 8);
        track.samples = Sum(track.samples, samples);
        if (track.sampleSize == 0)
            track.tableBytes = Sum(track.tableBytes, 4 * samples);
    } else if (type == Tag("stz2") && length >= 12) {
        track.sampleSize = 0;
        const uint64_t samples = Big32(data + 8);
        track.samples = Sum(track.samples, samples);
        track.tableBytes = Sum(track.tableBytes, (samples * data[7] + 7) / 8);
    } else if (type == Tag("stts") && length >= 8) {
        const uint64_t count = entries(8);
        for (uint64_t i = 0; i < count && mFits; ++i)
            track.durations = Sum(track.durations, Big32(data + 8 + 8 * i));
        ++track.durationTables;
        track.oneUnitEach = count == 1 && mFits && Big32(data + 12) == 1;
    } else if (type == Tag("stsc") && length >= 8) {
        const uint64_t count = entries(12);
        for (uint64_t i = 0; i < count && mFits; ++i)
            track.mostPerChunk = std::max<uint64_t>(track.mostPerChunk, Big32(data + 8 + 12 * i + 4));
    } else if ((type == Tag("stco") || type == Tag("co64")) && length >= 8) {
        // Offsets past the atom are read too, as long as the file lasts.
        track.chunks = Sum(track.chunks, Big32(data + 4));
    } else if (type == Tag("elst") && length >= 8) {
        const uint64_t entryBytes = data[0] == 1 ? 20 : 12;
        track.edits = Sum(track.edits, std::min<uint64_t>(Big32(data + 4), (length - 8) / entryBytes));
    }
}

// A run of a movie fragment's samples: an entry of each sample's fields, or
// at least a byte of data for each.
void Screen::Run(const uint8_t* run, std::size_t length)
{
    if (length < 8)
        return;
    // Flags 0x100, 0x200, 0x400 and 0x800 each add a 4-byte field to every
    // sample's entry.
    const uint32_t flags = Big32(run) & 0xF00;
    const uint64_t entryBytes = 4 * static_cast<uint64_t>(std::popcount(flags));
    const uint64_t samples = Big32(run + 4);
    if (samples * std::max<uint64_t>(entryBytes, 1) > mFileBytes)
        mFits = false;
    mTotal = Sum(mTotal, samples);
}

void Screen::End(const Track& track, bool inTrack)
{
    if (track.tableBytes > mFileBytes)
        mFits = false;
    // At most 2^32 samples of at most 2^32 bytes: no overflow.
    if (track.video && track.samples * track.sampleSize > mFileBytes)
        mFits = false;
    // The demuxer indexes a track only with chunks. Sound whose every sample
    // lasts one unit is indexed in pieces of each chunk: of 1024 samples, or
    // of the frames of compressed sound, each of at least 160 samples.
    const uint64_t perSample = std::max(track.samples, track.durations);
    const uint64_t pieces = Product(track.chunks, track.mostPerChunk / 160 + 1);
    uint64_t indexed = perSample;
    if (inTrack && track.chunks == 0)
        indexed = 0;
    else if (inTrack && track.durationTables == 1 && track.oneUnitEach)
        indexed = track.handler == Tag("soun") ? pieces : std::max(perSample, pieces);
    // Each edit of the track is indexed from the samples it shows.
    mTotal = Sum(mTotal, Product(indexed, std::max<uint64_t>(track.edits, 1)));
}

// The demuxer looks in a metadata atom, 4 bytes at a time, for a handler,
// and reads atoms from it on.
void Screen::Meta(const uint8_t* data, std::size_t length, int depth)
{
    for (std::size_t at = 0; length - at > 8; at += 4) {
        if (Big32(data + at) != Tag("hdlr"))
            continue;
        if (at == 0)
            Atom(Tag("hdlr"), data + 4, length - 4, depth); // its size is the atom's type
        else
            Atoms(data + at - 4, length - at + 4, depth);
        return;
    }
}

// A compressed movie header: a 'dcom' atom naming the compression, then a
// 'cmvd' atom of the inflated size and the zlib stream.
void Screen::Inflate(const uint8_t* data, std::size_t length, int depth)
{
    if (length < 24 || Big32(data + 4) != Tag("dcom") || Big32(data + 8) != Tag("zlib") ||
        Big32(data + 16) != Tag("cmvd")) {
        mFits = false;
        return;
    }
    const std::size_t declared = Big32(data + 20);
    if (declared > kMostInflatedMovieBytes - mInflated) {
        mFits = false;
        return;
    }
    std::vector<uint8_t> movie(declared);
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    if (!inflater)
        throw std::bad_alloc();
    std::size_t used = 0, made = 0;
    const libdeflate_result result =
        libdeflate_zlib_decompress_ex(inflater, data + 24, length - 24, movie.data(), movie.size(), &used, &made);
    libdeflate_free_decompressor(inflater);
    if (result != LIBDEFLATE_SUCCESS) {
        mFits = false;
        return;
    }
    mInflated += declared;
    Atoms(movie.data(), made, depth);
}

} // namespace

bool MovieSamplesFit(const uint8_t* movie, std::size_t size, uint64_t fileBytes)
{
    Screen screen(fileBytes);
    screen.Atom(Tag("moov"), movie, size, 0);
    return screen.Fits();
}

namespace {

// Walks the top-level atoms of a file of fileBytes bytes, checking together
// those that may hold sample tables. read(offset, buffer, count) reads up to
// count bytes: the number read, or -1 on an error.
template <class Read> bool FileSamplesFit(uint64_t fileBytes, Read read)
{
    Screen screen(fileBytes);
    uint64_t at = 0;
    std::vector<uint8_t> contents;
    while (fileBytes - at >= 8) {
        uint8_t header[16];
        const long long got = read(at, header, sizeof header);
        if (got < 8)
            return got >= 0 && screen.Fits();
        uint64_t length = Big32(header);
        uint64_t headerBytes = 8;
        if (length == 1) {
            if (got < 16)
                break;
            length = Big64(header + 8);
            headerBytes = 16;
        } else if (length == 0) {
            length = fileBytes - at;
        }
        if (length < headerBytes)
            break; // no atom: what the demuxer makes of the rest is its own
        const uint32_t type = Big32(header + 4);
        if (MayHoldSamples(type)) {
            const uint64_t present = std::min(length, fileBytes - at) - headerBytes;
            if (present > kMostMovieAtomBytes)
                return false;
            contents.resize(static_cast<std::size_t>(present));
            const long long done = read(at + headerBytes, contents.data(), contents.size());
            if (done < 0)
                return false;
            screen.Atom(type, contents.data(), static_cast<std::size_t>(done), 0);
        }
        if (length > fileBytes - at)
            break;
        at += length;
    }
    return screen.Fits();
}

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

bool MovieBytesSamplesFit(const uint8_t* file, std::size_t size)
{
    return FileSamplesFit(size, [&](uint64_t offset, uint8_t* buffer, std::size_t count) -> long long {
        if (offset >= size)
            return 0;
        const std::size_t n = std::min<std::size_t>(count, size - static_cast<std::size_t>(offset));
        std::copy_n(file + offset, n, buffer);
        return static_cast<long long>(n);
    });
}

bool MovieFileSamplesFit(int fd, uint64_t fileBytes)
{
    return FileSamplesFit(fileBytes, [fd](uint64_t offset, uint8_t* buffer, std::size_t count) {
        return ReadAt(fd, offset, buffer, count);
    });
}
