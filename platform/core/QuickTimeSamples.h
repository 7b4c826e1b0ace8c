// platform/core/QuickTimeSamples.h: a byte check of a QuickTime or MP4 file's
// sample tables against the file's length, made before a demuxer indexes them.
#pragma once

#include <cstddef>
#include <cstdint>

// A demuxer indexes every sample the tables declare while it opens the file
// (24 bytes and more each), before it reads any. The check adds up, over
// every track and movie fragment of the file, the samples that would be
// indexed: a track's samples by its table of sizes or of durations, whichever
// declares more, times its edits; a track of sound whose every sample lasts
// one unit is indexed by its chunks instead (at most a piece for each 160
// samples of a chunk); a track without chunks is not indexed. The total must
// not pass the file's length (a byte a sample) nor kMostMovieSamples. Each
// track's table of sample sizes must be in the file besides (4 bytes a
// sample, a compact table its field's width), a video track whose samples
// share one size must hold them all, and a fragment's run of samples must
// hold an entry of each sample's fields. A compressed movie header is
// inflated (at most kMostInflatedMovieBytes in all) and checked the same.
// What the check cannot judge fails it: a track within a track, atoms nested
// deeper than 16, a header compressed other than by zlib or that does not
// inflate, a movie atom or fragment over kMostMovieAtomBytes.
inline constexpr uint64_t kMostMovieSamples = uint64_t{1} << 23;
inline constexpr std::size_t kMostInflatedMovieBytes = std::size_t{16} << 20;
inline constexpr std::size_t kMostMovieAtomBytes = std::size_t{64} << 20;

// Whether the contents of one movie atom ('moov'), its header excluded, pass
// the check alone for a file of fileBytes bytes.
bool MovieSamplesFit(const uint8_t* movie, std::size_t size, uint64_t fileBytes);

// Whether a whole file of size bytes passes the check: its top-level atoms
// are walked, and those that may hold sample tables are checked together.
bool MovieBytesSamplesFit(const uint8_t* file, std::size_t size);

// The same for the regular file fd is open on (of fileBytes bytes), read
// with pread. False too when the file cannot be read.
bool MovieFileSamplesFit(int fd, uint64_t fileBytes);
