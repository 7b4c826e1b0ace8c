// platform/core/QuickTimeSamples.h: a byte check of a QuickTime or MP4 file's
// sample tables against the file's length, made before a demuxer indexes them.
#pragma once

#include <cstddef>
#include <cstdint>

// Whether the sample tables in the contents of one movie atom ('moov') or
// movie fragment ('moof'), their headers excluded, could be held by a file
// of fileBytes bytes. A track's table of sample sizes is stored in the file,
// 4 bytes a sample (a compact table its field's width); a video track whose
// samples share one size holds each of them whole in the file; a fragment's
// run of samples has an entry of each sample's fields, or at least a byte of
// data for each. A table declaring more samples than that is damaged: a
// demuxer would index every declared sample (24 bytes each) before reading
// any. Atoms cut short are taken as far as they go.
bool MovieSamplesFit(const uint8_t* movie, std::size_t size, uint64_t fileBytes);

// The same for the regular file fd is open on (of fileBytes bytes), read
// with pread: its top-level atoms are walked, and the first
// kMostMovieAtomBytes of each movie atom and fragment are checked. False too
// when the file cannot be read.
inline constexpr std::size_t kMostMovieAtomBytes = std::size_t{64} << 20;
bool MovieFileSamplesFit(int fd, uint64_t fileBytes);
