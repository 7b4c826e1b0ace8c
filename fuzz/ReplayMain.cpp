// fuzz/ReplayMain.cpp: a fuzz target's entry function run on files, without
// libFuzzer. Each file runs in a child process of its own, so that a crash,
// a sanitizer's report or a hang is seen and the next file still runs.
// Usage: <program> FILE...   One line per file on standard output:
//   replay <target> <file> status=<what the target made of it> [size=<W>x<H>]
//       [frames=<count> clips=<count>] ms=<wall time> peak_rss_mb=<child's peak RSS>
// The file is read under its own name (FuzzInput.h); the child hands what
// its target reported back through a pipe.
// The exit status is 1 when any file crashed, failed a sanitizer or ran past
// the time limit, 0 otherwise.
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

constexpr auto kTimeLimit = std::chrono::seconds(10);

// The child: the target's start-up, then the one input, its report written
// to report. Exits through exit() so that the leak check of a sanitizer
// build runs.
[[noreturn]] void RunOne(const char* file, int report, int* argc, char*** argv)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "replay: cannot read %s\n", file);
        std::exit(2);
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SetInputName(std::filesystem::path(file).filename().string());
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(argc, argv);
    // libFuzzer hands over a copy of exactly the input's length, so a read
    // past its end is caught by the address sanitizer.
    auto* data = static_cast<uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    std::copy(bytes.begin(), bytes.end(), data);
    LLVMFuzzerTestOneInput(data, bytes.size());
    std::free(data);
    const std::string& result = ReportedResult();
    if (::write(report, result.data(), result.size()) != static_cast<ssize_t>(result.size()))
        std::perror("replay: report");
    ::close(report);
    std::exit(0);
}

// Runs file in a child; true when it ended normally with status 0.
bool Replay(const char* file, int* argc, char*** argv)
{
    std::fflush(stdout);
    std::fflush(stderr);
    int report[2];
    if (::pipe(report) != 0) {
        std::perror("replay: pipe");
        return false;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("replay: fork");
        return false;
    }
    if (pid == 0) {
        ::close(report[0]);
        RunOne(file, report[1], argc, argv);
    }
    ::close(report[1]);

    int status = 0;
    rusage usage{};
    bool hung = false;
    for (;;) {
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR) {
            std::perror("replay: wait");
            return false;
        }
        if (!hung && std::chrono::steady_clock::now() - start > kTimeLimit) {
            hung = true;
            kill(pid, SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // The report is a line's worth, written in one piece before the child
    // ended, so it waits whole in the pipe.
    std::string result;
    char part[512];
    for (ssize_t n; (n = ::read(report[0], part, sizeof part)) > 0;)
        result.append(part, static_cast<std::size_t>(n));
    ::close(report[0]);
    if (result.empty())
        result = hung ? "status=stopped" : "status=none";
    std::printf("replay %s %s %s ms=%lld peak_rss_mb=%ld\n", VELMORA_FUZZ_TARGET, file, result.c_str(),
                static_cast<long long>(ms.count()), (usage.ru_maxrss + 1023) / 1024);
    std::fflush(stdout);
    if (hung) {
        // On a line of its own: the child may have been stopped within one.
        std::fprintf(stderr, "\nreplay: %s %s: still running after %lld s, stopped\n", VELMORA_FUZZ_TARGET, file,
                     static_cast<long long>(kTimeLimit.count()));
        return false;
    }
    if (WIFSIGNALED(status)) {
        std::fprintf(stderr, "replay: %s %s: crashed (signal %d)\n", VELMORA_FUZZ_TARGET, file, WTERMSIG(status));
        return false;
    }
    if (WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "replay: %s %s: failed (exit status %d)\n", VELMORA_FUZZ_TARGET, file,
                     WEXITSTATUS(status));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
        return 2;
    }
    bool allPassed = true;
    for (int i = 1; i < argc; ++i)
        allPassed = Replay(argv[i], &argc, &argv) && allPassed;
    return allPassed ? 0 : 1;
}
