// tests/unit/MediaFixtures.cpp: scratch folders, known pictures and the
// external programs that write test files.
#include "MediaFixtures.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

#include <unistd.h>

// Names the folder from the process id and a per-process atomic counter, so test processes running
// at once, and several objects in one process, get different paths; create_directories throws if
// the folder cannot be made.
ScratchFolder::ScratchFolder()
{
    static std::atomic<int> counter{0};
    mPath = std::filesystem::temp_directory_path() /
            ("velmora-media-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(mPath);
}

ScratchFolder::~ScratchFolder()
{
    std::error_code ignored; // a folder left behind is harmless
    std::filesystem::remove_all(mPath, ignored);
}

Rgb8Picture Pattern8(int width, int height, int seed, bool grey)
{
    // Three bytes per pixel, rows top first; the loop below sets every byte.
    Rgb8Picture p{width, height, std::vector<uint8_t>(static_cast<std::size_t>(width) * height * 3)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* q = &p.rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            q[0] = static_cast<uint8_t>(x * 37 + y * 11 + seed);
            q[1] = static_cast<uint8_t>(x * 5 + y * 53 + 2 * seed + 7);
            q[2] = static_cast<uint8_t>(x * x + y * 3 + 13 * seed);
            // These overrides place exact 0 in green and 255 in blue at scattered pixels; in grey
            // mode they are lost, because green and blue are then copied from red.
            if ((x + y) % 7 == 3)
                q[1] = 0;
            if ((x + 2 * y) % 5 == 1)
                q[2] = 255;
            if (grey)
                q[1] = q[2] = q[0];
        }
    // Forces the first pixel to black and the last to white, so 0 and 255 occur whatever the seed.
    // The last pixel's index is ((height-1)*width + width-1)*3; for 4x3 that is 33.
    if (width >= 2 && height >= 2) {
        for (int c = 0; c < 3; ++c) {
            p.rgb[c] = 0;
            p.rgb[static_cast<std::size_t>(width) * 3 * (height - 1) + 3 * (width - 1) + c] = 255;
        }
    }
    return p;
}

Rgb16Picture Pattern16(int width, int height, int seed, bool grey)
{
    // Pairs either side of 8-bit rounding steps, e.g. 257*3+128 = 899 and 900.
    static const uint16_t kSteps[] = {
        0, 65535, 128, 129, 257 * 3 + 128, 257 * 3 + 129, 257 * 254 + 128, 257 * 254 + 129};
    Rgb16Picture p{width, height, std::vector<uint16_t>(static_cast<std::size_t>(width) * height * 3)};
    std::size_t i = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c, ++i) {
                // The unsigned products wrap modulo 2^32, which is defined behaviour, and the top
                // 16 bits become the sample.
                const uint32_t h = (static_cast<uint32_t>(x) * 7919u + static_cast<uint32_t>(y) * 104729u +
                                    static_cast<uint32_t>(c + seed) * 31337u) *
                                   2654435761u;
                p.rgb[i] = static_cast<uint16_t>(h >> 16);
                // Where x+y+c is a multiple of 4, a step value replaces the sample, picked by
                // (x+3y+c) mod 8; x=1, y=1, c=2 gives entry 6, 257*254+128 = 65406.
                if ((x + y + c) % 4 == 0)
                    p.rgb[i] = kSteps[(x + 3 * y + c) % 8];
            }
    // Grey is applied after all samples exist, overwriting each pixel's green and blue with its
    // red.
    if (grey)
        for (std::size_t k = 0; k < p.rgb.size(); k += 3)
            p.rgb[k + 1] = p.rgb[k + 2] = p.rgb[k];
    return p;
}

Rgb8Picture Smooth8(int width, int height)
{
    Rgb8Picture p{width, height, std::vector<uint8_t>(static_cast<std::size_t>(width) * height * 3)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* q = &p.rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            // The caps keep red at most 190, green at most 200 and blue at most 90+300/4 = 165, so
            // no channel wraps.
            q[0] = static_cast<uint8_t>(40 + std::min(x, 150));
            q[1] = static_cast<uint8_t>(50 + std::min(y, 150));
            q[2] = static_cast<uint8_t>(90 + std::min(x + y, 300) / 4);
        }
    return p;
}

void WriteTga(const std::filesystem::path& file, const Rgb8Picture& picture, bool grey, bool rle, bool topOrigin)
{
    const int channels = grey ? 1 : 3;
    std::vector<uint8_t> bytes(18, 0);
    // Type 2 is uncompressed colour and 3 is grey; adding 8 gives the run-length types 10 and 11.
    bytes[2] = static_cast<uint8_t>((grey ? 3 : 2) + (rle ? 8 : 0));
    // Width and height are two little-endian bytes each; width 300 becomes 0x2C then 0x01.
    bytes[12] = static_cast<uint8_t>(picture.width & 0xFF);
    bytes[13] = static_cast<uint8_t>(picture.width >> 8);
    bytes[14] = static_cast<uint8_t>(picture.height & 0xFF);
    bytes[15] = static_cast<uint8_t>(picture.height >> 8);
    bytes[16] = static_cast<uint8_t>(8 * channels);
    // Bit 0x20 of the descriptor marks rows stored top first; without it readers expect the bottom
    // row first, which the row order below follows.
    bytes[17] = topOrigin ? 0x20 : 0x00;
    for (int row = 0; row < picture.height; ++row) {
        const int y = topOrigin ? row : picture.height - 1 - row;
        // Pixels of this row as stored: blue, green, red (or grey).
        std::vector<std::vector<uint8_t>> pixels;
        for (int x = 0; x < picture.width; ++x) {
            // Grey keeps only red; colour pixels are reordered to blue, green, red.
            if (grey)
                pixels.push_back({picture.At(x, y, 0)});
            else
                pixels.push_back({picture.At(x, y, 2), picture.At(x, y, 1), picture.At(x, y, 0)});
        }
        if (!rle) {
            for (const auto& px : pixels)
                bytes.insert(bytes.end(), px.begin(), px.end());
            continue;
        }
        // Packets never cross a row: runs of equal pixels (up to 128) as run
        // packets, everything else as raw packets of one pixel.
        for (std::size_t x = 0; x < pixels.size();) {
            // Counts the following pixels equal to pixels[x], stopping at the row end or at 128,
            // the most a packet header can hold.
            std::size_t run = 1;
            while (x + run < pixels.size() && run < 128 && pixels[x + run] == pixels[x])
                ++run;
            if (run > 1) {
                // High bit set, count less one in the low seven bits, then one pixel: five equal
                // pixels give 0x84.
                bytes.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
                bytes.insert(bytes.end(), pixels[x].begin(), pixels[x].end());
            } else {
                // Header 0 is a raw packet holding exactly one pixel.
                bytes.push_back(0);
                bytes.insert(bytes.end(), pixels[x].begin(), pixels[x].end());
            }
            x += run;
        }
    }
    WriteBytesFile(file, bytes);
}

void WriteRaw(const std::filesystem::path& file, const Rgb8Picture& picture, bool grey)
{
    std::vector<uint8_t> bytes;
    // Grey writes only the red byte of each pixel; colour writes all three.
    for (std::size_t i = 0; i < picture.rgb.size(); i += 3)
        for (int c = 0; c < (grey ? 1 : 3); ++c)
            bytes.push_back(picture.rgb[i + c]);
    WriteBytesFile(file, bytes);
}

void WriteRaw(const std::filesystem::path& file, const Rgb16Picture& picture, bool grey)
{
    std::vector<uint8_t> bytes;
    for (std::size_t i = 0; i < picture.rgb.size(); i += 3)
        for (int c = 0; c < (grey ? 1 : 3); ++c) {
            // High byte first: 0x1234 becomes 0x12, 0x34.
            bytes.push_back(static_cast<uint8_t>(picture.rgb[i + c] >> 8));
            bytes.push_back(static_cast<uint8_t>(picture.rgb[i + c] & 0xFF));
        }
    WriteBytesFile(file, bytes);
}

std::string Quote(const std::filesystem::path& path)
{
    std::string quoted = "'";
    for (char ch : path.string()) {
        // Single-quotes the path for the shell and turns each embedded quote into '\'' (close,
        // escaped quote, reopen), so a'b becomes 'a'\''b'.
        if (ch == '\'')
            quoted += "'\\''";
        else
            quoted += ch;
    }
    return quoted + "'";
}

bool RunCommand(const std::string& command, std::string* log)
{
    // The process id and counter give each call its own log file, so calls running at once do not
    // mix output.
    static std::atomic<int> counter{0};
    const auto logFile = std::filesystem::temp_directory_path() /
                         ("velmora-media-cmd-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".log");
    // Standard input is /dev/null, so a program reading it gets end of file rather than the
    // terminal; stdout and stderr both go to the log. Any nonzero status counts as failure.
    const int status = std::system((command + " >" + Quote(logFile) + " 2>&1 </dev/null").c_str());
    // The log is read only on failure and only when the caller passed log; the command line is put
    // first.
    if (status != 0 && log) {
        std::ifstream in(logFile);
        std::stringstream text;
        text << in.rdbuf();
        *log = command + "\n" + text.str();
    }
    std::error_code ignored;
    std::filesystem::remove(logFile, ignored);
    return status == 0;
}

std::string ConvertProgram()
{
    // An absolute path, so PATH is not searched; the versioned binary is preferred when present.
    return std::filesystem::exists("/usr/bin/convert-im6.q16") ? "/usr/bin/convert-im6.q16" : "/usr/bin/convert";
}

void WriteTruncatedCopy(const std::filesystem::path& from, const std::filesystem::path& to, std::uintmax_t bytes)
{
    std::ifstream in(from, std::ios::binary);
    std::vector<uint8_t> data(bytes);
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(bytes));
    // gcount gives what was actually read, so a source shorter than bytes is copied whole, not
    // padded.
    data.resize(static_cast<std::size_t>(in.gcount()));
    WriteBytesFile(to, data);
}

void WriteBytesFile(const std::filesystem::path& file, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> SeededBytes(std::size_t count, uint32_t seed)
{
    // mt19937's sequence is fixed by the standard for a seed, so equal count and seed give equal
    // bytes; each byte is the top 8 bits of one draw.
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(count);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(random() >> 24);
    return bytes;
}

bool MakeMovie(const std::filesystem::path& out, const std::vector<Rgb8Picture>& frames,
               const std::string& codecOptions, std::string* log)
{
    // The raw input sits beside out, named out's file name plus ".rgb": clip.mkv gives
    // clip.mkv.rgb.
    const auto raw = out.parent_path() / (out.filename().string() + ".rgb");
    std::vector<uint8_t> bytes;
    for (const Rgb8Picture& frame : frames)
        bytes.insert(bytes.end(), frame.rgb.begin(), frame.rgb.end());
    WriteBytesFile(raw, bytes);
    // Size comes from the first frame, so frames must be non-empty and all that size, or ffmpeg
    // cuts the concatenated bytes at the wrong places.
    const std::string size = std::to_string(frames.front().width) + "x" + std::to_string(frames.front().height);
    const bool made = RunCommand("ffmpeg -v error -y -f rawvideo -pix_fmt rgb24 -s " + size + " -framerate 25 -i " +
                                     Quote(raw) + " " + codecOptions + " " + Quote(out),
                                 log);
    std::error_code ignored;
    std::filesystem::remove(raw, ignored);
    return made;
}

void WriteSer(const std::filesystem::path& file, const std::vector<Rgb8Picture>& frames8,
              const std::vector<Rgb16Picture>& frames16, int depth, bool colour)
{
    // depth picks the vector that supplies count and size; that vector must be non-empty, as
    // front() is read.
    const int count = static_cast<int>(depth == 16 ? frames16.size() : frames8.size());
    const int width = depth == 16 ? frames16.front().width : frames8.front().width;
    const int height = depth == 16 ? frames16.front().height : frames8.front().height;
    const std::string id = "LUCAM-RECORDER";
    std::vector<uint8_t> bytes(id.begin(), id.end());
    auto put32 = [&bytes](int32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    };
    put32(0);                // LuID
    put32(colour ? 100 : 0); // ColorID: RGB or mono
    put32(1);                // LittleEndian
    put32(width);
    put32(height);
    put32(depth);                                   // PixelDepthPerPlane
    put32(count);                                   // FrameCount
    // After the 14-byte id and seven 4-byte fields (42 bytes), 136 zero bytes fill three 40-byte
    // texts and two 8-byte times, making 178.
    bytes.resize(bytes.size() + 3 * 40 + 2 * 8, 0); // observer, instrument, telescope, two times
    for (int k = 0; k < count; ++k)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < (colour ? 3 : 1); ++c) {
                    // Mono frames loop only c = 0 and so carry red; 16-bit samples go low byte
                    // first, matching the little-endian flag above.
                    if (depth == 16) {
                        const uint16_t v = frames16[static_cast<std::size_t>(k)].At(x, y, c);
                        bytes.push_back(static_cast<uint8_t>(v & 0xFF));
                        bytes.push_back(static_cast<uint8_t>(v >> 8));
                    } else {
                        bytes.push_back(frames8[static_cast<std::size_t>(k)].At(x, y, c));
                    }
                }
    WriteBytesFile(file, bytes);
}
