#include "kx_common.h"
#include "online/element_kernels.h"
#include "online/input_readers.h"
#include "online/online_family.h"
#include "online/plain_copy.h"

namespace kx::online {
namespace {

constexpr KernelTable kKernels = makeKernelTable<ReadUnsigned32>();
constexpr KernelTable kKernelsAvx2 = makeKernelTable<ReadUnsigned32, true>();
constexpr LoopRow kUnsignedCopy = makePlainCopyRow<ReadUnsigned32>();
constexpr LoopRow kSignedCopy = makePlainCopyRow<ReadSigned32>();
constexpr OnlineFamily kUnsigned{ReadUnsigned32::kWidth, &kKernels, &kUnsignedCopy, &kKernelsAvx2};
constexpr OnlineFamily kSigned{ReadUnsigned32::kWidth, &kKernels, &kSignedCopy, &kKernelsAvx2};
constexpr OnlineFamily kNoCopy{ReadUnsigned32::kWidth, &kKernels, nullptr, &kKernelsAvx2};

}  // namespace

const OnlineFamily& thirtyTwoBitFamily(uint32_t inputType)
{
    switch (inputType) {
    case KXD_U32: return kUnsigned;
    case KXD_I32: return kSigned;
    default: return kNoCopy;
    }
}

}  // namespace kx::online
