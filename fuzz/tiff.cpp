// fuzz/tiff.cpp: a TIFF's first directory (platform/core/TiffDirectory.h)
// on any bytes: its fields, the check of its data's extent, the choice of
// decoder and the file as Qt's reader sees one with alpha
// (platform/qt/TiffRouting.h), read to its end. Reports the decoder chosen,
// or `cannotFill`, `noDirectory`.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <QBuffer>
#include <QByteArray>

#include "fuzz/FuzzInput.h"
#include "platform/core/PictureHead.h"
#include "platform/core/TiffDirectory.h"
#include "platform/qt/TiffRouting.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const PictureHead head(data, size);
    const TiffFirstDirectory* directory = head.Tiff();
    if (!directory) {
        ReportResult("status=noDirectory");
        return 0;
    }
    std::vector<uint64_t> values;
    uint64_t value = 0;
    for (const uint16_t tag : {256, 257, 258, 259, 262, 273, 277, 278, 279, 284, 322, 323, 324, 325, 338, 339}) {
        (void)directory->Values(tag, &values);
        (void)directory->One(tag, 0, &value);
        (void)directory->FirstShortAt(tag, &value);
    }
    const bool cannotFill = TiffDataCannotFill(*directory, size);
    static const char* const kNames[] = {"forQt", "forQtAlone", "forFfmpeg", "forNone"};
    const char* decoder = kNames[static_cast<int>(TiffDecoderOf(head))];

    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly);
    if (const auto device = AlphaAsUnspecified(head, file)) {
        char part[4096];
        while (device->read(part, sizeof part) > 0) {
        }
    }
    ReportResult(std::string("status=") + (cannotFill ? "cannotFill" : decoder));
    return 0;
}
