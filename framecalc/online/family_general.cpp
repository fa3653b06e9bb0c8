#include "online/element_kernels.h"
#include "online/input_readers.h"
#include "online/online_family.h"
#include "online/plain_copy.h"

namespace kx::online {
namespace {

constexpr KernelTable kKernels = makeKernelTable<ReadUnsigned16>();
constexpr LoopRow kPlainCopy = makePlainCopyRow<ReadUnsigned16>();
constexpr OnlineFamily kFamily{ReadUnsigned16::kWidth, &kKernels, &kPlainCopy};

}  // namespace

const OnlineFamily& generalFamily() { return kFamily; }

}  // namespace kx::online
