#include "arith2/two_image.h"

#include <type_traits>

#include "arith2/two_image_kernels.h"
#include "arith2/two_image_ops.h"
#include "element_rules.h"
#include "framecalc.h"
#include "type_dispatch.h"
#include "value_rules.h"

namespace kx {
namespace {

using namespace two_image;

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

template <class Op>
struct MakeLoop {
    template <class A, class B, class Dst>
    static constexpr TwoImageLoop entry()
    {
        return &elementLoop<ArithmeticValue<A>, ArithmeticValue<B>, Dst, Op>;
    }
};

// Indexed [operand 0 code - 1][operand 1 code - 1][destination code - 1].
template <class Op>
constexpr TripleTable<TwoImageLoop> kLoops = tripleTable<TwoImageLoop, MakeLoop<Op>>();

// Null for a code outside the four, which the dispatch never passes.
const TripleTable<TwoImageLoop>* loopsFor(int32_t process)
{
    switch (process) {
    case KX_PROCESS_ADD: return &kLoops<Add>;
    case KX_PROCESS_SUBTRACT: return &kLoops<Subtract>;
    case KX_PROCESS_DIVIDE: return &kLoops<Divide>;
    case KX_PROCESS_MULTIPLY: return &kLoops<Multiply>;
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
    const TripleTable<TwoImageLoop>* loops = loopsFor(process);
    if (loops == nullptr) return KXE_PROCESS_NOT_SUPPORTED;
    if (const KxeErrorCode checked = checkRecords(dst, a, b); checked != KXE_SUCCESS) return checked;
    TwoImageLoop loop = specialisedTwoImageLoop(process, a.type, b.type, dst.type, simd::activeKernelPath());
    if (loop == nullptr) loop = (*loops)[a.type - 1][b.type - 1][dst.type - 1];
    const bool zeroDivisor = loop(dst.data, a.data, b.data, elementCount(dst));
    return zeroDivisor ? KXE_DOMAIN : KXE_SUCCESS;
}

}  // namespace kx
