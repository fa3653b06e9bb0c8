// Results that appear complete or not at all. Files are written into a
// hidden directory of kxhost's own beside each target (.out.tif.kxhost-XXXXXX)
// and renamed over their targets together on commit; without commit the
// directory and what it holds are removed, and the targets stay as they were.
//
// While any output is open, SIGINT, SIGTERM, SIGHUP and SIGPIPE only ask kxhost to stop: the
// reading and writing loops call throwIfInterrupted(), the outputs are
// removed as the failure unwinds, and main() then dies of the signal
// (dieIfInterrupted) as an unhandled one would. With no output open the
// signal acts at once. SIGXFSZ is ignored, so that a file-size limit is a
// write error like a full disk, not a death that leaves files behind.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kxhost {

class OutputTransaction {
public:
    OutputTransaction();
    ~OutputTransaction();  // aborts unless committed
    OutputTransaction(const OutputTransaction&) = delete;
    OutputTransaction& operator=(const OutputTransaction&) = delete;

    // Where to write the content of target. HostError (before anything is
    // written) when target is a directory or another non-regular file, a
    // write-protected file, or its directory is missing or not writable.
    std::string stage(const std::string& target);

    // Renames every staged file over its target, in the order staged.
    void commit();

private:
    void abort() noexcept;

    struct OwnDirectory {
        std::string path;
        bool numbered;  // its files named by their number, the targets' names making too long a path
        int lock;       // held while this run lives, telling it from one a killed run left; -1 where none
    };
    std::map<std::string, OwnDirectory> directories_;  // target directory -> our own beside it
    struct Staged {
        std::string file;    // where it is written
        std::string target;  // where it goes, the link named followed
        std::string named;   // the target as named, when a link was followed (else "")
        std::optional<std::filesystem::perms> permissions;  // those of the file it replaces
    };
    std::vector<Staged> staged_;
    std::unordered_multimap<std::size_t, std::size_t> resolved_;  // hash of a resolved target -> its index in staged_
    bool open_ = true;
};

// HostError once SIGINT, SIGTERM, SIGHUP or SIGPIPE asked kxhost to stop.
void throwIfInterrupted();

// After a failure: when a signal caused it, dies of that signal now.
void dieIfInterrupted();

}  // namespace kxhost
