// The quarter turn of pre_steps.cpp for AVX2: blocks of elements turned in
// registers, walked in strips whose turned rows fill whole cache lines.
#pragma once

#include <cstddef>

namespace kx::online {

// Turns the frame of `rows` rows of `columns` elements of `width` bytes in
// `data` clockwise into `scratch` (rows become columns, as pre_steps.cpp
// describes). Returns false, writing nothing, when the kernel path is not
// AVX2 or the width has no vector form here.
bool quarterTurnIntoAvx2(const unsigned char* data, std::size_t columns, std::size_t rows, std::size_t width,
                         unsigned char* scratch) noexcept;

}  // namespace kx::online
