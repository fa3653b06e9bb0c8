// kxhost correct as a user runs it, on whole files: peak resident memory and
// time of `correct --dark dark.tif --type f32 --stack` on stacks of 2048 x 2048
// u16 camera frames, by default and on one thread, beside the I/O limit of
// the same job measured in the same round: reading the input with plain
// read() and writing a file of the result's size with plain write().
//
//   build/release/bin/kxhost_job_bench [--rounds 3] [--dir /tmp/kxhost-job-bench] [--lengths 60,120,480]
//                                      [--keep] [-- extra kxhost correct options]
//
// Each round runs, for every length, the I/O limit, the default and
// --threads 1 (the two taking turns at going first from round to round),
// and the I/O limit again one after the other, so that page-cache
// write-back from one measurement lands on its neighbours alike rather than
// on one of them; the jobs are set against the faster plain figure.
// The inputs are made once (and kept with --keep); each result is removed
// right after its run. The load average is printed with every round: the
// figures of a round on a busy machine are not those of a quiet one.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "image_files.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr uint32_t kSide = 2048;

struct Measurement {
    double seconds = 0;
    double peakMiB = 0;   // 0 for the plain I/O, which holds one buffer
    std::string threads;  // as kxhost reports them
};

std::string loadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five;
    file >> one >> five;
    return one + " " + five;
}

// A camera frame: 12-bit samples with noise, different for every frame so
// that nothing can be shared between pages.
kxhost::Image cameraFrame(std::mt19937& random, uint32_t base)
{
    kxhost::Image frame = kxhost::Image::blank(kSide, kSide, KXD_U16);
    std::uniform_int_distribution<int> noise(0, 63);
    uint16_t* samples = frame.elements<uint16_t>();
    for (std::size_t i = 0; i < frame.elementCount(); ++i)
        samples[i] = static_cast<uint16_t>(200 + (i * 7 + base) % 3800 + noise(random));
    return frame;
}

void makeStack(const fs::path& path, std::size_t frames)
{
    if (fs::exists(path) && kxhost::readImageShape(path.string()).frames == frames) return;
    std::printf("making %s (%zu frames)\n", path.c_str(), frames);
    std::fflush(stdout);
    std::mt19937 random(static_cast<unsigned>(frames));
    const kxhost::Image frame = cameraFrame(random, 0);
    const auto stack = kxhost::openSeriesWriter(path.string(), {KXD_U16, kSide, kSide, frames, true, {}});
    for (std::size_t k = 0; k < frames; ++k) {
        // A new frame every few pages is enough to keep the pages apart; making each costs more than writing it.
        stack->append(k % 8 == 0 ? cameraFrame(random, static_cast<uint32_t>(k)) : frame);
    }
    stack->commit();
}

// kxhost with arguments, its report kept in report; peak RSS from the kernel's count for the child.
Measurement runKxhost(const std::vector<std::string>& arguments, const fs::path& report)
{
    std::vector<char*> argv;
    std::string program = KXHOST_PATH;
    argv.push_back(program.data());
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        const int out = open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    Measurement result;
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "kxhost failed (status %d)\n", status);
        std::exit(1);
    }
    std::ifstream text(report);
    const std::string printed((std::istreambuf_iterator<char>(text)), std::istreambuf_iterator<char>());
    const std::size_t on = printed.rfind(" on ");
    const std::size_t end = printed.find(" thread", on);
    if (on != std::string::npos && end != std::string::npos) result.threads = printed.substr(on + 4, end - on - 4);
    return result;
}

// Reading the input and writing as many bytes as the result holds, with plain
// read() and write() of 256 KiB blocks (they stay in the cache; 4 MiB ones ran slower here): what the
// job cannot beat.
Measurement plainInputOutput(const fs::path& input, const fs::path& output, uint64_t outputBytes)
{
    std::vector<char> block(std::size_t{256} << 10, 1);
    const auto start = Clock::now();
    const int in = open(input.c_str(), O_RDONLY);
    while (read(in, block.data(), block.size()) > 0) {}
    close(in);
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (uint64_t left = outputBytes; left > 0;) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<uint64_t>(left, block.size()));
        if (write(out, block.data(), chunk) != static_cast<ssize_t>(chunk)) {
            std::perror("write");
            std::exit(1);
        }
        left -= chunk;
    }
    close(out);
    Measurement result;
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    fs::remove(output);
    return result;
}

std::vector<std::size_t> lengthsFrom(const std::string& text)
{
    std::vector<std::size_t> lengths;
    std::size_t at = 0;
    while (at < text.size()) {
        lengths.push_back(std::stoul(text.substr(at)));
        const std::size_t comma = text.find(',', at);
        at = comma == std::string::npos ? text.size() : comma + 1;
    }
    return lengths;
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 3;
    fs::path directory = fs::temp_directory_path() / "kxhost-job-bench";
    std::vector<std::size_t> lengths = {60, 120, 480};
    bool keep = false;
    std::vector<std::string> extra;
    for (int k = 1; k < argc; ++k) {
        const std::string option = argv[k];
        if (option == "--rounds" && k + 1 < argc) {
            rounds = std::atoi(argv[++k]);
        } else if (option == "--dir" && k + 1 < argc) {
            directory = argv[++k];
        } else if (option == "--lengths" && k + 1 < argc) {
            lengths = lengthsFrom(argv[++k]);
        } else if (option == "--keep") {
            keep = true;
        } else if (option == "--") {
            extra.assign(argv + k + 1, argv + argc);
            break;
        } else {
            std::fprintf(stderr, "usage: %s [--rounds N] [--dir DIR] [--lengths 60,120,480] [--keep] [-- options]\n",
                         argv[0]);
            return 2;
        }
    }
    fs::create_directories(directory);
    const fs::path dark = directory / "dark.tif";
    {
        std::mt19937 random(7);
        kxhost::Image frame = cameraFrame(random, 0);
        for (std::size_t i = 0; i < frame.elementCount(); ++i)
            frame.elements<uint16_t>()[i] = static_cast<uint16_t>(180 + i % 50);
        kxhost::writeImage(dark.string(), frame);
    }
    for (std::size_t length : lengths) makeStack(directory / ("stack" + std::to_string(length) + ".tif"), length);

    // Each round: the plain I/O, the default, one thread, the plain I/O again. The job is set against
    // the faster of the two plain figures around it.
    std::printf("%-6s %-7s %-12s %8s %9s %8s %8s\n", "round", "frames", "run", "seconds", "peak MiB", "threads",
                "x I/O");
    for (int round = 1; round <= rounds; ++round) {
        std::printf("round %d, load average %s\n", round, loadAverage().c_str());
        for (std::size_t length : lengths) {
            const fs::path input = directory / ("stack" + std::to_string(length) + ".tif");
            const fs::path output = directory / "result.tif";
            const uint64_t resultBytes = uint64_t{length} * kSide * kSide * 4;
            const Measurement before = plainInputOutput(input, output, resultBytes);
            std::vector<std::pair<const char*, Measurement>> jobs;
            // The two jobs take turns at going first, so that what the one before leaves behind (page-cache
            // write-back of a file just removed) falls on each of them alike over the rounds.
            const bool defaultFirst = round % 2 == 1;
            for (const char* threads :
                 defaultFirst ? std::vector<const char*>{"", "1"} : std::vector<const char*>{"1", ""}) {
                std::vector<std::string> arguments = {"correct", input.string(), "--dark", dark.string(),  "--type",
                                                      "f32",     "--stack",      "-o",     output.string()};
                if (*threads != '\0') arguments.insert(arguments.end(), {"--threads", threads});
                arguments.insert(arguments.end(), extra.begin(), extra.end());
                jobs.emplace_back(*threads != '\0' ? "--threads 1" : "default",
                                  runKxhost(arguments, directory / "report.txt"));
                fs::remove(output);
            }
            const Measurement after = plainInputOutput(input, output, resultBytes);
            const double limit = std::min(before.seconds, after.seconds);
            std::printf("%-6d %-7zu %-12s %8.2f %9s %8s %8s\n", round, length, "plain I/O", before.seconds, "-", "-",
                        "-");
            if (!defaultFirst) std::swap(jobs[0], jobs[1]);  // printed in the same order every round
            for (const auto& [name, job] : jobs)
                std::printf("%-6d %-7zu %-12s %8.2f %9.0f %8s %8.2f\n", round, length, name, job.seconds, job.peakMiB,
                            job.threads.c_str(), job.seconds / limit);
            std::printf("%-6d %-7zu %-12s %8.2f %9s %8s %8s\n", round, length, "plain I/O", after.seconds, "-", "-",
                        "-");
            std::fflush(stdout);
        }
    }
    if (!keep) fs::remove_all(directory);
    return 0;
}
