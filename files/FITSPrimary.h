// files/FITSPrimary.h: a FITS file's primary header read and checked from its
// open descriptor; a gzip file's header and first image plane inflated into
// memory on the way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// What a primary header accepted by this program declares of its first plane.
struct FITSPrimaryHeader {
    int64_t headerBytes = 0; // whole 2880-byte blocks, up to the one with the END card
    int bitpix = 0;          // 8, 16, 32, 64, -32 or -64
    int width = 0;           // NAXIS1
    int height = 0;          // NAXIS2
    int64_t dataBytes = 0;   // width × height × |bitpix| / 8

    // The header and the first plane, its last block filled out.
    int64_t PaddedBytes() const { return headerBytes + (dataBytes + 2879) / 2880 * 2880; }
    bool operator==(const FITSPrimaryHeader&) const = default;
};

enum class FITSHeaderResult {
    ok,         // header holds what bytes declare
    incomplete, // no END card in bytes' whole blocks
    refused,    // not a primary image of 2..99 axes with NAXIS1 and NAXIS2 in 1..maxSide and a known BITPIX
};

// Reads the primary header from the start of bytes, block by block up to the
// first END card; bytes past that block are not looked at. CFITSIO 4.2 writes
// past its own arrays for a header of more than 99 axes, so those are refused
// here. A pure function of its arguments.
[[nodiscard]] FITSHeaderResult ParseFITSPrimaryHeader(const char* bytes, std::size_t size, int maxSide,
                                                      FITSPrimaryHeader& header);

enum class FITSPrimaryResult {
    ok,          // the header passed and the file holds the first plane's data
    failed,      // unreadable file, damaged stream, bad header, or less data than declared
    outOfMemory, // the declared image is more than memory can hold
};

struct FITSPrimary {
    FITSPrimaryHeader header;
    // A gzip file's header and first plane inflated, the last block padded
    // with zeros (header.PaddedBytes() long); a plain file's header only
    // (header.headerBytes long), as checked, its data being read through the
    // descriptor.
    std::vector<char> bytes;
};

// Reads the open regular file fd from its start, inflating it when it opens
// with the gzip signature. The primary header is read and checked first
// (ParseFITSPrimaryHeader); a gzip file's header is at most 64 blocks long, a
// plain file's at most the file. The file must hold the first plane's data:
// its own length, or 1032 times that for a gzip file (deflate expands no
// more), is checked first. extraBytesPerPixel per pixel and the bytes kept
// must fit in freeBytes. A plain file's header is read twice and must not
// have changed between. Nothing past the first plane is read.
[[nodiscard]] FITSPrimaryResult ReadFITSPrimary(int fd, int maxSide, int64_t extraBytesPerPixel, int64_t freeBytes,
                                                FITSPrimary& primary);

// True when the open regular file fd starts with the card "SIMPLE  =", as
// stored or, for a file that opens with the gzip signature, once inflated;
// no more than the first 64 KiB of a gzip file are read.
[[nodiscard]] bool StartsAsFITS(int fd);
