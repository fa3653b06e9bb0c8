// A host buffer that ends exactly where the layer must stop reading. The
// bytes are mapped lazily (MAP_NORESERVE), so a record may declare a huge
// shape over a buffer of millions of elements without the memory being
// committed until touched. An access below or past the buffer faults:
// inaccessible pages sit on both sides, and the few bytes between the buffer
// and those pages are poisoned for AddressSanitizer, which keeps no other
// record of mapped memory.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KX_FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KX_FUZZ_ASAN 1
#endif
#ifdef KX_FUZZ_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace kxfuzz {

class GuardedBuffer {
public:
    GuardedBuffer() = default;
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;
    ~GuardedBuffer() { release(); }

    // A fresh zero-filled buffer of `bytes` bytes, 8-byte aligned as a
    // host's allocator would give it.
    uint8_t* assign(std::size_t bytes)
    {
        release();
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::size_t padded = (bytes + 7) & ~std::size_t{7};
        dataPages_ = (padded + page - 1) / page * page;
        mappedBytes_ = dataPages_ + 2 * page;
        void* mapped = mmap(nullptr, mappedBytes_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (mapped == MAP_FAILED) std::abort();
        mapped_ = static_cast<uint8_t*>(mapped);
        uint8_t* const dataBegin = mapped_ + page;
        if (dataPages_ > 0 && mprotect(dataBegin, dataPages_, PROT_READ | PROT_WRITE) != 0) std::abort();
        begin_ = dataBegin + dataPages_ - padded;
        size_ = bytes;
        poison(dataBegin, static_cast<std::size_t>(begin_ - dataBegin));
        poison(begin_ + bytes, padded - bytes);
        return begin_;
    }

    uint8_t* data() const { return begin_; }
    std::size_t size() const { return size_; }

private:
    static void poison(const uint8_t* at, std::size_t bytes)
    {
#ifdef KX_FUZZ_ASAN
        ASAN_POISON_MEMORY_REGION(at, bytes);
#else
        (void)at, (void)bytes;
#endif
    }

    void release()
    {
        if (mapped_ == nullptr) return;
#ifdef KX_FUZZ_ASAN
        // Shadow outlives the mapping: a later mapping at the same address
        // must not find these bytes still poisoned.
        ASAN_UNPOISON_MEMORY_REGION(mapped_, mappedBytes_);
#endif
        munmap(mapped_, mappedBytes_);
        mapped_ = begin_ = nullptr;
        size_ = dataPages_ = mappedBytes_ = 0;
    }

    uint8_t* mapped_ = nullptr;
    uint8_t* begin_ = nullptr;
    std::size_t size_ = 0;
    std::size_t dataPages_ = 0;
    std::size_t mappedBytes_ = 0;
};

}  // namespace kxfuzz
