#include "online/element_kernels.h"
#include "online/plain_copy.h"

namespace kx::online {
namespace {

constexpr KernelTable kByteKernels = makeKernelTable<ReadGreyByte>();
constexpr LoopRow kByteCopy = makePlainCopyRow<ReadGreyByte>();
constexpr OnlineFamily kByte{ReadGreyByte::kWidth, &kByteKernels, &kByteCopy, nullptr};

constexpr KernelTable kColourKernels = makeKernelTable<ReadGreyColour>();
constexpr LoopRow kColourCopy = makePlainCopyRow<ReadGreyColour>();
constexpr OnlineFamily kColour{ReadGreyColour::kWidth, &kColourKernels, &kColourCopy, nullptr};

}  // namespace

const OnlineFamily& greyByteFamily() { return kByte; }
const OnlineFamily& greyColourFamily() { return kColour; }

}  // namespace kx::online
