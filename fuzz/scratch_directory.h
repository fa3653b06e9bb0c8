// A directory of the fuzzer process's own for the files it must write,
// removed with everything in it when the process exits normally (libFuzzer
// ends a timed run with exit()). It lives under $TMPDIR, so a runner that
// points TMPDIR at a directory of its own also sweeps up after a fuzzer
// that died on a finding.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace kxfuzz {

class ScratchDirectory {
public:
    ScratchDirectory()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kx_fuzz_XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("fuzzer scratch directory");
            std::abort();
        }
        path_ = pattern;
    }
    ~ScratchDirectory()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The process's one scratch directory, made on first use.
inline const ScratchDirectory& scratchDirectory()
{
    static const ScratchDirectory directory;
    return directory;
}

}  // namespace kxfuzz
