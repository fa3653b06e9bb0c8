#include "online/statistics.h"

#include <array>
#include <cmath>
#include <limits>
#include <type_traits>

#include "element_rules.h"
#include "type_dispatch.h"

namespace kx {
namespace {

// Statistics read every type by its own width and signedness: U32 values of
// 2^31 and above stay positive here, unlike in image arithmetic.
template <class T>
double sumOf(const void* data, int32_t count)
{
    const T* elements = static_cast<const T*>(data);
    double sum = 0.0;
    for (int32_t k = 0; k < count; ++k) sum += static_cast<double>(elements[k]);
    return sum;
}

template <class T>
double maximumOf(const void* data, int32_t count)
{
    const T* elements = static_cast<const T*>(data);
    T maximum = std::numeric_limits<T>::lowest();
    for (int32_t k = 0; k < count; ++k) {
        const T x = elements[k];
        if constexpr (std::is_floating_point_v<T>) {
            // A NaN on either side replaces the maximum, so a NaN survives only as the last element.
            if (x > maximum || std::isnan(x) || std::isnan(maximum)) maximum = x;
        } else {
            if (x > maximum) maximum = x;
        }
    }
    return static_cast<double>(maximum);
}

using Reduce = double (*)(const void*, int32_t);

struct MakeSum {
    template <class T>
    static constexpr Reduce entry()
    {
        return &sumOf<T>;
    }
};
struct MakeMaximum {
    template <class T>
    static constexpr Reduce entry()
    {
        return &maximumOf<T>;
    }
};

constexpr auto kSums = typeTable<Reduce, MakeSum>();
constexpr auto kMaxima = typeTable<Reduce, MakeMaximum>();

}  // namespace

KxeErrorCode meanStatistic(const KxdDataStruct& rec, double* result)
{
    const int32_t count = elementCount(rec);
    // A record without elements sums to 0.0; the division then gives NaN for a count of 0.
    const double sum = (isNumericType(rec.type) && count > 0) ? kSums[rec.type - 1](rec.data, count) : 0.0;
    *result = sum / static_cast<double>(count);
    return isNumericType(rec.type) ? KXE_SUCCESS : KXE_STATISTIC_TYPE;
}

KxeErrorCode maximumStatistic(const KxdDataStruct& rec, double* result)
{
    if (!isNumericType(rec.type)) return KXE_STATISTIC_TYPE;
    *result = kMaxima[rec.type - 1](rec.data, elementCount(rec));
    return KXE_SUCCESS;
}

}  // namespace kx
