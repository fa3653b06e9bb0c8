/*
 * Turns a Bayer mosaic into RGB24 pixels and finds the instantiation that does so for a run-time
 * element type code. After the argument checks, a frame goes to the lookup tables, the exact AVX2
 * rows or the pixel-by-pixel walk, depending on the active kernel path and the sample size. The
 * tables may decline a frame, which then falls through to the other two. The lookup by type code
 * goes through an array of function pointers built at compile time.
 */
#include "bayer/typed_interpolation.h"

#include <type_traits>

#include "bayer/bayer_pattern.h"
#include "bayer/colour_transform.h"
#include "bayer/exact_interpolation.h"
#include "bayer/mosaic_walk.h"
#include "bayer/table_interpolation.h"
#include "element_rules.h"
#include "simd/kernel_path.h"
#include "type_dispatch.h"

namespace kx {

template <class Sample>
KxeErrorCode interpolateTyped(KxdDataStruct* dst, const KxdDataStruct* src, uint16_t shift, const BayerParameters& p)
{
    if (dst == nullptr || src == nullptr || dst->data == nullptr || src->data == nullptr) return KXE_NO_DATA;
    // Row 0 reads row 1 and columns 1 and W-2: a smaller frame has no pixel
    // the rules can make.
    if (src->xSize < 2 || src->ySize < 2) return KXE_NO_DATA;
    // Stride and width are both xSize: rows are read as packed, without padding.
    const MosaicView<Sample> mosaic{static_cast<const Sample*>(src->data), src->xSize, src->xSize, src->ySize};
    // The initialisers are positional, blue first, so swapped channels of the same types would
    // still compile.
    const SaturatingTransform transform{
        {p.blueOffset, p.blueGain}, {p.greenOffset, p.greenGain}, {p.redOffset, p.redGain}, shiftBitsOf(shift)};
    auto* out = static_cast<uint8_t*>(dst->data);
    const InteriorLayout interior = interiorLayoutOf(p.pattern);
    const simd::KernelPath path = simd::activeKernelPath();
    // 32-bit samples skip the tables on AVX2: the exact rows are faster
    // than any lookup there.
    const bool tablesFirst =
        path == simd::KernelPath::Baseline || (path == simd::KernelPath::Avx2 && sizeof(Sample) <= 2);
    // A false return leaves the whole frame to the code below, so this must stay ahead of both
    // fallbacks.
    if (tablesFirst && interpolateThroughTables(mosaic, out, transform, interior, path)) return KXE_SUCCESS;
    if (path == simd::KernelPath::Avx2) {
        interpolateExactly(mosaic, out, transform, interior, path);
        return KXE_SUCCESS;
    }
    // The border layout is fixed whatever p.pattern says; the pattern reaches only the interior,
    // through interior.
    walkMosaic<Sample, EdgeLayout::BlueInEvenRows>(mosaic, out, transform, interior);
    return KXE_SUCCESS;
}

// A further sample type needs its line here, its extern declaration in the header and its entry in
// kIsBayerSample.
template KxeErrorCode interpolateTyped<uint8_t>(KxdDataStruct*, const KxdDataStruct*, uint16_t, const BayerParameters&);
template KxeErrorCode interpolateTyped<uint16_t>(KxdDataStruct*, const KxdDataStruct*, uint16_t,
                                                 const BayerParameters&);
template KxeErrorCode interpolateTyped<int16_t>(KxdDataStruct*, const KxdDataStruct*, uint16_t, const BayerParameters&);
template KxeErrorCode interpolateTyped<uint32_t>(KxdDataStruct*, const KxdDataStruct*, uint16_t,
                                                 const BayerParameters&);
template KxeErrorCode interpolateTyped<int32_t>(KxdDataStruct*, const KxdDataStruct*, uint16_t, const BayerParameters&);

namespace {

template <class T>
inline constexpr bool kIsBayerSample =
    std::is_same_v<T, uint8_t> || std::is_same_v<T, uint16_t> || std::is_same_v<T, int16_t> ||
    std::is_same_v<T, uint32_t> || std::is_same_v<T, int32_t>;

struct MakeInterpolation {
    template <class T>
    static constexpr TypedInterpolation entry()
    {
        // The discarded branch is never instantiated, so other element types need no
        // interpolateTyped.
        if constexpr (kIsBayerSample<T>)
            return &interpolateTyped<T>;
        else
            return nullptr;
    }
};

constexpr auto kInterpolations = typeTable<TypedInterpolation, MakeInterpolation>();

}  // namespace

TypedInterpolation typedInterpolationFor(uint32_t type) noexcept
{
    // The test comes before the index: type 0 would wrap to 4294967295.
    return isNumericType(type) ? kInterpolations[type - 1] : nullptr;
}

}  // namespace kx
