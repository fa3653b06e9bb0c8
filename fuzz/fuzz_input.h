// Reads a fuzzer's bytes as a stream of small values; past the end every read gives 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kxfuzz {

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return offset_ >= size_; }

    template <class T>
    T take()
    {
        T value{};
        const std::size_t n = offset_ < size_ ? (size_ - offset_ < sizeof(T) ? size_ - offset_ : sizeof(T)) : 0;
        if (n > 0) std::memcpy(&value, data_ + offset_, n);
        offset_ += sizeof(T);
        return value;
    }

    uint8_t byte() { return take<uint8_t>(); }

    // One of the listed values, or (for the last choice) a raw value from the stream.
    template <class T, std::size_t N>
    T pick(const T (&choices)[N])
    {
        const uint8_t index = byte();
        return index < N ? choices[index] : take<T>();
    }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
};

}  // namespace kxfuzz
