// fuzz/png.cpp: the program's own PNG decoder (platform/core/PlainPng.h) on
// any bytes: the header, then the whole decode into an image of its size.
// Reports `ok` with the size, or `notTaken` (left to the other decoders).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "fuzz/FuzzInput.h"
#include "platform/core/GWorldWrapper.h"
#include "platform/core/PlainPng.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PlainPngHeader header;
    if (!ReadPlainPngHeader(data, size, &header)) {
        ReportResult("status=notTaken");
        return 0;
    }
    try {
        std::unique_ptr<GWorldWrapper> image;
        const bool decoded = DecodePlainPng(data, size, [&]() -> GWorldWrapper& {
            image = std::make_unique<GWorldWrapper>(32, MakeRect(0, 0, header.height, header.width), 0);
            return *image;
        });
        ReportResult((decoded ? "status=ok" : "status=notTaken") + SizeField(header.width, header.height));
    } catch (const std::bad_alloc&) {
        ReportResult("status=outOfMemory");
    }
    return 0;
}
