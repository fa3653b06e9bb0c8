#include "online/element_kernels.h"
#include "online/plain_copy.h"

namespace kx::online {
namespace {

constexpr KernelTable kKernels = makeKernelTable<ReadUnsigned16>();
constexpr LoopRow kPlainCopy = makePlainCopyRow<ReadUnsigned16>();
// Camera frames of 16 bits are the hot path: their loops also exist for AVX2.
constexpr KernelTable kKernelsAvx2 = makeKernelTable<ReadUnsigned16, true>();
constexpr OnlineFamily kFamily{ReadUnsigned16::kWidth, &kKernels, &kPlainCopy, &kKernelsAvx2};

}  // namespace

const OnlineFamily& generalFamily() { return kFamily; }

}  // namespace kx::online
