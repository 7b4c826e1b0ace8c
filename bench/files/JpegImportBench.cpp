// bench/files/JpegImportBench.cpp: 1080p JPEG files handed to the program
// (the picture import job, 1 and 8 threads) against Qt's JPEG reader alone
// decoding the same files on as many plain threads, every picture kept until
// the pass ends as the import keeps every clip (the faster of a pass before
// the imports and one after, against the faster of two imports); and the
// probe of each file (one thread) against reading the file whole once.
//
// Prints:
//   jpeg_import frames=<n> threads=<t> fps=<x> jpeg_decode_kept_fps=<y> ratio=<x/y>
//   jpeg_probe frames=<n> ms_per_file=<x> file_read_ms_per_file=<y> ratio=<y/x>
//
// Usage: bench_jpeg_import [frames]   (default 200)
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <QImage>
#include <QImageReader>
#include <QString>

#include "bench/support/BenchSession.h"
#include "engine/FrameList.h"
#include "platform/core/GWorldWrapper.h"
#include "platform/qt/PictureDecoder.h"
#include "shell/MainWindowSet.h"
#include "shell/ShellSettings.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kDefaultFrames = 200;
constexpr int kThreadCounts[] = {1, 8};

// Writes one JPEG per entry on 8 threads at quality 90. It fills each entry's path in place, and
// later steps open the files by these paths. Each picture is drawn with its entry's shift and its
// index. Failures are counted atomically, and one failed save makes the result false.
bool WriteJpegs(const std::filesystem::path& folder, std::vector<PlanetPicture>& files)
{
    std::atomic<int> failures{0};
    ParallelFor(static_cast<int>(files.size()), 8, [&](int i) {
        PlanetPicture& f = files[static_cast<std::size_t>(i)];
        f.path = folder / ("frame-" + std::to_string(i) + ".jpg");
        GWorldWrapper image(32, MakeRect(0, 0, kHeight, kWidth), -1);
        DrawPlanetFrame(image, f.shift, 0.0, static_cast<uint32_t>(i));
        if (!ToRgbQImage(image).save(QString::fromStdString(f.path.string()), "jpeg", 90))
            ++failures;
    });
    return failures == 0;
}

// The vector is sized before the workers start, so each task writes only its own slot. Every
// decoded picture stays alive until the function returns, so memory grows the way it does during
// the import. Only the parallel decodes are timed. Files that fail to decode are reported, but
// they still count in the rate.
double QtDecodeKeptFramesPerSecond(const std::vector<PlanetPicture>& files, int threads)
{
    std::vector<QImage> pictures(files.size());
    std::atomic<int> failures{0};
    const auto start = BenchClock::now();
    ParallelFor(static_cast<int>(files.size()), threads, [&](int i) {
        QImageReader reader(QString::fromStdString(files[static_cast<std::size_t>(i)].path.string()));
        pictures[static_cast<std::size_t>(i)] = reader.read();
        if (pictures[static_cast<std::size_t>(i)].isNull())
            ++failures;
    });
    const double seconds = SecondsBetween(start, BenchClock::now());
    if (failures > 0)
        std::fprintf(stderr, "jpeg_import: Qt's reader could not decode %d files\n", failures.load());
    // For example, 200 files decoded in 0.5 s give 400 frames per second; a zero duration gives 0.
    return seconds > 0.0 ? files.size() / seconds : 0.0;
}

// Milliseconds a file, one thread, the faster of two passes.
double ProbeMs(const std::vector<PlanetPicture>& files)
{
    // A file that fails to probe is reported, but its time still counts. For example, a best pass
    // of 0.04 s over 200 files gives 0.2 ms per file.
    double best = 1e30;
    for (int pass = 0; pass < 2; ++pass) {
        const auto start = BenchClock::now();
        for (const PlanetPicture& f : files) {
            Rect frame;
            if (ProbePicture(f.path, &frame) != MediaStatus::ok)
                std::fprintf(stderr, "jpeg_import: %s does not probe\n", f.path.c_str());
        }
        best = std::min(best, SecondsBetween(start, BenchClock::now()));
    }
    return best * 1000.0 / static_cast<double>(files.size());
}

// Reads each file whole into memory on one thread and keeps the faster of two passes. The byte
// total in sink keeps the reads from being discarded, and a total of zero is reported as empty
// files.
double FileReadMs(const std::vector<PlanetPicture>& files)
{
    double best = 1e30;
    std::size_t sink = 0;
    for (int pass = 0; pass < 2; ++pass) {
        const auto start = BenchClock::now();
        for (const PlanetPicture& f : files) {
            std::ifstream in(f.path, std::ios::binary);
            const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            sink += bytes.size();
        }
        best = std::min(best, SecondsBetween(start, BenchClock::now()));
    }
    if (sink == 0)
        std::fprintf(stderr, "jpeg_import: the files are empty\n");
    return best * 1000.0 / static_cast<double>(files.size());
}

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::atoi(argv[1]) : kDefaultFrames;
    if (frames < 2 || frames > 65535) {
        std::fprintf(stderr, "usage: bench_jpeg_import [frames]   (2 to 65535, default %d)\n", kDefaultFrames);
        return 2;
    }
    BenchSession session("jpeg_import");
    if (!session.Ok())
        return 1;
    std::vector<PlanetPicture> files(static_cast<std::size_t>(frames));
    // The fixed seed makes the planet shifts, and so the files, the same from run to run.
    std::mt19937 random(4321);
    std::uniform_int_distribution<int> shift(-8, 8);
    for (PlanetPicture& f : files)
        f.shift = MakePoint(shift(random), shift(random));
    if (!WriteJpegs(session.Scratch(), files)) {
        std::fprintf(stderr, "jpeg_import: could not write the frames\n");
        return 1;
    }
    int status = 0;
    for (int threads : kThreadCounts) {
        // Closing first means no clips from the previous thread count's import remain.
        CloseMainWindow();
        gNumThreads = threads;
        // One Qt pass runs before the imports and one after, and the faster of the two is kept, so
        // drift in the machine's state weighs on the reference as well as the import.
        double referenceFps = QtDecodeKeptFramesPerSecond(files, threads);
        double importSeconds = 1e30;
        for (int pass = 0; pass < 2; ++pass) {
            CloseMainWindow();
            const auto start = BenchClock::now();
            const bool opened = OpenPictures(session, files);
            // A failed or noisy import sets the exit status, but its time still enters the
            // minimum.
            if (!session.Quiet("the import") || !opened) {
                std::fprintf(stderr, "jpeg_import: the import made %d clips of %d\n", FrameCount(), frames);
                status = 1;
            }
            importSeconds = std::min(importSeconds, SecondsBetween(start, BenchClock::now()));
        }
        referenceFps = std::max(referenceFps, QtDecodeKeptFramesPerSecond(files, threads));
        // For example, 200 frames imported in a best time of 2.5 s give 80 fps.
        const double fps = frames / importSeconds;
        std::printf("jpeg_import frames=%d threads=%d fps=%.1f jpeg_decode_kept_fps=%.1f ratio=%.3f\n", frames, threads,
                    fps, referenceFps, referenceFps > 0.0 ? fps / referenceFps : 0.0);
        std::fflush(stdout);
    }
    CloseMainWindow();
    // With probes at 0.2 ms and plain reads at 0.05 ms per file, the printed ratio is 0.25.
    const double probe = ProbeMs(files), read = FileReadMs(files);
    std::printf("jpeg_probe frames=%d ms_per_file=%.4f file_read_ms_per_file=%.4f ratio=%.3f\n", frames, probe, read,
                probe > 0.0 ? read / probe : 0.0);
    return status;
}
