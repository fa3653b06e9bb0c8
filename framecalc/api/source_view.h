// A source record that a call's destination may overwrite before reading
// it, and the copy that call reads instead.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "element_rules.h"
#include "kx_common.h"

namespace kx {

// The element loops walk forward, so a destination that shares a source's
// buffer is safe only where it starts with the source and its elements are
// no wider: each element is then written at or behind the bytes still to be
// read. A wider destination over the same buffer (U16 operands into an F32
// result in operand 0's buffer), or one starting inside the source, would
// overwrite source elements before they are read. Such a source is read from
// a copy of its own; no other call allocates here. (The online input may
// hold more elements than the output; the two element-wise families need
// equal counts and refuse others before touching a buffer.)
class SourceView {
public:
    // Element-wise operations: counts by the element count rule.
    SourceView(const KxdDataStruct& source, const KxdDataStruct& destination, bool equalCounts) noexcept
        : record_(source)
    {
        const int32_t count = elementCount(source);
        const int32_t destinationCount = elementCount(destination);
        if (count < 1 || destinationCount < 1 || (equalCounts && destinationCount != count) ||
            !isNumericType(source.type) || !isNumericType(destination.type))
            return;  // the operation refuses these records before it touches a buffer
        const bool sameStartSafe = elementSize(destination.type) <= elementSize(source.type);
        snapshot(static_cast<uint64_t>(count) * elementSize(source.type), destination.data,
                 static_cast<uint64_t>(destinationCount) * elementSize(destination.type), sameStartSafe);
    }

    // Any other reader: the bytes it reads and writes, and whether writing
    // from the source's own start is safe.
    SourceView(const KxdDataStruct& source, uint64_t sourceBytes, const void* destination, uint64_t destinationBytes,
               bool sameStartSafe) noexcept
        : record_(source)
    {
        snapshot(sourceBytes, destination, destinationBytes, sameStartSafe);
    }

    ~SourceView() { std::free(copy_); }
    SourceView(const SourceView&) = delete;
    SourceView& operator=(const SourceView&) = delete;

    // No memory for the copy: the operation does not run.
    bool failed() const noexcept { return failed_; }
    KxdDataStruct& record() noexcept { return record_; }

    // The online pre-steps rearrange their input in place: the source bytes
    // the destination did not overwrite take the copy's rearranged bytes.
    void writeBackOutsideDestination() const noexcept
    {
        if (copy_ == nullptr) return;
        const std::uintptr_t sourceEnd = sourceStart_ + sourceBytes_;
        const std::uintptr_t destinationEnd = destinationStart_ + destinationBytes_;
        auto put = [&](std::uintptr_t from, std::uintptr_t to) {
            if (from >= to) return;
            std::memcpy(reinterpret_cast<void*>(from), static_cast<const char*>(copy_) + (from - sourceStart_),
                        to - from);
        };
        put(sourceStart_, destinationStart_ < sourceEnd ? destinationStart_ : sourceEnd);
        put(destinationEnd > sourceStart_ ? destinationEnd : sourceStart_, sourceEnd);
    }

private:
    void snapshot(uint64_t sourceBytes, const void* destination, uint64_t destinationBytes, bool sameStartSafe) noexcept
    {
        if (record_.data == nullptr || destination == nullptr || sourceBytes == 0 || destinationBytes == 0) return;
        // Spans the address space cannot hold describe no real buffer.
        constexpr uint64_t kAddressable = std::numeric_limits<std::uintptr_t>::max() / 2;
        if (sourceBytes > kAddressable || destinationBytes > kAddressable) return;
        sourceStart_ = reinterpret_cast<std::uintptr_t>(record_.data);
        sourceBytes_ = static_cast<std::size_t>(sourceBytes);
        destinationStart_ = reinterpret_cast<std::uintptr_t>(destination);
        destinationBytes_ = static_cast<std::size_t>(destinationBytes);
        const bool overlap =
            sourceStart_ < destinationStart_ + destinationBytes && destinationStart_ < sourceStart_ + sourceBytes;
        if (!overlap || (sourceStart_ == destinationStart_ && sameStartSafe)) return;
        copy_ = std::malloc(sourceBytes_);
        if (copy_ == nullptr) {
            failed_ = true;
            return;
        }
        std::memcpy(copy_, record_.data, sourceBytes_);
        record_.data = copy_;
    }

    KxdDataStruct record_;
    void* copy_ = nullptr;
    bool failed_ = false;
    std::uintptr_t sourceStart_ = 0;
    std::size_t sourceBytes_ = 0;
    std::uintptr_t destinationStart_ = 0;
    std::size_t destinationBytes_ = 0;
};

}  // namespace kx
