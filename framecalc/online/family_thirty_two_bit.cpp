#include "online/element_kernels.h"
#include "online/plain_copy.h"

namespace kx::online {
namespace {

constexpr KernelTable kKernels = makeKernelTable<ReadUnsigned32>();
constexpr LoopRow kUnsignedCopy = makePlainCopyRow<ReadUnsigned32>();
constexpr LoopRow kSignedCopy = makePlainCopyRow<ReadSigned32>();
constexpr OnlineFamily kUnsigned{ReadUnsigned32::kWidth, &kKernels, &kUnsignedCopy, nullptr};
constexpr OnlineFamily kSigned{ReadUnsigned32::kWidth, &kKernels, &kSignedCopy, nullptr};

}  // namespace

const OnlineFamily& unsignedThirtyTwoBitFamily() { return kUnsigned; }
const OnlineFamily& signedThirtyTwoBitFamily() { return kSigned; }

}  // namespace kx::online
