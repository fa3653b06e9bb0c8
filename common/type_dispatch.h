// Maps element type codes to C++ types so kernels are written once as
// templates and picked from a table once per call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>

namespace kx {

// Index k holds the C++ type of numeric type code k + 1.
using NumericTypes = std::tuple<int8_t, int16_t, int32_t, float, double, uint8_t, uint16_t, uint32_t>;
inline constexpr std::size_t kNumericTypeCount = std::tuple_size_v<NumericTypes>;

template <std::size_t Index>
using NumericTypeAt = std::tuple_element_t<Index, NumericTypes>;

// A table over (source type, destination type) of Make::template entry<Src, Dst>(),
// indexed [source code - 1][destination code - 1].
template <class Fn, class Make>
constexpr auto pairTable()
{
    using Row = std::array<Fn, kNumericTypeCount>;
    return []<std::size_t... S>(std::index_sequence<S...>) {
        auto row = []<std::size_t Si, std::size_t... D>(std::integral_constant<std::size_t, Si>,
                                                         std::index_sequence<D...>) {
            return Row{Make::template entry<NumericTypeAt<Si>, NumericTypeAt<D>>()...};
        };
        return std::array<Row, kNumericTypeCount>{
            row(std::integral_constant<std::size_t, S>{}, std::make_index_sequence<kNumericTypeCount>{})...};
    }(std::make_index_sequence<kNumericTypeCount>{});
}

// A table over one type: Make::template entry<T>(), indexed [code - 1].
template <class Fn, class Make>
constexpr auto typeTable()
{
    return []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<Fn, kNumericTypeCount>{Make::template entry<NumericTypeAt<I>>()...};
    }(std::make_index_sequence<kNumericTypeCount>{});
}

}  // namespace kx
