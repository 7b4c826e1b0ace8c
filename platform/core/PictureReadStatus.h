// platform/core/PictureReadStatus.h: what the program's own picture readers
// without Qt (PSD, MacPaint) make of a file.
#pragma once

enum class PictureReadStatus {
    ok,
    notTaken,   // a file of another kind (or of a kind of its format not read here): other decoders may read it
    badSize,    // a side outside 1..kMaxImageSide
    damaged,    // lengths or data the file's bytes do not hold, or data that does not make the picture
    readFailed, // the file could not be read
};
