/*
 * Builds the kernel and plain copy tables for one-byte grey and three-byte colour input, each with
 * a second kernel set for AVX2, and hands out the two families by reference.
 */
#include "online/element_kernels.h"
#include "online/plain_copy.h"

namespace kx::online {
namespace {

constexpr KernelTable kByteKernels = makeKernelTable<ReadGreyByte>();
constexpr LoopRow kByteCopy = makePlainCopyRow<ReadGreyByte>();
constexpr KernelTable kByteKernelsAvx2 = makeKernelTable<ReadGreyByte, true>();
constexpr OnlineFamily kByte{ReadGreyByte::kWidth, &kByteKernels, &kByteCopy, &kByteKernelsAvx2};

// Pixel bytes 10, 20 and 31 sum to 61, which ReadGreyColour gives as grey 20.
constexpr KernelTable kColourKernels = makeKernelTable<ReadGreyColour>();
constexpr LoopRow kColourCopy = makePlainCopyRow<ReadGreyColour>();
constexpr KernelTable kColourKernelsAvx2 = makeKernelTable<ReadGreyColour, true>();
constexpr OnlineFamily kColour{ReadGreyColour::kWidth, &kColourKernels, &kColourCopy, &kColourKernelsAvx2};

}  // namespace

const OnlineFamily& greyByteFamily() { return kByte; }
const OnlineFamily& greyColourFamily() { return kColour; }

}  // namespace kx::online
