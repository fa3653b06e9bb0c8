/*
 * Applies one operation to every element of an image, from any numeric type to any other. After
 * the shared size checks and the type check, a specialised kernel is looked up for the current
 * processor path; if there is none, a table of plain loops, indexed by source and destination
 * type, supplies the loop. RGB24 copies skip the loops and move bytes.
 */
#include "ops/single_image.h"

#include <array>
#include <cmath>
#include <cstring>

#include "element_rules.h"
#include "ops/single_image_kernels.h"
#include "ops/single_image_ops.h"
#include "type_dispatch.h"
#include "value_rules.h"

namespace kx {
namespace {

using namespace single_image;

// One loop per (operation, source type, destination type). Element k is read
// before element k is written, so dst may be src.
template <class Src, class Dst, class Op>
bool elementLoop(void* dstData, const void* srcData, int32_t n, double a, double b)
{
    const Src* src = static_cast<const Src*>(srcData);
    Dst* dst = static_cast<Dst*>(dstData);
    bool failed = false;
    for (int32_t k = 0; k < n; ++k) {
        const double v = static_cast<double>(readArithmetic(src[k]));
        // The same flag goes through every call and the loop doesn't stop on failure, so an
        // operation may set it but must not clear it.
        dst[k] = storeReal<Dst>(ForDestination<Op, Dst>::type::apply(v, a, b, failed));
    }
    return failed;
}

// Binds Op so that pairTable has only the two element types left to fill in.
template <class Op>
struct MakeLoop {
    template <class Src, class Dst>
    static constexpr SingleImageLoop entry()
    {
        return &elementLoop<Src, Dst, Op>;
    }
};

template <class Op>
constexpr PairTable<SingleImageLoop> kLoops = pairTable<SingleImageLoop, MakeLoop<Op>>();

// The loop table of an operation; division by a zero or NaN constant becomes Zero.
const PairTable<SingleImageLoop>& loopsFor(int32_t op, double a)
{
    switch (op) {
    case KX_PROCESS_CLAMP: return kLoops<Clamp>;
    case KX_PROCESS_BAND: return kLoops<Band>;
    case KX_PROCESS_ADD_CONSTANT: return kLoops<AddConstant>;
    case KX_PROCESS_SUBTRACT_CONSTANT: return kLoops<SubtractConstant>;
    case KX_PROCESS_MULTIPLY_CONSTANT: return kLoops<MultiplyConstant>;
    // NaN needs its own test because it compares unequal to 0.0; -0.0 already matches.
    case KX_PROCESS_DIVIDE_CONSTANT: return (a == 0.0 || std::isnan(a)) ? kLoops<Zero> : kLoops<DivideConstant>;
    case KX_PROCESS_LOG10: return kLoops<Log10>;
    case KX_PROCESS_LN: return kLoops<Ln>;
    case KX_PROCESS_SQRT: return kLoops<Sqrt>;
    case KX_PROCESS_RECIPROCAL: return kLoops<Reciprocal>;
    // Any unlisted code converts, so callers must filter codes first.
    default: return kLoops<Convert>;
    }
}

// The checks both single-image paths share: data, then counts.
KxeErrorCode checkSizes(const KxdDataStruct& dst, const KxdDataStruct& src)
{
    if (dst.data == nullptr || src.data == nullptr) return KXE_NO_DATA;
    const int32_t nd = elementCount(dst);
    const int32_t ns = elementCount(src);
    // Tested before the mismatch, so counts 0 and 5 give KXE_NO_DATA.
    if (nd < 1 || ns < 1) return KXE_NO_DATA;
    if (nd != ns) return KXE_COUNT_MISMATCH;
    return KXE_SUCCESS;
}

}  // namespace

KxeErrorCode runSingleImage(int32_t op, const KxdDataStruct& dst, const KxdDataStruct& src, double a, double b)
{
    if (const KxeErrorCode sizes = checkSizes(dst, src); sizes != KXE_SUCCESS) return sizes;
    // Must precede the lookups, which index by type code minus 1.
    if (!isNumericType(src.type) || !isNumericType(dst.type)) return KXE_TYPE_NOT_SUPPORTED;
    SingleImageLoop loop = specialisedSingleImageLoop(op, a, src.type, dst.type, simd::activeKernelPath());
    if (loop == nullptr) loop = loopsFor(op, a)[src.type - 1][dst.type - 1];
    const bool failed = loop(dst.data, src.data, elementCount(src), a, b);
    return failed ? KXE_DOMAIN : KXE_SUCCESS;
}

KxeErrorCode runColourCopy(const KxdDataStruct& dst, const KxdDataStruct& src)
{
    if (const KxeErrorCode sizes = checkSizes(dst, src); sizes != KXE_SUCCESS) return sizes;
    if (src.type != KXD_RGB24) return KXE_TYPE_NOT_SUPPORTED;
    // Widening before multiplying matters: 800,000,000 pixels need 2,400,000,000 bytes, beyond
    // int32_t. memmove allows dst to be src.
    std::memmove(dst.data, src.data, static_cast<std::size_t>(elementCount(src)) * 3);
    return KXE_SUCCESS;
}

}  // namespace kx
