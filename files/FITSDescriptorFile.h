// files/FITSDescriptorFile.h: CFITSIO reading a FITS file through its open
// descriptor, with no copy of its bytes.
#pragma once

#include <cstdint>

#include <fitsio.h>

// The first size bytes of the open regular file fd as CFITSIO sees them: its
// first headBytes bytes are those of head (the header as it was checked, so
// that a header rewritten meanwhile never reaches CFITSIO), the bytes from
// readable on read as zeros (the last block's padding a short writer left
// out), and the bytes between come from the file. A read of the file that
// fails or ends early, as when the file is cut short meanwhile, is CFITSIO's
// READ_ERROR. CFITSIO gets no way to write. The descriptor, head and this
// object must outlive the fitsfile opened on it. Any thread; each object is
// read by one thread at a time.
class FITSDescriptorFile {
public:
    FITSDescriptorFile(const char* head, int64_t headBytes, int fd, int64_t readable, int64_t size);
    ~FITSDescriptorFile();
    FITSDescriptorFile(const FITSDescriptorFile&) = delete;
    FITSDescriptorFile& operator=(const FITSDescriptorFile&) = delete;

    // Opens the file read-only in CFITSIO under a name only this driver
    // serves; nullptr with *status set on failure.
    fitsfile* Open(int* status);

private:
    int mHandle;
};
