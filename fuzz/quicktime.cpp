// fuzz/quicktime.cpp: the check of a QuickTime or MP4 file's sample tables
// (platform/core/QuickTimeSamples.h) on any bytes, taken as a whole file in
// memory, by its descriptor and as the contents of one movie atom. Reports
// `damaged` when the file's tables cannot be held by it.
#include <cstddef>
#include <cstdint>

#include <fcntl.h>
#include <unistd.h>

#include "fuzz/FuzzInput.h"
#include "platform/core/QuickTimeSamples.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)MovieSamplesFit(data, size, size);
    (void)MovieBytesSamplesFit(data, size);
    const int fd = ::open(WriteInputFile(data, size, "movie.mov").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    ReportResult(MovieFileSamplesFit(fd, size) ? "status=ok" : "status=damaged");
    ::close(fd);
    return 0;
}
