#include "api/reference_copies.h"

#include <cstdlib>

#include "element_rules.h"
#include "ops/single_image.h"

namespace kx {

void releaseCopy(KxdDataStruct*& copy) noexcept
{
    if (copy == nullptr) return;
    std::free(copy->data);
    std::free(copy);
    copy = nullptr;
}

KxeErrorCode makeCopy(KxdDataStruct*& copy, const KxdDataStruct& rec, int32_t op, uint32_t type) noexcept
{
    releaseCopy(copy);

    // The conversion would refuse these sources with these codes anyway;
    // answering before the allocation keeps a record that declares a huge
    // shape but has no buffer, or no numeric type, from reserving gigabytes.
    const int32_t count = elementCount(rec);
    if (rec.data == nullptr || count < 1) return KXE_NO_DATA;
    if (!isNumericType(rec.type)) return KXE_TYPE_NOT_SUPPORTED;
    const auto elements = static_cast<std::size_t>(count);

    auto* made = static_cast<KxdDataStruct*>(std::calloc(1, sizeof(KxdDataStruct)));
    void* buffer = std::malloc(elements * elementSize(type));
    if (made == nullptr || buffer == nullptr) {
        std::free(buffer);
        std::free(made);
        return KXE_NO_DATA;
    }
    made->data = buffer;
    made->xSize = rec.xSize;
    made->ySize = rec.ySize;
    made->type = type;
    made->zSize = 1;

    const KxeErrorCode result = runSingleImage(op, *made, rec, 0.0, 0.0);
    if (result != KXE_SUCCESS) {
        releaseCopy(made);
        return result;
    }
    copy = made;
    return result;
}

}  // namespace kx
