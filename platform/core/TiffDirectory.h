// platform/core/TiffDirectory.h: the first directory (IFD) of a TIFF file,
// classic or big, read field by field, and the check of its data's extent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class FileContent;

class TiffFirstDirectory {
public:
    // False when the file is no TIFF or its first directory cannot be read.
    // file must outlive this object: fields stored apart are read from it.
    bool Open(const FileContent& file);

    // The values of field tag, of any integer type (BYTE, SHORT, LONG, LONG8,
    // IFD, IFD8 and their signed kinds): none when the field is absent; false
    // when it cannot be read, of another type, or holding a negative value.
    bool Values(uint16_t tag, std::vector<uint64_t>* values) const;

    // A field of one value (the first), fallback when it is absent.
    bool One(uint16_t tag, uint64_t fallback, uint64_t* value) const;

    // Where the first value of field tag (of 2 bytes, a SHORT) is stored in
    // the file; false when the field is absent or of another type.
    bool FirstShortAt(uint16_t tag, uint64_t* at) const;

private:
    uint64_t Get(const uint8_t* p, std::size_t bytes) const;

    const FileContent* mFile = nullptr;
    bool mLittle = false;
    std::size_t mWord = 4, mEntryBytes = 12;
    uint64_t mEntries = 0, mTableAt = 0;
    std::vector<uint8_t> mTable;
};

// TIFF: Qt's reader makes the whole picture from the first directory's
// sizes, and libtiff a buffer of a whole strip, before either reads any of
// the data. The bytes of the file the strips or tiles name (each byte once,
// however many strips or tiles name it; each as far as the file goes)
// decode to at most their coding's best ratio of bytes (CodingLimits.h), and
// the picture's samples need at least width x height x bits a pixel / 8 of
// them, in strips or tiles, in one plane or several: a directory asking for
// more than that is not there to be read. Strips or tiles without byte
// counts are taken to run to the end of the file. True for such a file,
// classic or big TIFF, and for a directory one of whose fields this needs
// cannot be read (of a type no integer, negative, beyond the file); false
// when the directory is not one to judge (a size or the data missing, a
// coding of no known ratio), which libtiff then reads or fails on by itself.
bool TiffDataCannotFill(const TiffFirstDirectory& directory, uint64_t fileSize);
