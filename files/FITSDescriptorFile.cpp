// files/FITSDescriptorFile.cpp: see FITSDescriptorFile.h. A CFITSIO I/O
// driver, registered once under its own prefix, whose handles name the open
// files here.
#include "files/FITSDescriptorFile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/core/RegularFile.h"

// CFITSIO's fitsio2.h declares this without C linkage for C++.
extern "C" int fits_register_driver(
    char* prefix, int (*init)(void), int (*shutdown)(void), int (*setoptions)(int option),
    int (*getoptions)(int* options), int (*getversion)(int* version),
    int (*checkfile)(char* urltype, char* infile, char* outfile),
    int (*open)(char* filename, int rwmode, int* driverhandle), int (*create)(char* filename, int* driverhandle),
    int (*truncate)(int driverhandle, LONGLONG filesize), int (*close)(int driverhandle),
    int (*fremove)(char* filename), int (*size)(int driverhandle, LONGLONG* size), int (*flush)(int driverhandle),
    int (*seek)(int driverhandle, LONGLONG offset), int (*read)(int driverhandle, void* buffer, long nbytes),
    int (*write)(int driverhandle, void* buffer, long nbytes));

namespace {

// Open builds names as this prefix plus the decimal handle; DriverOpen accepts only the digits.
char kPrefix[] = "velmorafd://";

// One open file as the driver serves it: bytes [0, headBytes) come from head, [headBytes,
// readable) from fd at the same offsets, and [readable, size) are zeros; at is the read position.
struct Source {
    const char* head = nullptr;
    int64_t headBytes = 0;
    int fd = -1;
    int64_t readable = 0;
    int64_t size = 0;
    int64_t at = 0;
};

std::mutex sMutex;
// Find hands out pointers into this map after releasing the lock; they stay valid until the
// destructor erases that handle's entry.
std::map<int, Source> sSources; // by handle; a node stays put while others come and go
int sNextHandle = 0;

Source* Find(int handle)
{
    const std::lock_guard<std::mutex> lock(sMutex);
    const auto it = sSources.find(handle);
    return it == sSources.end() ? nullptr : &it->second;
}

int DriverOpen(char* name, int mode, int* handle)
{
    char* end = nullptr;
    const long h = std::strtol(name, &end, 10);
    // Only a read-only open of a name that parses whole as a handle in 0..INT32_MAX with a live
    // entry succeeds: "12" names handle 12, while "", "12a" or a write mode fail.
    if (mode != READONLY || end == name || *end != '\0' || h < 0 || h > INT32_MAX || !Find(static_cast<int>(h)))
        return FILE_NOT_OPENED;
    *handle = static_cast<int>(h);
    return 0;
}

int DriverSize(int handle, LONGLONG* size)
{
    const Source* source = Find(handle);
    if (!source)
        return READ_ERROR;
    *size = source->size;
    return 0;
}

int DriverSeek(int handle, LONGLONG offset)
{
    Source* source = Find(handle);
    if (!source || offset < 0)
        return READ_ERROR;
    // Seeking to exactly size is allowed; any nonzero read from there then fails.
    if (offset > source->size)
        return END_OF_FILE;
    source->at = offset;
    return 0;
}

int DriverRead(int handle, void* buffer, long nbytes)
{
    Source* source = Find(handle);
    if (!source || nbytes < 0)
        return READ_ERROR;
    const int64_t n = nbytes;
    // A read reaching past size fails whole, before anything is copied.
    if (n > source->size - source->at)
        return END_OF_FILE;
    char* to = static_cast<char*>(buffer);
    // Example: headBytes 2880, readable 10000, size 11520, at 2000 and n 9000 give 880 bytes from
    // head, 7120 from the file at offset 2880 and 1000 zeros, leaving at 11000.
    const int64_t fromHead = std::clamp<int64_t>(source->headBytes - source->at, 0, n);
    if (fromHead > 0)
        std::memcpy(to, source->head + source->at, static_cast<std::size_t>(fromHead));
    source->at += fromHead;
    to += fromHead;
    const int64_t rest = n - fromHead;
    const int64_t fromFile = std::clamp<int64_t>(source->readable - source->at, 0, rest);
    if (fromFile > 0 && !ReadExactlyAt(source->fd, to, static_cast<std::size_t>(fromFile), source->at))
        return READ_ERROR;
    std::memset(to + fromFile, 0, static_cast<std::size_t>(rest - fromFile));
    source->at += rest;
    return 0;
}

// Nothing to release: the entry lives until the FITSDescriptorFile is destroyed.
int DriverClose(int)
{
    return 0;
}

int DriverFlush(int)
{
    return 0;
}

// Creating, truncating, removing and writing all fail, so CFITSIO cannot change anything through
// this driver.
int DriverCreate(char*, int*)
{
    return FILE_NOT_CREATED;
}

int DriverTruncate(int, LONGLONG)
{
    return WRITE_ERROR;
}

int DriverRemove(char*)
{
    return FILE_NOT_OPENED;
}

int DriverWrite(int, void*, long)
{
    return WRITE_ERROR;
}

// CFITSIO's status of registering the driver, the first time only.
int Register()
{
    // The function-local static runs this once, even with several threads; every later call
    // returns the same status, a failure included.
    static const int status = [] {
        if (const int init = fits_init_cfitsio(); init != 0)
            return init;
        return fits_register_driver(kPrefix, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, DriverOpen,
                                    DriverCreate, DriverTruncate, DriverClose, DriverRemove, DriverSize, DriverFlush,
                                    DriverSeek, DriverRead, DriverWrite);
    }();
    return status;
}

} // namespace

FITSDescriptorFile::FITSDescriptorFile(const char* head, int64_t headBytes, int fd, int64_t readable, int64_t size)
{
    const std::lock_guard<std::mutex> lock(sMutex);
    mHandle = sNextHandle;
    // Handles are taken under the lock and wrap from INT32_MAX back to 0.
    sNextHandle = sNextHandle == INT32_MAX ? 0 : sNextHandle + 1;
    // After clamping, 0 ≤ headBytes ≤ readable ≤ size holds, as DriverRead's arithmetic needs;
    // readable 12000 with size 11520 becomes 11520.
    headBytes = std::clamp<int64_t>(headBytes, 0, size);
    sSources[mHandle] = Source{head, headBytes, fd, std::clamp(readable, headBytes, size), size, 0};
}

FITSDescriptorFile::~FITSDescriptorFile()
{
    const std::lock_guard<std::mutex> lock(sMutex);
    // Afterwards every driver call on this handle finds no entry and fails.
    sSources.erase(mHandle);
}

fitsfile* FITSDescriptorFile::Open(int* status)
{
    if (const int registered = Register(); registered != 0) {
        *status = registered;
        return nullptr;
    }
    // A new handle for every file, so CFITSIO never takes one for another
    // it still holds open.
    const std::string name = kPrefix + std::to_string(mHandle);
    fitsfile* file = nullptr;
    ffopen(&file, name.c_str(), READONLY, status);
    return *status == 0 ? file : nullptr;
}
