// platform/core/JpegPicture.cpp: see JpegPicture.h.
#include "platform/core/JpegPicture.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "platform/core/FileContent.h"
#include "platform/core/GWorldWrapper.h"

namespace {

// libjpeg's error manager, extended: a fatal error jumps back to the decode,
// and the warnings that say the data ended early are remembered.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf failed;
    bool endedEarly = false;
};

[[noreturn]] void OnError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->failed, 1);
}

// Warnings (level -1) and trace messages: nothing is printed.
void OnMessage(j_common_ptr info, int level)
{
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    if (level < 0) {
        ++errors->base.num_warnings;
        if (errors->base.msg_code == JWRN_JPEG_EOF || errors->base.msg_code == JWRN_HIT_MARKER)
            errors->endedEarly = true;
    }
}

// The rows libjpeg writes for a picture of components samples a pixel, into
// the program's pixels.
void WidenRow(const JSAMPLE* in, int components, uint8_t* out, int width)
{
    if (components == 1) {
        for (int x = 0; x < width; ++x, out += 4) {
            out[0] = 0xFF;
            out[1] = out[2] = out[3] = in[x];
        }
        return;
    }
    for (int x = 0; x < width; ++x, in += 4, out += 4) {
        const int k = in[3];
        out[0] = 0xFF;
        out[1] = static_cast<uint8_t>(k * in[0] / 255);
        out[2] = static_cast<uint8_t>(k * in[1] / 255);
        out[3] = static_cast<uint8_t>(k * in[2] / 255);
    }
}

// The file read through its descriptor a block at a time, as libjpeg asks
// for more: a picture followed by much else is read only to its end.
struct FileSource {
    jpeg_source_mgr base;
    const FileContent* file;
    std::uint64_t next = 0; // the offset of the next block
    JOCTET block[64 << 10];
};

void StartSource(j_decompress_ptr)
{
}

boolean FillSource(j_decompress_ptr info)
{
    static const JOCTET kEnd[2] = {0xFF, JPEG_EOI};
    auto* source = reinterpret_cast<FileSource*>(info->src);
    const std::size_t got = source->file->ReadInto(source->next, source->block, sizeof source->block);
    source->next += got;
    if (got == 0) {
        // As libjpeg's own sources do: a warning, and an end marker made up.
        WARNMS(info, JWRN_JPEG_EOF);
        source->base.next_input_byte = kEnd;
        source->base.bytes_in_buffer = 2;
        return TRUE;
    }
    source->base.next_input_byte = source->block;
    source->base.bytes_in_buffer = got;
    return TRUE;
}

void SkipSource(j_decompress_ptr info, long count)
{
    auto* source = reinterpret_cast<FileSource*>(info->src);
    if (count <= 0)
        return;
    const auto skip = static_cast<std::size_t>(count);
    if (skip <= source->base.bytes_in_buffer) {
        source->base.next_input_byte += skip;
        source->base.bytes_in_buffer -= skip;
        return;
    }
    source->next += skip - source->base.bytes_in_buffer;
    source->base.bytes_in_buffer = 0;
}

void EndSource(j_decompress_ptr)
{
}

struct Decompressor {
    jpeg_decompress_struct info{};
    ErrorManager errors;
    FileSource source{};
    bool made = false;
    ~Decompressor()
    {
        if (made)
            jpeg_destroy_decompress(&info);
    }
};

// The decode proper, between libjpeg's jump point and its calls: nothing
// here owns anything a jump would skip.
JpegStatus Run(Decompressor& d, const std::function<GWorldWrapper&(int, int)>& imageFor, std::vector<JSAMPLE>& row)
{
    jpeg_decompress_struct& info = d.info;
    info.src = &d.source.base;
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK)
        return JpegStatus::unreadable;
    int components = 0;
    switch (info.num_components) {
    case 1:
        info.out_color_space = JCS_GRAYSCALE;
        components = 1;
        break;
    case 3:
        info.out_color_space = JCS_EXT_ARGB; // straight into the program's pixels
        break;
    case 4:
        info.out_color_space = JCS_CMYK;
        components = 4;
        break;
    default:
        return JpegStatus::unreadable;
    }
    if (!jpeg_start_decompress(&info))
        return JpegStatus::damaged;
    if (d.errors.endedEarly)
        return JpegStatus::endedEarly;
    const int width = static_cast<int>(info.output_width), height = static_cast<int>(info.output_height);
    GWorldWrapper& image = imageFor(width, height);
    if (image.Width() != width || image.Height() != height)
        return JpegStatus::damaged;
    if (components != 0)
        row.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(components));
    while (info.output_scanline < info.output_height) {
        const int y = static_cast<int>(info.output_scanline);
        JSAMPROW out = components == 0 ? image.PixelRow(y) : row.data();
        if (jpeg_read_scanlines(&info, &out, 1) != 1)
            return d.errors.endedEarly ? JpegStatus::endedEarly : JpegStatus::damaged;
        if (components != 0)
            WidenRow(row.data(), components, image.PixelRow(y), width);
    }
    jpeg_finish_decompress(&info);
    return d.errors.endedEarly ? JpegStatus::endedEarly : JpegStatus::ok;
}

} // namespace

JpegStatus DecodeJpeg(const FileContent& file, const std::function<GWorldWrapper&(int width, int height)>& imageFor)
{
    uint8_t start[2];
    if (!file.ReadExactly(0, start, sizeof start) || start[0] != 0xFF || start[1] != 0xD8)
        return JpegStatus::unreadable;
    thread_local std::vector<JSAMPLE> row;
    const auto d = std::make_unique<Decompressor>(); // its block is large for a stack
    d->source.file = &file;
    d->source.base.init_source = StartSource;
    d->source.base.fill_input_buffer = FillSource;
    d->source.base.skip_input_data = SkipSource;
    d->source.base.resync_to_restart = jpeg_resync_to_restart;
    d->source.base.term_source = EndSource;
    d->info.err = jpeg_std_error(&d->errors.base);
    d->errors.base.error_exit = OnError;
    d->errors.base.emit_message = OnMessage;
    if (setjmp(d->errors.failed))
        return JpegStatus::damaged;
    jpeg_create_decompress(&d->info);
    d->made = true;
    return Run(*d, imageFor, row);
}
