// kxhost correct as a user runs it, on whole files: peak resident memory and
// time of `correct --dark dark.tif --type f32 --stack` on stacks of 2048 x 2048
// u16 camera frames, by default and on one thread, beside the I/O limit of
// the same job measured in the same round: reading the input with plain
// read() and writing a file of the result's size with plain write().
//
//   build/release/bin/kxhost_job_bench [--rounds 3] [--dir /tmp/kxhost-job-bench] [--lengths 60,120,480]
//                                      [--keep] [-- extra kxhost correct options]
//
// Each round runs, for every length, the plain I/O, one job, the plain I/O,
// the other job and the plain I/O again (the default and --threads 1 take
// turns at going first from round to round), and sets each job against the
// faster of the two plain figures beside it. The plain I/O runs two ways
// each time: as plain as it gets, and with the output's blocks set aside
// first as the job's writer does (fallocate), the tighter limit. Every timed run starts from
// the same state: the previous output removed and the file system's dirty
// pages written back (syncfs), so that no run pays for the write-back of
// the one before. Two times are taken of every run alike: until it has
// finished (the job's exit, the plain writer's close), and until its output
// is on disk as well (an fsync of the output after that). The inputs are
// made once (and kept with --keep). The load average is printed with every
// round: the figures of a round on a busy machine are not those of a quiet one.
// After the rounds, a summary per length: the median of the default's rounds
// against the median of --threads 1's, and the medians of the plain I/O limit
// beside each and of each one's ratios to it; single rounds swing with the page cache's
// write-back, the median of several holds still enough to state a target on.
#include <algorithm>
#include <cerrno>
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
    double seconds = 0;   // until the run finished
    double durable = 0;   // until its output was on disk as well
    double peakMiB = 0;   // 0 for the plain I/O, which holds one buffer
    std::string threads;  // as kxhost reports them
};

[[noreturn]] void fail(const char* what, const fs::path& path)
{
    std::fprintf(stderr, "%s %s: %s\n", what, path.c_str(), std::strerror(errno));
    std::exit(1);
}

// The state every timed run starts from: no output of an earlier run, and
// nothing of the scratch file system's left to write back.
void settle(const fs::path& directory, const fs::path& output)
{
    fs::remove(output);
    const int handle = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
    if (handle < 0 || syncfs(handle) != 0) fail("syncfs", directory);
    close(handle);
}

// Until output is on disk: the same step after the job and after the plain I/O.
void writeBack(const fs::path& output)
{
    const int handle = open(output.c_str(), O_RDONLY);
    if (handle < 0 || fsync(handle) != 0) fail("fsync", output);
    close(handle);
}

// run() timed from a settled state to its end and to its output's write-back.
template <class Run>
Measurement timed(const fs::path& directory, const fs::path& output, const Run& run)
{
    settle(directory, output);
    const auto start = Clock::now();
    Measurement result = run();
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    writeBack(output);
    result.durable = std::chrono::duration<double>(Clock::now() - start).count();
    return result;
}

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
// read() and write() of 256 KiB blocks (they stay in the cache; 4 MiB ones ran slower here). Set
// aside, the output's blocks are reserved first, as kxhost's stack writer does: without that ext4
// reserves them page by page, and a plain write of 1 GB took 0.27 s against 0.17 s, one of 7.7 GB
// 2.5 to 19 s against 1.7 to 3.0 s, which the job beat; set aside, it is what the job cannot beat.
Measurement plainInputOutput(const fs::path& input, const fs::path& output, uint64_t outputBytes, bool setAside)
{
    std::vector<char> block(std::size_t{256} << 10, 1);
    const int in = open(input.c_str(), O_RDONLY);
    if (in < 0) fail("open", input);
    while (read(in, block.data(), block.size()) > 0) {}
    close(in);
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) fail("open", output);
    if (setAside && fallocate(out, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(outputBytes)) != 0)
        fail("fallocate", output);
    for (uint64_t left = outputBytes; left > 0;) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<uint64_t>(left, block.size()));
        if (write(out, block.data(), chunk) != static_cast<ssize_t>(chunk)) fail("write", output);
        left -= chunk;
    }
    close(out);
    return {};
}

// A job's figures in one round, with its ratios to the limits beside it.
struct JobRound {
    bool byDefault = true;
    Measurement job;
    double plainLimit = 0;  // the faster of the plain I/O runs beside it, seconds to their end
    double overPlain = 0, overPlainOnDisk = 0, overAside = 0, overAsideOnDisk = 0;
};

double median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t half = values.size() / 2;
    return values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2;
}

// Per length, the medians over the rounds of the default and of --threads 1.
void printMedians(const std::vector<std::size_t>& lengths, const std::vector<std::vector<JobRound>>& byLength,
                  int rounds)
{
    std::printf("\nmedians over %d rounds\n", rounds);
    std::printf("%-7s %-14s %8s %9s %9s %9s %7s %9s %7s %9s\n", "frames", "run", "seconds", "+ on disk", "x t1",
                "plain I/O", "x I/O", "x on disk", "x aside", "x on disk");
    for (std::size_t at = 0; at < lengths.size(); ++at) {
        const auto of = [&](bool byDefault, double JobRound::*ratio) {
            std::vector<double> values;
            for (const JobRound& row : byLength[at])
                if (row.byDefault == byDefault) values.push_back(row.*ratio);
            return median(values);
        };
        const auto seconds = [&](bool byDefault, double Measurement::*field) {
            std::vector<double> values;
            for (const JobRound& row : byLength[at])
                if (row.byDefault == byDefault) values.push_back(row.job.*field);
            return median(values);
        };
        const double oneThread = seconds(false, &Measurement::seconds);
        for (const bool byDefault : {true, false}) {
            const double taken = seconds(byDefault, &Measurement::seconds);
            std::printf("%-7zu %-14s %8.2f %9.2f %9.2f %9.2f %7.2f %9.2f %7.2f %9.2f\n", lengths[at],
                        byDefault ? "default" : "--threads 1", taken, seconds(byDefault, &Measurement::durable),
                        oneThread > 0 ? taken / oneThread : 0.0, of(byDefault, &JobRound::plainLimit),
                        of(byDefault, &JobRound::overPlain),
                        of(byDefault, &JobRound::overPlainOnDisk), of(byDefault, &JobRound::overAside),
                        of(byDefault, &JobRound::overAsideOnDisk));
        }
    }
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

    // Each round: the plain I/O both ways, a job, the plain I/O both ways, the other job, the plain I/O
    // both ways. Each job is set against the faster of the two plain figures beside it, of each way,
    // to its end and to its write-back alike.
    std::printf("%-6s %-7s %-14s %8s %9s %9s %8s %7s %9s %7s %9s\n", "round", "frames", "run", "seconds",
                "+ on disk", "peak MiB", "threads", "x I/O", "x on disk", "x aside", "x on disk");
    std::vector<std::vector<JobRound>> byLength(lengths.size());
    for (int round = 1; round <= rounds; ++round) {
        std::printf("round %d, load average %s\n", round, loadAverage().c_str());
        for (std::size_t at = 0; at < lengths.size(); ++at) {
            const std::size_t length = lengths[at];
            const fs::path input = directory / ("stack" + std::to_string(length) + ".tif");
            const fs::path output = directory / "result.tif";
            const uint64_t resultBytes = uint64_t{length} * kSide * kSide * 4;
            struct Plain {
                Measurement plain;
                Measurement aside;
            };
            const auto plain = [&] {
                Plain both;
                both.plain = timed(directory, output,
                                   [&] { return plainInputOutput(input, output, resultBytes, false); });
                both.aside = timed(directory, output,
                                   [&] { return plainInputOutput(input, output, resultBytes, true); });
                return both;
            };
            const auto job = [&](const char* threads) {
                std::vector<std::string> arguments = {"correct", input.string(), "--dark", dark.string(),  "--type",
                                                      "f32",     "--stack",      "-o",     output.string()};
                if (*threads != '\0') arguments.insert(arguments.end(), {"--threads", threads});
                arguments.insert(arguments.end(), extra.begin(), extra.end());
                return timed(directory, output, [&] { return runKxhost(arguments, directory / "report.txt"); });
            };
            // The two jobs take turns at going first, so that what is left of the run before each
            // (beyond the write-back settled above: the cache's state, a warm disk) falls on both alike.
            const bool defaultFirst = round % 2 == 1;
            const char* firstThreads = defaultFirst ? "" : "1";
            const char* secondThreads = defaultFirst ? "1" : "";
            std::vector<Plain> plains;
            std::vector<Measurement> jobs;
            plains.push_back(plain());
            jobs.push_back(job(firstThreads));
            plains.push_back(plain());
            jobs.push_back(job(secondThreads));
            plains.push_back(plain());
            fs::remove(output);

            const auto printPlain = [&](const Plain& m) {
                std::printf("%-6d %-7zu %-14s %8.2f %9.2f\n", round, length, "plain I/O", m.plain.seconds,
                            m.plain.durable);
                std::printf("%-6d %-7zu %-14s %8.2f %9.2f\n", round, length, "plain, aside", m.aside.seconds,
                            m.aside.durable);
            };
            const auto printJob = [&](const char* threads, const Measurement& m, const Plain& before,
                                      const Plain& after) {
                const auto ratio = [](double taken, double one, double other) { return taken / std::min(one, other); };
                JobRound row;
                row.byDefault = *threads == '\0';
                row.job = m;
                row.plainLimit = std::min(before.plain.seconds, after.plain.seconds);
                row.overPlain = ratio(m.seconds, before.plain.seconds, after.plain.seconds);
                row.overPlainOnDisk = ratio(m.durable, before.plain.durable, after.plain.durable);
                row.overAside = ratio(m.seconds, before.aside.seconds, after.aside.seconds);
                row.overAsideOnDisk = ratio(m.durable, before.aside.durable, after.aside.durable);
                std::printf("%-6d %-7zu %-14s %8.2f %9.2f %9.0f %8s %7.2f %9.2f %7.2f %9.2f\n", round, length,
                            row.byDefault ? "default" : "--threads 1", m.seconds, m.durable, m.peakMiB,
                            m.threads.c_str(), row.overPlain, row.overPlainOnDisk, row.overAside,
                            row.overAsideOnDisk);
                byLength[at].push_back(row);
            };
            printPlain(plains[0]);
            printJob(firstThreads, jobs[0], plains[0], plains[1]);
            printPlain(plains[1]);
            printJob(secondThreads, jobs[1], plains[1], plains[2]);
            printPlain(plains[2]);
            std::fflush(stdout);
        }
    }
    printMedians(lengths, byLength, rounds);
    if (!keep) fs::remove_all(directory);
    return 0;
}
