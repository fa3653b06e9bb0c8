// All or nothing on disk: a run that fails part way (a damaged last page, a
// full disk, SIGINT or SIGTERM) leaves no result, no temporary file, and
// every file that was there before exactly as it was.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host_fixtures.h"
#include "image_files.h"
#include "kxhost_runner.h"

extern char** environ;

namespace {

using kxhost::Image;

class AtomicOutputTest : public kxtest::HostTest {
protected:
    // frames pages of width x height u16; with damagedLast the last page's strip is not deflate data.
    void writeStack(const std::string& name, uint32_t frames, uint32_t width, uint32_t height, bool damagedLast) const
    {
        TIFF* tiff = TIFFOpen(path(name).c_str(), "w");
        ASSERT_NE(tiff, nullptr);
        for (uint32_t k = 0; k < frames; ++k) {
            TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
            TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
            TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
            TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
            TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
            TIFFSetField(tiff, TIFFTAG_COMPRESSION, damagedLast ? COMPRESSION_ADOBE_DEFLATE : COMPRESSION_NONE);
            TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
            const Image frame = kxtest::rampFrame(width, height, 10 * k, 1);
            if (damagedLast && k + 1 == frames) {
                std::vector<unsigned char> garbage(64, 0xA5);
                TIFFWriteRawStrip(tiff, 0, garbage.data(), static_cast<tmsize_t>(garbage.size()));
            } else {
                TIFFWriteEncodedStrip(tiff, 0, const_cast<unsigned char*>(frame.bytes.data()),
                                      static_cast<tmsize_t>(frame.bytes.size()));
            }
            TIFFWriteDirectory(tiff);
        }
        TIFFClose(tiff);
    }

    // The names in the test's directory, sorted: what a failed run must leave unchanged.
    std::string listing() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(directory_))
            names.push_back(entry.path().filename().string() + " " +
                            (entry.is_regular_file() ? std::to_string(entry.file_size()) : "dir"));
        std::sort(names.begin(), names.end());
        std::string text;
        for (const std::string& name : names) text += name + "\n";
        return text;
    }

    std::string contents(const std::string& name) const
    {
        std::ifstream file(path(name), std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }
};

TEST_F(AtomicOutputTest, DamagedLastPageLeavesNoResultAndTheOldFileAsItWas)
{
    writeStack("stack.tif", 4, 16, 8, true);
    writeStack("page.tif", 1, 16, 8, false);
    writeStack("bad.tif", 1, 16, 8, true);
    std::ofstream(path("out.tif")) << "an earlier result";
    const std::string before = listing();
    struct Case {
        const char* arguments;
        const char* message;
    };
    const Case cases[] = {
        {"correct stack.tif --type u16 -o out.tif", "stack.tif frame 4 of 4: strip 1 of 1 does not decode"},
        {"correct stack.tif --type u16 -o out.fits", "stack.tif frame 4 of 4"},
        {"correct page.tif page.tif page.tif bad.tif --type u16 -o numbered.pgm", "bad.tif: strip 1 of 1"},
        {"demosaic stack.tif -o colour.tif --shift 2", "stack.tif frame 4 of 4"},
    };
    for (const Case& c : cases) {
        const kxtest::HostRun result = run(c.arguments);
        EXPECT_EQ(result.status, 1) << c.arguments << "\n" << result.output;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
        EXPECT_EQ(listing(), before) << c.arguments;
    }
    EXPECT_EQ(contents("out.tif"), "an earlier result");
}

// From several files, or from one stack into a format of one image a file.
TEST_F(AtomicOutputTest, NumberedResultsAppearTogether)
{
    writeStack("page.tif", 1, 16, 8, false);
    writeStack("stack.tif", 3, 16, 8, false);
    for (const char* arguments :
         {"correct page.tif page.tif page.tif --type u16 -o frame.pgm", "correct stack.tif --type u8 -o frame.png"}) {
        const kxtest::HostRun result = run(arguments);
        ASSERT_EQ(result.status, 0) << result.output;
    }
    for (const char* name :
         {"frame-0001.pgm", "frame-0002.pgm", "frame-0003.pgm", "frame-0001.png", "frame-0002.png", "frame-0003.png"})
        EXPECT_TRUE(std::filesystem::exists(path(name))) << name;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory_), {}), 8);
    // Fewer results over them: those numbered past this run's are said not to be its own.
    const kxtest::HostRun fewer = run("correct page.tif page.tif --type u16 -o frame.pgm");
    EXPECT_EQ(fewer.status, 0) << fewer.output;
    EXPECT_NE(
        fewer.output.find("warning: frame-0003.pgm is left from before: this run's 2 results end at frame-0002.pgm"),
        std::string::npos)
        << fewer.output;
}

// A file-size limit fails a write as a full disk does; the process must
// neither die of SIGXFSZ nor leave the part it wrote, and says why.
TEST_F(AtomicOutputTest, FullDiskLeavesNothing)
{
    writeStack("stack.tif", 8, 256, 256, false);  // 1 MB in, 2 MB of f32 out
    writeStack("page.tif", 1, 256, 256, false);   // 128 kB of u16 in each PGM
    const std::string before = listing();
    for (const char* output : {"out.tif", "out.fits", "out.h5", "out.pgm"}) {
        if (std::string(output) == "out.h5" && !kxhost::haveHdf5()) continue;
        const bool pgm = std::string(output) == "out.pgm";
        const std::string inputs = pgm ? "page.tif page.tif" : "stack.tif";
        const std::string type = pgm ? "u16" : "f32";
        // The limit (in blocks of 512 or 1024 bytes) is set for kxhost only, by the shell that starts it.
        const std::string command = "cd '" + directory_.string() +
                                    "' && (ulimit -f 100; exec '" KXHOST_PATH "' correct " + inputs + " --type " +
                                    type + " -o " + output + ") 2>&1";
        std::FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string text;
        char buffer[512];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0;) text.append(buffer, got);
        const int status = pclose(pipe);
        ASSERT_TRUE(WIFEXITED(status)) << output << ": " << text;
        EXPECT_EQ(WEXITSTATUS(status), 1) << output << ": " << text;
        EXPECT_NE(text.find("cannot write"), std::string::npos) << text;
        EXPECT_NE(text.find("File too large"), std::string::npos) << text;  // the cause, where libraries omit it
        EXPECT_EQ(listing(), before) << output;
    }
}

// Too few file descriptors (ulimit -n) to write a result: the run fails
// saying so, or succeeds, and never leaves its hidden directory (removing
// it takes a descriptor too).
TEST_F(AtomicOutputTest, TooFewFileDescriptorsLeaveNothing)
{
#if defined(__SANITIZE_ADDRESS__)
    // UndefinedBehaviorSanitizer's vptr check tests memory through a pipe of its own: short of descriptors, it
    // reports a valid object as invalid and aborts kxhost.
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own";
#endif
    writeStack("stack.tif", 2, 64, 64, false);
    for (int descriptors = 4; descriptors <= 12; ++descriptors) {
        const std::string command = "cd '" + directory_.string() + "' && (ulimit -n " + std::to_string(descriptors) +
                                    "; exec '" KXHOST_PATH "' correct stack.tif --stack -o fd.tif) 2>&1";
        std::FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string text;
        char buffer[512];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0;) text.append(buffer, got);
        const int status = pclose(pipe);
        ASSERT_TRUE(WIFEXITED(status)) << descriptors << ": " << text;
        // 4: the math layer itself could not be opened. 127: the dynamic
        // loader found no descriptor for kxhost's own libraries (descriptors
        // this process inherited count against the limit too), so kxhost
        // never ran; nothing may be left either way.
        const bool neverRan =
            WEXITSTATUS(status) == 127 && text.find("error while loading shared libraries") != std::string::npos;
        EXPECT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1 || WEXITSTATUS(status) == 4 || neverRan)
            << descriptors << ": " << text;
        for (const auto& entry : std::filesystem::directory_iterator(directory_))
            EXPECT_EQ(entry.path().filename().string().rfind(".fd.tif.kxhost-", 0), std::string::npos)
                << descriptors << " descriptors left " << entry.path() << "\n"
                << text;
    }
}

// SIGINT or SIGTERM while correct runs: it dies of the signal, having
// removed its temporary files, and the earlier result stays. On a loaded
// machine the run may finish before the signal arrives; that attempt says
// nothing about an interrupt, so the earlier result is put back and the run
// tried again, a few times at most.
TEST_F(AtomicOutputTest, InterruptedRunLeavesTheOldResult)
{
    writeStack("long.tif", 300, 512, 256, false);
    const std::string earlier = "an earlier result";
    std::ofstream(path("out.tif")) << earlier;
    const std::string before = listing();
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        bool interrupted = false;
        for (int attempt = 0; attempt < 8 && !interrupted; ++attempt) {
            const char* arguments[] = {KXHOST_PATH, "correct", "long.tif", "--threads", "1", "-o", "out.tif", nullptr};
            pid_t child = 0;
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
            // kxhost starts as from a shell: nothing blocked, the signals at their default.
            posix_spawnattr_t attributes;
            posix_spawnattr_init(&attributes);
            sigset_t none;
            sigemptyset(&none);
            sigset_t stops;
            sigemptyset(&stops);
            sigaddset(&stops, signal);
            posix_spawnattr_setsigmask(&attributes, &none);
            posix_spawnattr_setsigdefault(&attributes, &stops);
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
            const std::filesystem::path here = std::filesystem::current_path();
            std::filesystem::current_path(directory_);
            ASSERT_EQ(posix_spawn(&child, KXHOST_PATH, &actions, &attributes, const_cast<char**>(arguments), environ),
                      0);
            std::filesystem::current_path(here);
            posix_spawn_file_actions_destroy(&actions);
            posix_spawnattr_destroy(&attributes);
            // Once kxhost's own directory for the result exists, the results are being written.
            bool writing = false;
            for (int wait = 0; wait < 20000 && !writing; ++wait) {
                for (const auto& entry : std::filesystem::directory_iterator(directory_))
                    writing = writing || entry.path().filename().string().rfind(".out.tif.kxhost-", 0) == 0;
                if (!writing) std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            EXPECT_TRUE(writing);
            kill(child, signal);
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            interrupted = WIFSIGNALED(status) && WTERMSIG(status) == signal;
            if (!interrupted) {
                // Finished first: a whole result, so it must have exited 0.
                ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
                std::ofstream(path("out.tif"), std::ios::trunc) << earlier;
            }
        }
        EXPECT_TRUE(interrupted) << "signal " << signal << " never arrived mid-run";
        EXPECT_EQ(listing(), before);
        const std::string after = contents("out.tif");
        EXPECT_TRUE(after == earlier) << "out.tif holds " << after.size() << " bytes";
    }
}

// Two runs writing the same numbered results into a directory take turns
// at moving them into place, so the results there are all of one run:
// while another holds the directory's lock, a run's finished results wait.
TEST_F(AtomicOutputTest, RunsWritingIntoOneDirectoryTakeTurnsAtMovingResultsIntoPlace)
{
    namespace fs = std::filesystem;
    writeStack("page.tif", 1, 16, 8, false);
    const int directory = open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(directory, 0);
    ASSERT_EQ(flock(directory, LOCK_EX), 0);  // as another run moving its results
    const char* arguments[] = {KXHOST_PATH, "correct", "page.tif", "page.tif", "--type", "u16", "-o", "n.pgm", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const fs::path here = fs::current_path();
    fs::current_path(directory_);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, KXHOST_PATH, &actions, nullptr, const_cast<char**>(arguments), environ), 0);
    fs::current_path(here);
    posix_spawn_file_actions_destroy(&actions);
    // Both results written in kxhost's own directory: it is then waiting for the lock.
    const auto written = [&] {
        for (const auto& entry : fs::directory_iterator(directory_))
            if (entry.path().filename().string().rfind(".n-0001.pgm.kxhost-", 0) == 0)
                return std::distance(fs::directory_iterator(entry.path()), {}) == 2;
        return false;
    };
    for (int wait = 0; wait < 20000 && !written(); ++wait) std::this_thread::sleep_for(std::chrono::microseconds(500));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(path("n-0001.pgm")) || fs::exists(path("n-0002.pgm")));
    close(directory);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(fs::exists(path("n-0001.pgm")) && fs::exists(path("n-0002.pgm")));
}

// SIGKILL leaves kxhost's hidden directory: a later run writing the same
// result names it (told from one a running kxhost holds locked) and
// leaves it, and what it holds, as it is.
TEST_F(AtomicOutputTest, ALeftoverOfAKilledRunIsNamedAndLeftAlone)
{
    namespace fs = std::filesystem;
    writeStack("stack.tif", 2, 16, 8, false);
    for (const char* left : {".out.tif.kxhost-killed", ".out.tif.kxhost-living"}) {
        fs::create_directory(path(left));
        std::ofstream(path(left) + "/out.tif") << "part of a result";
    }
    const int living = open(path(".out.tif.kxhost-living").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(living, 0);
    ASSERT_EQ(flock(living, LOCK_EX), 0);  // as a kxhost writing there now holds it
    const kxtest::HostRun result = run("correct stack.tif --stack -o out.tif");
    close(living);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(
        result.output.find("warning: .out.tif.kxhost-killed is left by an earlier kxhost run writing out.tif, "
                           "which ended without removing it (killed, or it could not): partial results, not used"),
        std::string::npos)
        << result.output;
    EXPECT_EQ(result.output.find("living"), std::string::npos) << result.output;
    for (const char* left : {".out.tif.kxhost-killed/out.tif", ".out.tif.kxhost-living/out.tif"})
        EXPECT_EQ(contents(left), "part of a result") << left;
    EXPECT_TRUE(fs::is_regular_file(path("out.tif")));
}

TEST_F(AtomicOutputTest, ADirectoryNamedAsTheResultIsRefusedAndKept)
{
    writeStack("stack.tif", 2, 16, 8, false);
    std::filesystem::create_directory(path("x.fits"));
    for (const char* arguments : {"correct stack.tif -o x.fits", "correct stack.tif --stack -o x.fits"}) {
        const kxtest::HostRun result = run(arguments);
        EXPECT_EQ(result.status, 2) << result.output;
        EXPECT_NE(result.output.find("cannot write x.fits: it is a directory"), std::string::npos) << result.output;
        EXPECT_TRUE(std::filesystem::is_directory(path("x.fits")));
    }
}

// A link named as the result is followed, as the shell's > follows it: the
// file it names is written (made when it does not exist yet) and the link stays.
TEST_F(AtomicOutputTest, ALinkNamedAsTheResultIsFollowedAndKept)
{
    namespace fs = std::filesystem;
    writeStack("stack.tif", 2, 16, 8, false);
    fs::create_symlink("new.tif", path("link.tif"));
    fs::create_symlink("nowhere/x.tif", path("lost.tif"));
    fs::create_symlink("loop-b.tif", path("loop-a.tif"));
    fs::create_symlink("loop-a.tif", path("loop-b.tif"));
    const kxtest::HostRun written = run("correct stack.tif --stack -o link.tif");
    EXPECT_EQ(written.status, 0) << written.output;
    EXPECT_TRUE(fs::is_symlink(path("link.tif")));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path("new.tif"))));
    const struct {
        const char* arguments;
        int status;
        const char* message;
    } refused[] = {
        {"correct stack.tif --stack -o lost.tif", 1, "cannot create lost.tif: the directory nowhere does not exist"},
        {"correct stack.tif --stack -o loop-a.tif", 2, "cannot write loop-a.tif: too many levels of symbolic links"}};
    for (const auto& c : refused) {
        const kxtest::HostRun result = run(c.arguments);
        EXPECT_EQ(result.status, c.status) << result.output;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
    }
    EXPECT_TRUE(fs::is_symlink(path("lost.tif")));
    EXPECT_TRUE(fs::is_symlink(path("loop-a.tif")));
}

// Paths near the 4095 bytes Linux takes: the hidden directory and the file
// in it must fit too, though the target's path alone would (the name kept
// shorter, and where even that is too long, the file in it numbered); a
// longer path is refused before any work.
TEST_F(AtomicOutputTest, PathsNearTheLongestAPathMayBe)
{
    namespace fs = std::filesystem;
    writeStack("stack.tif", 2, 16, 8, false);
    // A directory below the test's of exactly length bytes, relative to it.
    const auto deep = [&](std::size_t length) {
        std::string relative = "d";
        while (relative.size() + 201 < length) relative.append(1, '/').append(200, 'd');
        relative.append(1, '/');
        relative.append(length - relative.size(), 'e');
        fs::create_directories(directory_ / relative);
        return relative;
    };
    const std::string kept = deep(3800).append(1, '/').append(195, 'n').append(".tif");     // 4000 bytes
    const std::string numbered = deep(3989).append(1, '/').append(96, 'n').append(".tif");  // 4090
    const fs::path here = fs::current_path();
    fs::current_path(directory_);  // the paths are too long to reach from the root
    for (const std::string& target : {kept, numbered}) {
        const kxtest::HostRun result = run("correct stack.tif --stack -o " + target);
        EXPECT_EQ(result.status, 0) << target.size() << " bytes: " << result.output.substr(result.output.size() - 200);
        EXPECT_TRUE(fs::is_regular_file(target)) << target.size() << " bytes";
        EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(target).parent_path()), {}), 1);
    }
    const std::string tooLong = numbered.substr(0, numbered.size() - 4).append("nnnnnn.tif");  // 4096
    const kxtest::HostRun refused = run("correct stack.tif --stack -o " + tooLong);
    EXPECT_EQ(refused.status, 2) << tooLong.size() << " bytes: " << refused.output.substr(refused.output.size() - 200);
    EXPECT_NE(refused.output.find(": its path is 4096 bytes, more than the 4095 a path may have"), std::string::npos);
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(tooLong).parent_path()), {}), 1);
    fs::current_path(here);
}

// A result replacing a file keeps that file's permissions (a private
// result stays private, a group's stays the group's), and a file marked
// read-only is refused before any work and kept: the rename into place
// would replace it though the user protected it.
TEST_F(AtomicOutputTest, AReplacedFileKeepsItsPermissionsAndAProtectedOneIsKept)
{
    namespace fs = std::filesystem;
    writeStack("stack.tif", 2, 16, 8, false);
    const mode_t umaskBefore = ::umask(022);
    const std::pair<const char*, fs::perms> kept[] = {{"private.tif", fs::perms::owner_read | fs::perms::owner_write},
                                                      {"shared.tif", fs::perms::owner_read | fs::perms::owner_write |
                                                                         fs::perms::group_read |
                                                                         fs::perms::group_write}};
    for (const auto& [name, permissions] : kept) {
        std::ofstream(path(name)) << "an earlier result";
        fs::permissions(path(name), permissions);
        const kxtest::HostRun result = run(std::string("correct stack.tif --stack -o ") + name);
        EXPECT_EQ(result.status, 0) << result.output;
        EXPECT_NE(contents(name), "an earlier result") << name;
        EXPECT_EQ(fs::status(path(name)).permissions(), permissions) << name;
    }
    std::ofstream(path("protected.tif")) << "an earlier result";
    fs::permissions(path("protected.tif"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::create_symlink("protected.tif", path("link.tif"));
    const std::string before = listing();
    const std::pair<const char*, const char*> refused[] = {
        {"correct stack.tif --stack -o protected.tif", "cannot write protected.tif: it is write-protected; kxhost"},
        {"correct stack.tif -o link.tif",
         "cannot write link.tif: it is write-protected (protected.tif, where the link"}};
    for (const auto& [arguments, message] : refused) {
        const kxtest::HostRun result = run(arguments);
        EXPECT_EQ(result.status, 2) << result.output;
        EXPECT_NE(result.output.find(message), std::string::npos) << result.output;
        EXPECT_EQ(listing(), before);
    }
    EXPECT_EQ(contents("protected.tif"), "an earlier result");
    ::umask(umaskBefore);
    fs::permissions(path("protected.tif"), fs::perms::owner_write, fs::perm_options::add);
}

// Names at the file system's limit: a result name of 250 bytes (and
// numbered ones of 245) is written, though the hidden directory beside it
// cannot carry the whole name; a longer one is refused before any work. So
// are two results that are one file (through a link): only part of them
// could be moved into place.
TEST_F(AtomicOutputTest, LongAndLinkedResultNames)
{
    namespace fs = std::filesystem;
    writeStack("stack.tif", 2, 16, 8, false);
    writeStack("page.tif", 1, 16, 8, false);
    const std::string single = std::string(246, 'a') + ".tif";
    std::string accented;  // 118 two-byte characters: the cut must not split one
    for (int k = 0; k < 118; ++k) accented += "\xC3\xBC";
    const struct {
        std::string arguments;
        std::vector<std::string> results;
    } long_names[] = {{"correct stack.tif --stack -o " + single, {single}},
                      {"correct page.tif page.tif -o " + accented + ".pgm --type u16",
                       {accented + "-0001.pgm", accented + "-0002.pgm"}}};
    for (const auto& c : long_names) {
        const kxtest::HostRun result = run(c.arguments);
        EXPECT_EQ(result.status, 0) << result.output;
        for (const std::string& name : c.results) EXPECT_TRUE(fs::is_regular_file(path(name))) << name;
    }

    fs::create_symlink("same-0002.pgm", path("same-0001.pgm"));
    const std::string before = listing();
    const std::string numberedTooLong = std::string(247, 'n') + ".pgm";  // 256 bytes once numbered
    const struct {
        std::string arguments;
        std::string message;
    } refused[] = {{"correct page.tif page.tif page.tif --type u16 -o same.pgm",
                    "cannot write same-0002.pgm: it is the same file as the result same-0001.pgm"},
                   {"correct page.tif page.tif --type u16 -o " + numberedTooLong,
                    std::string(247, 'n') + "-0001.pgm: its name is 256 bytes, more than the 255"}};
    for (const auto& c : refused) {
        const kxtest::HostRun result = run(c.arguments);
        EXPECT_EQ(result.status, 2) << result.output;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
        EXPECT_EQ(listing(), before);
    }
}

}  // namespace
