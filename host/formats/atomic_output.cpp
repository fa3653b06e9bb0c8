#include "atomic_output.h"

#include <atomic>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>

#include "formats.h"
#include "host_error.h"

#if !defined(_WIN32)
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace kxhost {

namespace fs = std::filesystem;

namespace {

std::atomic<int> openOutputs{0};
std::atomic<int> stopSignal{0};

extern "C" void onStopSignal(int signal)
{
    if (openOutputs.load() == 0) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    stopSignal.store(signal);
}

void watchSignals()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        // A signal kxhost was started ignoring (nohup, a background job of a
        // script) stays ignored.
        const auto watch = [](int signal) {
            if (std::signal(signal, onStopSignal) == SIG_IGN) std::signal(signal, SIG_IGN);
        };
        watch(SIGINT);
        watch(SIGTERM);
#ifdef SIGHUP
        watch(SIGHUP);  // a closed terminal or a dropped ssh session, mid-run
#endif
#ifdef SIGPIPE
        // A warning written mid-run into a pipe whose reader has gone (| head): by default it kills at once.
        watch(SIGPIPE);
#endif
#ifdef SIGXFSZ
        std::signal(SIGXFSZ, SIG_IGN);
#endif
    });
}

const char* signalName(int signal)
{
#ifdef SIGHUP
    if (signal == SIGHUP) return "SIGHUP";
#endif
#ifdef SIGPIPE
    if (signal == SIGPIPE) return "SIGPIPE (what reads kxhost's messages has gone)";
#endif
    return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "a signal";
}

// A new directory of our own in parent, named after the target so that a
// user who sees one left by a killed kxhost knows what it was.
constexpr std::size_t kLongestName = 255;  // NAME_MAX of Linux's file systems, and of NTFS in UTF-16 units

#if defined(_WIN32)
// MAX_PATH less its NUL: the C runtime's fopen, as libtiff uses it, takes no more.
constexpr std::size_t kLongestPath = 259;
constexpr const char* kPathUnits = "characters";
#else
constexpr std::size_t kLongestPath = 4095;  // PATH_MAX less its NUL
constexpr const char* kPathUnits = "bytes";
#endif

// What the system counts of a path against kLongestPath: Windows the whole path, Linux the string given.
std::size_t pathLength(const fs::path& path)
{
#if defined(_WIN32)
    std::error_code error;
    const fs::path full = fs::absolute(path, error);
    return error ? path.native().size() : full.native().size();
#else
    return path.native().size();
#endif
}

// A name of the target's full 255 bytes would make ours too long for the
// file system, so ours keeps as much of its start as fits; so does a
// target whose path comes near the longest a path may be, ours then also
// holding the file under a path of that length (room: what of the
// target's name fits).
//
// A run holds a lock on its directory while it lives, so that one left by
// a run that was killed (SIGKILL, a crash) is told from one a run is
// writing now: such leftovers of the same target are named in a warning,
// and left as they are (their space is the user's to free).
struct MadeDirectory {
    fs::path path;
    int lock;  // its descriptor holding the lock, or -1
};

#if !defined(_WIN32)
// The directory path, open and locked, or -1 when another holds its lock (or it cannot be locked).
int lockDirectory(const fs::path& path)
{
    const int held = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (held >= 0 && flock(held, LOCK_EX | LOCK_NB) == 0) return held;
    if (held >= 0) close(held);
    return -1;
}

void warnAboutLeftovers(const fs::path& parent, const std::string& prefix, const fs::path& ours,
                        const std::string& target)
{
    std::error_code error;
    std::vector<std::string> left;
    for (fs::directory_iterator entry(parent.empty() ? fs::path(".") : parent, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0 ||
            entry->path().filename() == ours.filename() || !entry->is_directory(error))
            continue;
        const int held = lockDirectory(entry->path());
        if (held < 0) continue;  // a run writing there now
        close(held);
        left.push_back((parent / name).string());
    }
    if (left.empty()) return;
    warnAbout(left.front() +
              (left.size() > 1 ? " (and " + std::to_string(left.size() - 1) + " more) are" : std::string(" is")) +
              " left by an earlier kxhost run writing " + target +
              ", which ended without removing it (killed, or it could not): partial results, not used and not "
              "touched; remove them to free their space");
}
#endif

MadeDirectory makeOwnDirectory(const fs::path& parent, const std::string& targetName, const std::string& target,
                               std::size_t room)
{
    std::random_device seed;
    std::mt19937_64 random(seed());
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    constexpr std::size_t kAround = sizeof(".") - 1 + sizeof(".kxhost-XXXXXX") - 1;
    std::string kept = targetName;
    if (kept.size() > std::min(kLongestName - kAround, room)) {
        std::size_t end = std::min(kLongestName - kAround, room);
        // Not inside a UTF-8 character: a name cut there would not print.
        while (end > 0 && (static_cast<unsigned char>(kept[end]) & 0xC0) == 0x80) --end;
        kept.resize(end);
    }
    const std::string prefix = (kept.empty() ? "" : "." + kept) + ".kxhost-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix;
        for (int k = 0; k < 6; ++k) suffix += kLetters[random() % (sizeof(kLetters) - 1)];
        const fs::path candidate = parent / (prefix + suffix);
        std::error_code error;
        if (fs::create_directory(candidate, error)) {
#if !defined(_WIN32)
            const int lock = lockDirectory(candidate);
            warnAboutLeftovers(parent, prefix, candidate, target);
            return {candidate, lock};
#else
            return {candidate, -1};
#endif
        }
        if (error) {
            const std::string where = parent.empty() ? std::string(".") : parent.string();
            if (error == std::errc::no_such_file_or_directory)
                badInput("cannot create " + target + ": the directory " + where + " does not exist");
            badInput("cannot create " + target + " in " + where + ": " + error.message());
        }
    }
    badInput("cannot create " + target + ": no free temporary name beside it");
}

// A file its owner marked read-only, or one this user may not write (another user's): the
// user did not mean it to be replaced, though its directory would let a rename do it.
bool writeProtected(const fs::path& file, fs::perms permissions)
{
    constexpr fs::perms kWrite = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    if ((permissions & kWrite) == fs::perms::none) return true;
#if !defined(_WIN32)
    return access(file.c_str(), W_OK) != 0 && errno == EACCES;
#else
    static_cast<void>(file);  // the read-only attribute is the only protection its permissions show
    return false;
#endif
}

// The file path names, its links and its directories' links resolved; empty when that fails.
fs::path resolvedPath(const fs::path& path)
{
    std::error_code error;
    fs::path resolved = fs::absolute(path, error);
    if (!error) resolved = fs::weakly_canonical(resolved, error);
    return error ? fs::path() : resolved;
}

// Held while a run moves its results into place: two runs writing the
// same results into a directory take turns, so the numbered results there
// are all one run's (the last), never some of each. Each directory is
// locked itself, as every kxhost writing there locks it; where its file
// system has no locks, or a run stopped (SIGSTOP) holds one for 30 s, the
// renames go on without.
class DirectoryLocks {
public:
    explicit DirectoryLocks(const std::vector<std::string>& directories)
    {
#if !defined(_WIN32)
        for (const std::string& directory : directories) {
            const int held = open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (held < 0) continue;
            bool locked = false;
            for (int wait = 0; wait < 3000 && stopSignal.load() == 0; ++wait) {
                if ((locked = flock(held, LOCK_EX | LOCK_NB) == 0) || errno != EWOULDBLOCK) break;
                usleep(10000);
            }
            if (locked)
                held_.push_back(held);
            else
                close(held);
        }
#else
        static_cast<void>(directories);
#endif
    }
    ~DirectoryLocks()
    {
#if !defined(_WIN32)
        for (const int held : held_) close(held);
#endif
    }
    DirectoryLocks(const DirectoryLocks&) = delete;
    DirectoryLocks& operator=(const DirectoryLocks&) = delete;

private:
    std::vector<int> held_;
};

void releaseLock(int lock)
{
#if !defined(_WIN32)
    if (lock >= 0) close(lock);
#else
    static_cast<void>(lock);
#endif
}

}  // namespace

OutputTransaction::OutputTransaction()
{
    watchSignals();
    ++openOutputs;
}

OutputTransaction::~OutputTransaction()
{
    if (open_) abort();
}

std::string OutputTransaction::stage(const std::string& target)
{
    fs::path place = target;
    std::error_code error;
    // A link is followed to the file it names, as the shell's > does: that
    // file is replaced and the link stays, also when it does not exist yet.
    for (int depth = 0; fs::is_symlink(fs::symlink_status(place, error)); ++depth) {
        if (depth == 40) badArgument("cannot write " + target + ": too many levels of symbolic links");
        const fs::path next = fs::read_symlink(place, error);
        if (error) badInput("cannot write " + target + ": " + error.message());
        place = next.is_absolute() ? next : place.parent_path() / next;
    }
    const fs::file_status status = fs::status(place, error);
    if (fs::exists(status) && !fs::is_regular_file(status))
        badArgument("cannot write " + target + ": it is " +
                    (fs::is_directory(status) ? std::string("a directory") : std::string("not a regular file")) +
                    "; name a file");
    if (!place.has_filename()) badArgument("cannot write " + target + ": name a file, not a directory");
    // What replaces a file keeps its permissions: a result made private stays private.
    std::optional<fs::perms> replaced;
    if (fs::is_regular_file(status)) {
        if (writeProtected(place, status.permissions()))
            badArgument(
                "cannot write " + target + ": it is write-protected" +
                (place.string() == target ? std::string() : " (" + place.string() + ", where the link points)") +
                "; kxhost replaces only a file it may write: make it writable, or name another file");
        replaced = status.permissions() & fs::perms::all;
    }
    // Refused before any work, where the file system would refuse it only once the result is written.
    if (pathLength(place) > kLongestPath)
        badArgument("cannot write " + target + ": its path is " + std::to_string(pathLength(place)) + " " + kPathUnits +
                    ", more than the " + std::to_string(kLongestPath) + " a path may have");
    if (place.filename().string().size() > kLongestName)
        badArgument("cannot write " + target + ": its name is " + std::to_string(place.filename().string().size()) +
                    " bytes, more than the " + std::to_string(kLongestName) + " a file system takes");
    // Two results landing on one file (out-0001.tif a link to out-0002.tif)
    // would be staged as one: the second would replace the first, and only
    // part of the results could be moved into place.
    // A million numbered results are kept as a hash each, compared in full only when two hashes meet.
    const fs::path same = resolvedPath(place);
    if (!same.empty()) {
        const std::size_t hash = fs::hash_value(same);
        for (auto [k, end] = resolved_.equal_range(hash); k != end; ++k)
            if (resolvedPath(staged_[k->second].target) == same)
                badArgument("cannot write " + target + ": it is the same file as the result " +
                            (staged_[k->second].named.empty() ? staged_[k->second].target : staged_[k->second].named) +
                            "; name results that are different files");
        resolved_.emplace(hash, staged_.size());
    }
    const fs::path parent = place.parent_path();
    auto own = directories_.find(parent.string());
    if (own == directories_.end()) {
        // Our directory with nothing of the target's name kept, and the file in it; what is kept comes with a dot.
        const std::size_t least = pathLength(parent / ".kxhost-XXXXXX" / place.filename());
        const std::size_t room = least + 1 >= kLongestPath ? 0 : kLongestPath - least - 1;
        const MadeDirectory made = makeOwnDirectory(parent, place.filename().string(), target, room);
        // Where even that is too long, the files in it are named by their number.
        own = directories_.emplace(parent.string(), OwnDirectory{made.path.string(), least > kLongestPath, made.lock})
                  .first;
    }
    const fs::path name =
        own->second.numbered ? fs::path(std::to_string(staged_.size() + 1)) += place.extension() : place.filename();
    const std::string file = (fs::path(own->second.path) / name).string();
    if (pathLength(file) > kLongestPath)
        badArgument("cannot write " + target + ": its path is " + std::to_string(pathLength(place)) + " " + kPathUnits +
                    ", too long for kxhost's temporary file beside it (" + std::to_string(pathLength(file)) +
                    ", more than the " + std::to_string(kLongestPath) + " a path may have); name a shorter path");
    staged_.push_back({file, place.string(), place.string() == target ? std::string() : target, replaced});
    return file;
}

void OutputTransaction::commit()
{
    throwIfInterrupted();
    std::vector<std::string> targetDirectories;
    for (const auto& [parent, own] : directories_) targetDirectories.push_back(parent);
    const DirectoryLocks locks(targetDirectories);
    throwIfInterrupted();
    for (const Staged& staged : staged_) {
        std::error_code error;
        // Where that fails (a file system without modes) the new file keeps the usual ones.
        if (staged.permissions) fs::permissions(staged.file, *staged.permissions, fs::perm_options::replace, error);
        fs::rename(staged.file, staged.target, error);
        if (error) badInput("cannot move the finished " + staged.target + " into place: " + error.message());
    }
    staged_.clear();
    for (const auto& [parent, own] : directories_) {
        releaseLock(own.lock);
        std::error_code error;
        fs::remove(own.path, error);
    }
    open_ = false;
    --openOutputs;
}

void OutputTransaction::abort() noexcept
{
    // Only the directories this transaction made, and what is inside them: never a name the user gave.
    for (const auto& [parent, own] : directories_) {
        // Released first: removing a directory takes a descriptor, and a run may fail for want of one.
        releaseLock(own.lock);
        std::error_code error;
        fs::remove_all(own.path, error);
        if (error) {
            try {
                warnAbout("cannot remove " + own.path + " (" + error.message() +
                          "): its partial results are not used; "
                          "remove it");
            } catch (...) {  // nothing more to be done while failing
            }
        }
    }
    open_ = false;
    --openOutputs;
}

void throwIfInterrupted()
{
    const int signal = stopSignal.load();
    if (signal != 0) badInput(std::string("interrupted by ") + signalName(signal) + ": no result written");
}

void dieIfInterrupted()
{
    const int signal = stopSignal.load();
    if (signal == 0) return;
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace kxhost
