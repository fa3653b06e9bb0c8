/*
 * Builds one pair of kernel tables shared by the U32 and I32 families, which differ in their plain
 * copy row alone.
 */
#include "online/element_kernels.h"
#include "online/plain_copy.h"

namespace kx::online {
namespace {

constexpr KernelTable kKernels = makeKernelTable<ReadUnsigned32>();
constexpr KernelTable kKernelsAvx2 = makeKernelTable<ReadUnsigned32, true>();
constexpr LoopRow kUnsignedCopy = makePlainCopyRow<ReadUnsigned32>();
constexpr LoopRow kSignedCopy = makePlainCopyRow<ReadSigned32>();
constexpr OnlineFamily kUnsigned{ReadUnsigned32::kWidth, &kKernels, &kUnsignedCopy, &kKernelsAvx2};
// An I32 -1 enters the shared kernels as 4294967295, while kSignedCopy reads it as -1.
constexpr OnlineFamily kSigned{ReadUnsigned32::kWidth, &kKernels, &kSignedCopy, &kKernelsAvx2};

}  // namespace

const OnlineFamily& unsignedThirtyTwoBitFamily() { return kUnsigned; }
const OnlineFamily& signedThirtyTwoBitFamily() { return kSigned; }

}  // namespace kx::online
