// fuzz/fitsheader.cpp: a FITS file's primary header parsed from any bytes
// (files/FITSPrimary.h), then the file read by descriptor as Open FITS reads
// it, plain or gzip, with the program's largest side and 1 GB of free memory.
// Reports the reader's result.
#include <cstddef>
#include <cstdint>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "files/FITSPrimary.h"
#include "fuzz/FuzzInput.h"
#include "platform/core/ImageSide.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FITSPrimaryHeader header;
    (void)ParseFITSPrimaryHeader(reinterpret_cast<const char*>(data), size, kMaxImageSide, header);
    const int fd = ::open(WriteInputFile(data, size, "image.fit").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    FITSPrimary primary;
    const FITSPrimaryResult result = ReadFITSPrimary(fd, kMaxImageSide, 4, int64_t{1} << 30, primary);
    ::close(fd);
    static const char* const kNames[] = {"ok", "failed", "outOfMemory"};
    ReportResult(std::string("status=") + kNames[static_cast<int>(result)]);
    return 0;
}
