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

// Tables over one, two and three numeric types, indexed by type code - 1 in
// the order of the type parameters.
template <class Fn>
using TypeTable = std::array<Fn, kNumericTypeCount>;
template <class Fn>
using PairTable = std::array<TypeTable<Fn>, kNumericTypeCount>;
template <class Fn>
using TripleTable = std::array<PairTable<Fn>, kNumericTypeCount>;

// Make::template entry<T>() for every numeric type T.
template <class Fn, class Make>
constexpr TypeTable<Fn> typeTable()
{
    return []<std::size_t... I>(std::index_sequence<I...>)
    {
        return TypeTable<Fn>{Make::template entry<NumericTypeAt<I>>()...};
    }
    (std::make_index_sequence<kNumericTypeCount>{});
}

// Make::template entry<Src, Dst>() for every (source type, destination type).
template <class Fn, class Make>
constexpr PairTable<Fn> pairTable()
{
    return []<std::size_t... S>(std::index_sequence<S...>)
    {
        auto row =
            []<std::size_t Si, std::size_t... D>(std::integral_constant<std::size_t, Si>, std::index_sequence<D...>)
        {
            return TypeTable<Fn>{Make::template entry<NumericTypeAt<Si>, NumericTypeAt<D>>()...};
        };
        return PairTable<Fn>{
            row(std::integral_constant<std::size_t, S>{}, std::make_index_sequence<kNumericTypeCount>{})...};
    }
    (std::make_index_sequence<kNumericTypeCount>{});
}

namespace type_dispatch_detail {

// The pair table of Make with its first type fixed: one plane of a triple table.
template <class Fn, class Make>
struct PlaneOf {
    template <class First>
    struct Bound {
        template <class Second, class Third>
        static constexpr Fn entry()
        {
            return Make::template entry<First, Second, Third>();
        }
    };

    template <class First>
    static constexpr PairTable<Fn> entry()
    {
        return pairTable<Fn, Bound<First>>();
    }
};

}  // namespace type_dispatch_detail

// Make::template entry<A, B, C>() for every three numeric types.
template <class Fn, class Make>
constexpr TripleTable<Fn> tripleTable()
{
    return typeTable<PairTable<Fn>, type_dispatch_detail::PlaneOf<Fn, Make>>();
}

}  // namespace kx
