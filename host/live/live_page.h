// The page's files, built into kxhost from host/live/page/.
#pragma once

#include <cstddef>

namespace kxhost {

struct PageFile {
    const char* path;  // "/live.js"
    const char* contentType;
    const unsigned char* bytes;
    std::size_t size;
};

extern const PageFile kPageFiles[];
extern const std::size_t kPageFileCount;

}  // namespace kxhost
