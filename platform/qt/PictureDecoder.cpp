// platform/qt/PictureDecoder.cpp: the table of picture decoders (the
// program's own readers, Qt's, FFmpeg's) that the probe and the decode walk
// in turn over the one opened file.
#include "platform/qt/PictureDecoder.h"

#include <cstdint>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include <QFile>

#include "platform/core/FileFormats.h"
#include "platform/core/FreeMemory.h"
#include "platform/core/GWorldWrapper.h"
#include "platform/core/ImageSide.h"
#include "platform/core/MacPaintPicture.h"
#include "platform/core/PictFile.h"
#include "platform/core/PictureHead.h"
#include "platform/core/PlainPng.h"
#include "platform/core/PsdPicture.h"
#include "platform/core/RegularFile.h"
#include "platform/qt/FfmpegStill.h"
#include "platform/qt/PictureTarget.h"
#include "platform/qt/QtPictureReader.h"

namespace {

bool SidesFit(int width, int height)
{
    return width >= 1 && height >= 1 && width <= kMaxImageSide && height <= kMaxImageSide;
}

// The file a probe or a decode reads: opened once, as a regular file, and
// read by every decoder through that descriptor.
struct PictureFile {
    const std::filesystem::path& path;
    const PictureHead& head;
    QIODevice& device; // over the same descriptor, for Qt's readers
    WorkingRoom room;
    bool refused = false; // set by a decoder when no other is to take the file
};

// The program's own PICT files ----------------------------------------------

// The frame of an own PICT (version 2) from the first bytes of its file:
// unreadable for any other file, badSize for a frame of no picture here.
MediaStatus OwnPictFrame(const PictureHead& head, Rect* frame)
{
    Rect found;
    if (!ReadPictFileOpening(head.First().data(), head.First().size(), &found))
        return MediaStatus::unreadable;
    if (!SidesFit(found.Width(), found.Height()))
        return MediaStatus::badSize;
    *frame = found;
    return MediaStatus::ok;
}

// The frame of an own PICT as its decode would find it before making its
// image: a picture the program's reader finds damaged there (a frame its
// rows cannot fill, for one) goes on to the other probes, as its decode goes
// on to the other decoders. Pictures of other kinds keep the frame stored.
MediaStatus ProbeOwnPict(PictureFile& file, Rect* frame)
{
    Rect found;
    if (const MediaStatus opening = OwnPictFrame(file.head, &found); opening != MediaStatus::ok)
        return opening;
    switch (ProbePictFile(file.head.Bytes())) {
    case PictFileStatus::ok:
    case PictFileStatus::unsupported:
        *frame = found;
        return MediaStatus::ok;
    case PictFileStatus::readFailed:
        return MediaStatus::cannotOpen;
    default:
        return MediaStatus::damaged;
    }
}

// Pictures of other programs are left to FFmpeg's PICT decoder.
MediaStatus DecodeOwnPict(PictureFile& file, PictureTarget& target, Rect* frame)
{
    Rect found;
    if (OwnPictFrame(file.head, &found) != MediaStatus::ok)
        return MediaStatus::unreadable;
    std::unique_ptr<GWorldWrapper> image;
    switch (ReadPictFile(file.head.Descriptor(), &image, &found)) {
    case PictFileStatus::ok:
        if (!image || !SidesFit(image->Width(), image->Height()))
            return MediaStatus::badSize;
        target.Adopt(std::move(image));
        *frame = found;
        return MediaStatus::ok;
    case PictFileStatus::damaged:
        return MediaStatus::damaged;
    case PictFileStatus::readFailed:
        return MediaStatus::cannotOpen;
    default:
        return MediaStatus::unreadable;
    }
}

// PNG --------------------------------------------------------------------

// A PNG file larger than its picture at 4 bytes a pixel (plus a megabyte of
// other chunks) is left to Qt's reader, which streams it: the file, its data
// joined and the inflated rows then take no more than three such pictures.
constexpr int64_t kMostPlainPngOtherBytes = int64_t{1} << 20;
// A thread keeps the memory of a file up to this size for the next one.
constexpr std::size_t kKeptPlainPngFileBytes = std::size_t{16} << 20;

// The PNGs the program's own reader takes whole (PlainPng.h), read into
// memory this thread keeps for the next one; any other PNG, and any file
// that reader does not take, is left to Qt at the file's start, unreadable
// here. Throws std::bad_alloc as DecodeWithQt does.
MediaStatus DecodePlainPngFile(const PictureHead& head, QIODevice& device, PictureTarget& target, Rect* frame,
                               WorkingRoom room)
{
    PlainPngHeader header;
    if (!ReadPlainPngHeader(head.First().data(), head.First().size(), &header))
        return MediaStatus::unreadable;
    const int64_t pictureBytes = int64_t{header.width} * header.height * 4;
    const int64_t fileBytes = static_cast<int64_t>(head.Size());
    if (fileBytes <= 0 || fileBytes > pictureBytes + kMostPlainPngOtherBytes)
        return MediaStatus::unreadable;
    if (room == WorkingRoom::readFreeMemory && pictureBytes * 3 > FreeMem())
        throw std::bad_alloc();
    thread_local std::vector<uint8_t> file;
    file.resize(static_cast<std::size_t>(fileBytes));
    bool taken = device.read(reinterpret_cast<char*>(file.data()), fileBytes) == fileBytes &&
                 DecodePlainPng(file.data(), file.size(),
                                [&]() -> GWorldWrapper& { return target.ImageFor(header.width, header.height); });
    if (file.capacity() > kKeptPlainPngFileBytes)
        std::vector<uint8_t>().swap(file);
    if (!taken) {
        if (!device.seek(0))
            return MediaStatus::cannotOpen;
        return MediaStatus::unreadable;
    }
    *frame = MakeRect(0, 0, header.height, header.width);
    return MediaStatus::ok;
}

MediaStatus DecodeOwnPng(PictureFile& file, PictureTarget& target, Rect* frame)
{
    const MediaStatus status = DecodePlainPngFile(file.head, file.device, target, frame, file.room);
    // The file could not be read again from its start: no other decoder can.
    file.refused = status == MediaStatus::cannotOpen;
    return status;
}

// The program's own readers without Qt ---------------------------------------

// A file such a reader took and found at fault is no other decoder's either.
MediaStatus FromOwnReader(PictureReadStatus status, PictureFile& file)
{
    switch (status) {
    case PictureReadStatus::ok:
        return MediaStatus::ok;
    case PictureReadStatus::notTaken:
        return MediaStatus::unreadable;
    case PictureReadStatus::badSize:
        file.refused = true;
        return MediaStatus::badSize;
    case PictureReadStatus::damaged:
        file.refused = true;
        return MediaStatus::damaged;
    default:
        file.refused = true;
        return MediaStatus::cannotOpen;
    }
}

// PSD ----------------------------------------------------------------------

MediaStatus ProbePsd(PictureFile& file, Rect* frame)
{
    int width = 0, height = 0;
    const MediaStatus status = FromOwnReader(ProbePsdPicture(file.head.Bytes(), &width, &height), file);
    if (status == MediaStatus::ok)
        *frame = MakeRect(0, 0, height, width);
    return status;
}

MediaStatus DecodePsd(PictureFile& file, PictureTarget& target, Rect* frame)
{
    int width = 0, height = 0;
    const MediaStatus status = FromOwnReader(DecodePsdPicture(file.head.Bytes(),
                                                              [&](int w, int h) -> GWorldWrapper& {
                                                                  width = w;
                                                                  height = h;
                                                                  return target.ImageFor(w, h);
                                                              }),
                                             file);
    if (status == MediaStatus::ok)
        *frame = MakeRect(0, 0, height, width);
    return status;
}

// MacPaint -----------------------------------------------------------------

// Known by the name alone: tried after every decoder that knows its files by
// their content.
bool NamedMacPaint(const PictureFile& file)
{
    return FormatOfName(file.path.filename().string()) == FormatId::macPaint;
}

MediaStatus ProbeMacPaint(PictureFile& file, Rect* frame)
{
    if (!NamedMacPaint(file))
        return MediaStatus::unreadable;
    const MediaStatus status = FromOwnReader(ProbeMacPaintPicture(file.head.Bytes()), file);
    if (status == MediaStatus::ok)
        *frame = MakeRect(0, 0, kMacPaintHeight, kMacPaintWidth);
    return status;
}

MediaStatus DecodeMacPaint(PictureFile& file, PictureTarget& target, Rect* frame)
{
    if (!NamedMacPaint(file))
        return MediaStatus::unreadable;
    const MediaStatus status = FromOwnReader(
        DecodeMacPaintPicture(file.head.Bytes(), [&](int w, int h) -> GWorldWrapper& { return target.ImageFor(w, h); }),
        file);
    if (status == MediaStatus::ok)
        *frame = MakeRect(0, 0, kMacPaintHeight, kMacPaintWidth);
    return status;
}

// Qt -----------------------------------------------------------------------

MediaStatus ProbeQt(PictureFile& file, Rect* frame)
{
    if (!file.device.seek(0))
        return MediaStatus::cannotOpen;
    return ProbeWithQt(file.head, file.device, frame, &file.refused);
}

MediaStatus DecodeQt(PictureFile& file, PictureTarget& target, Rect* frame)
{
    return DecodeWithQt(file.head, file.device, target, frame, &file.refused, file.room);
}

// FFmpeg -------------------------------------------------------------------

MediaStatus ProbeFfmpeg(PictureFile& file, Rect* frame)
{
    return ProbeFfmpegStill(file.head, file.path, frame);
}

MediaStatus DecodeFfmpeg(PictureFile& file, PictureTarget& target, Rect* frame)
{
    return DecodeFfmpegStill(file.head, file.path, target, frame);
}

// The table ----------------------------------------------------------------

// The decoders in the order they are tried (PictureDecoder.h). A probe may
// be missing: the decoder's file is then sized by the next one.
struct PictureDecoderEntry {
    MediaStatus (*probe)(PictureFile&, Rect*);
    MediaStatus (*decode)(PictureFile&, PictureTarget&, Rect*);
};

constexpr PictureDecoderEntry kDecoders[] = {
    {ProbeOwnPict, DecodeOwnPict},   // the program's own PICT files
    {nullptr, DecodeOwnPng},         // plain PNGs
    {ProbePsd, DecodePsd},           // PSD, grey and RGB
    {ProbeQt, DecodeQt},             // PNG, JPEG, GIF, BMP, TIFF, Targa, WebP
    {ProbeFfmpeg, DecodeFfmpeg},     // SGI, PICT of other programs, Targa by name, other PSD
    {ProbeMacPaint, DecodeMacPaint}, // MacPaint, by name
};

// The first failure that says more than "nobody takes it" is the one reported.
void Remember(MediaStatus status, MediaStatus& failure)
{
    if (failure == MediaStatus::unreadable && status != MediaStatus::ok)
        failure = status;
}

// Opens file once, as a regular file (opening a pipe could wait for a
// writer), and tries each decoder's step on it until one takes it. The
// descriptor is closed here rather than by Qt, so that tools watching
// descriptors see it opened and closed by the same code.
template <typename Step>
MediaStatus WalkDecoders(const std::filesystem::path& path, WorkingRoom room, Rect* frame, Step step)
{
    const FileDescriptor fd(OpenRegularFileForReading(path.c_str()));
    if (fd.Get() < 0)
        return MediaStatus::cannotOpen;
    QFile device;
    if (!device.open(fd.Get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return MediaStatus::cannotOpen;
    const PictureHead head(fd.Get());
    PictureFile file{path, head, device, room};
    MediaStatus failure = MediaStatus::unreadable;
    for (const PictureDecoderEntry& decoder : kDecoders) {
        Rect found;
        const std::optional<MediaStatus> status = step(decoder, file, &found);
        if (!status)
            continue;
        if (*status == MediaStatus::ok) {
            if (frame)
                *frame = found;
            return *status;
        }
        if (file.refused)
            return *status;
        Remember(*status, failure);
    }
    return failure;
}

MediaStatus Decode(const std::filesystem::path& path, PictureTarget& target, Rect* frame, WorkingRoom room)
{
    return WalkDecoders(
        path, room, frame,
        [&target](const PictureDecoderEntry& decoder, PictureFile& file, Rect* found) -> std::optional<MediaStatus> {
            return decoder.decode(file, target, found);
        });
}

} // namespace

MediaStatus ProbePicture(const std::filesystem::path& path, Rect* frame)
{
    return WalkDecoders(
        path, WorkingRoom::readFreeMemory, frame,
        [](const PictureDecoderEntry& decoder, PictureFile& file, Rect* found) -> std::optional<MediaStatus> {
            if (!decoder.probe)
                return std::nullopt;
            return decoder.probe(file, found);
        });
}

MediaStatus DecodePicture(const std::filesystem::path& file, std::unique_ptr<GWorldWrapper>* image, Rect* frame)
{
    PictureTarget target(nullptr);
    const MediaStatus status = Decode(file, target, frame, WorkingRoom::readFreeMemory);
    if (status == MediaStatus::ok)
        target.Finish(image);
    return status;
}

MediaStatus DecodePictureInto(const std::filesystem::path& file, GWorldWrapper& image, Rect* frame, WorkingRoom room)
{
    PictureTarget target(&image);
    const MediaStatus status = Decode(file, target, frame, room);
    if (status == MediaStatus::ok)
        target.Finish(nullptr);
    return status;
}

MediaStatus DecodePictureOnto(const std::filesystem::path& file, Rect bounds, std::unique_ptr<GWorldWrapper>* image,
                              Rect* frame, WorkingRoom room)
{
    PictureTarget target(bounds);
    const MediaStatus status = Decode(file, target, frame, room);
    if (status == MediaStatus::ok)
        target.Finish(image);
    return status;
}
