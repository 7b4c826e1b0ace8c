// bench/files/FITSBench.cpp: opening a 4000 × 3000 FITS file through the
// program's reader (ReadFITSImage: the file read by its descriptor, the first
// plane converted to int32 with the undefined pixels zeroed) against CFITSIO
// doing the same by the file's name in the same run (fits_open_diskfile, the
// last value read first, then the plane with its undefined flags), for a
// float64 and a 16-bit file, both in the page cache.
//
// Prints one line per file after Google Benchmark's own table:
//   fits <case> ms=<median> vs_cfitsio=<ratio> peak_mb=<max> peak_vs_cfitsio=<ratio>
// peak_mb is the largest rise of the resident set's peak (VmHWM) over the
// resident set at the start of a read, the memory one open takes.
//
// Usage: bench_fits [large]   (large: a 16384 × 16384 16-bit file, 512 MB, instead)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fitsio.h>
#include <unistd.h>

#include "files/FITSFile.h"
#include "platform/core/ResidentSet.h"

namespace {

int sWidth = 4000;
int sHeight = 3000;
int sRepetitions = 5;
LONGLONG sPixels = static_cast<LONGLONG>(sWidth) * sHeight;

struct Run {
    std::vector<double> ms;
    int64_t peak = 0;
};
std::map<std::string, Run> sRuns; // by case and reader

std::string PathOf(int bitpix)
{
    return (std::filesystem::temp_directory_path() /
            ("velmora-fitsbench-" + std::to_string(getpid()) + "-" + std::to_string(bitpix) + ".fits"))
        .string();
}

// A plane of varied values, written by CFITSIO as BITPIX -64 or 16 a row at
// a time.
bool WriteFile(int bitpix)
{
    int status = 0;
    fitsfile* file = nullptr;
    const std::string path = PathOf(bitpix);
    fits_create_diskfile(&file, path.c_str(), &status);
    long axes[2] = {sWidth, sHeight};
    ffcrim(file, bitpix == 16 ? SHORT_IMG : DOUBLE_IMG, 2, axes, &status);
    std::vector<double> row(static_cast<std::size_t>(sWidth));
    for (LONGLONG first = 0; first < sPixels && status == 0; first += sWidth) {
        for (std::size_t x = 0; x < row.size(); ++x)
            row[x] = static_cast<double>((static_cast<std::size_t>(first) + x) * 7919 % 60001) -
                     (bitpix == 16 ? 30000.0 : 0.25);
        ffppr(file, TDOUBLE, first + 1, sWidth, row.data(), &status);
    }
    ffclos(file, &status);
    return status == 0;
}

// What the reader did by the file's name before it read by descriptor.
bool ReadByName(const std::string& path, std::vector<int32_t>& pixels)
{
    int status = 0;
    fitsfile* file = nullptr;
    fits_open_diskfile(&file, path.c_str(), READONLY, &status);
    int nullValue = 0, anyNull = 0, last = 0;
    ffgpv(file, TINT, sPixels, 1, &nullValue, &last, &anyNull, &status);
    std::vector<int32_t> values(static_cast<std::size_t>(sPixels));
    std::vector<char> undefined(static_cast<std::size_t>(sPixels));
    ffgpf(file, TINT, 1, sPixels, values.data(), undefined.data(), &anyNull, &status);
    ffclos(file, &status);
    for (std::size_t i = 0; anyNull && i < values.size(); ++i)
        if (undefined[i])
            values[i] = 0;
    pixels = std::move(values);
    return status == 0;
}

bool ReadByProgram(const std::string& path, std::vector<int32_t>& pixels)
{
    FITSImage image;
    if (ReadFITSImage(path, image) != FITSReadResult::ok)
        return false;
    pixels = std::move(image.pixels);
    return true;
}

void Open(benchmark::State& state, const std::string& name, int bitpix,
          bool (*read)(const std::string&, std::vector<int32_t>&))
{
    const std::string path = PathOf(bitpix);
    Run& run = sRuns[name];
    for (auto _ : state) {
        std::vector<int32_t> pixels;
        (void)ResetPeakResidentSet();
        const int64_t before = ProcessStatusBytes("VmRSS");
        const auto start = std::chrono::steady_clock::now();
        if (!read(path, pixels))
            state.SkipWithError("FITS read failed");
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        run.peak = std::max(run.peak, ProcessStatusBytes("VmHWM") - before);
        benchmark::DoNotOptimize(pixels.data());
        run.ms.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    struct Case {
        const char* name;
        int bitpix;
    };
    std::vector<Case> cases = {{"float64", -64}, {"int16", 16}};
    if (argc > 1 && std::string(argv[1]) == "large") {
        sWidth = sHeight = 16384;
        sPixels = static_cast<LONGLONG>(sWidth) * sHeight;
        sRepetitions = 2;
        cases = {{"int16", 16}};
        --argc;
        ++argv;
    }
    for (const Case& c : cases) {
        if (!WriteFile(c.bitpix)) {
            std::fprintf(stderr, "fits: cannot write %s\n", PathOf(c.bitpix).c_str());
            return 1;
        }
        std::vector<int32_t> warm;
        (void)ReadByName(PathOf(c.bitpix), warm); // into the page cache
        const std::string name = c.name;
        const int bitpix = c.bitpix;
        // The two readers take turns, so a change in the machine's load
        // weighs on both.
        for (int r = 0; r < sRepetitions; ++r) {
            benchmark::RegisterBenchmark(
                ("cfitsio_by_name_" + name).c_str(),
                [name, bitpix](benchmark::State& s) { Open(s, name + "_cfitsio", bitpix, ReadByName); })
                ->UseManualTime()
                ->Iterations(1);
            benchmark::RegisterBenchmark(("read_fits_image_" + name).c_str(),
                                         [name, bitpix](benchmark::State& s) { Open(s, name, bitpix, ReadByProgram); })
                ->UseManualTime()
                ->Iterations(1);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    constexpr double kMiB = 1024.0 * 1024.0;
    for (const Case& c : cases) {
        const Run& ours = sRuns[c.name];
        const Run& reference = sRuns[std::string(c.name) + "_cfitsio"];
        const double ms = Median(ours.ms);
        const double referenceMs = Median(reference.ms);
        std::printf("fits %dx%d %s ms=%.1f vs_cfitsio=%.3f peak_mb=%.1f peak_vs_cfitsio=%.3f\n", sWidth, sHeight,
                    c.name, ms, referenceMs > 0 ? ms / referenceMs : 0.0, static_cast<double>(ours.peak) / kMiB,
                    reference.peak > 0 ? static_cast<double>(ours.peak) / static_cast<double>(reference.peak) : 0.0);
        std::error_code ec;
        std::filesystem::remove(PathOf(c.bitpix), ec);
    }
    return 0;
}
