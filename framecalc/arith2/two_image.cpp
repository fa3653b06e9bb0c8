#include "arith2/two_image.h"

#include <array>
#include <type_traits>

#include "arith2/two_image_fast.h"
#include "arith2/two_image_ops.h"
#include "element_rules.h"
#include "type_dispatch.h"
#include "value_rules.h"

namespace kx {
namespace {

using namespace two_image;

// Returns whether a divide met a zero divisor.
using Loop = bool (*)(void* dst, const void* a, const void* b, int32_t n);

// One loop per (operand 0 type, operand 1 type, destination type, operation).
// A and B are the value types read (U32 operands arrive as I32, so they share
// those loops). Element k of both operands is read before element k of the
// destination is written, so the destination may be an operand's buffer.
template <class A, class B, class Dst, class Op>
bool elementLoop(void* dstData, const void* aData, const void* bData, int32_t n)
{
    const A* a = static_cast<const A*>(aData);
    const B* b = static_cast<const B*>(bData);
    Dst* dst = static_cast<Dst*>(dstData);
    bool zeroDivisor = false;
    for (int32_t k = 0; k < n; ++k) {
        if constexpr (std::is_floating_point_v<Dst>) {
            // Integers and F32 values are exact in double; one rounding, at the store.
            const double x = static_cast<double>(a[k]);
            const double y = static_cast<double>(b[k]);
            dst[k] = storeReal<Dst>(Op::real(x, y, zeroDivisor));
        } else {
            const Dst x = toIntegerDestination<Dst>(a[k]);
            const Dst y = toIntegerDestination<Dst>(b[k]);
            dst[k] = Op::template integer<Dst>(x, y, zeroDivisor);
        }
    }
    return zeroDivisor;
}

using PairLoops = std::array<std::array<Loop, kNumericTypeCount>, kNumericTypeCount>;

// Rows over (operand 1 type, destination type) for one operand 0 type.
template <class A, class Op>
struct MakeLoop {
    template <class B, class Dst>
    static constexpr Loop entry() { return &elementLoop<ArithmeticValue<A>, ArithmeticValue<B>, Dst, Op>; }
};

template <class Op>
struct MakePairLoops {
    template <class A>
    static constexpr PairLoops entry() { return pairTable<Loop, MakeLoop<A, Op>>(); }
};

// Indexed [operand 0 code - 1][operand 1 code - 1][destination code - 1].
using OperationLoops = std::array<PairLoops, kNumericTypeCount>;

template <class Op>
constexpr OperationLoops kLoops = typeTable<PairLoops, MakePairLoops<Op>>();

// Null for a code outside 1 to 4, which the dispatch never passes.
const OperationLoops* loopsFor(int32_t process)
{
    switch (process) {
    case kAdd: return &kLoops<Add>;
    case kSubtract: return &kLoops<Subtract>;
    case kDivide: return &kLoops<Divide>;
    case kMultiply: return &kLoops<Multiply>;
    default: return nullptr;
    }
}

// Data, then counts, then types: a record wrong in both count and type gives 8004.
KxeErrorCode checkRecords(const KxdDataStruct& dst, const KxdDataStruct& a, const KxdDataStruct& b)
{
    if (dst.data == nullptr || a.data == nullptr || b.data == nullptr) return KXE_NO_DATA;
    const int32_t nd = elementCount(dst);
    const int32_t na = elementCount(a);
    const int32_t nb = elementCount(b);
    if (nd < 1 || na < 1 || nb < 1) return KXE_NO_DATA;
    if (na != nb || nd != na) return KXE_COUNT_MISMATCH;
    if (!isNumericType(a.type) || !isNumericType(b.type) || !isNumericType(dst.type)) return KXE_TYPE_NOT_SUPPORTED;
    return KXE_SUCCESS;
}

}  // namespace

KxeErrorCode runTwoImage(int32_t process, const KxdDataStruct& dst, const KxdDataStruct& a, const KxdDataStruct& b)
{
    const OperationLoops* loops = loopsFor(process);
    if (loops == nullptr) return KXE_PROCESS_NOT_SUPPORTED;
    if (const KxeErrorCode checked = checkRecords(dst, a, b); checked != KXE_SUCCESS) return checked;
    Loop loop = fastTwoImageLoop(process, a.type, b.type, dst.type, simd::activeKernelPath());
    if (loop == nullptr) loop = (*loops)[a.type - 1][b.type - 1][dst.type - 1];
    const bool zeroDivisor = loop(dst.data, a.data, b.data, elementCount(dst));
    return zeroDivisor ? KXE_DOMAIN : KXE_SUCCESS;
}

}  // namespace kx
