/*
 * Allocates zeroed images within the layers' element limit, lends them out as records, and
 * translates between element type codes and short names through one table.
 */
#include "image.h"

#include <array>
#include <limits>

#include "element_rules.h"
#include "host_error.h"

namespace kxhost {

namespace {

struct TypeName {
    uint32_t type;
    const char* name;
};

constexpr std::array<TypeName, 10> kTypeNames = {{
    {KXD_I8, "i8"},
    {KXD_I16, "i16"},
    {KXD_I32, "i32"},
    {KXD_F32, "f32"},
    {KXD_F64, "f64"},
    {KXD_U8, "u8"},
    {KXD_U16, "u16"},
    {KXD_U32, "u32"},
    {KXD_RGB24, "rgb24"},
    {KXD_C24, "c24"},
}};

}  // namespace

Image Image::blank(uint32_t width, uint32_t height, uint32_t type)
{
    // The layers count elements as a signed 32-bit product.
    const uint64_t count = uint64_t{width} * height;
    // 46340 x 46340 is 2147395600 elements and passes; 46341 x 46341 is 2147488281, above
    // 2147483647, and is refused. The 64-bit product itself cannot wrap.
    if (width == 0 || height == 0 || count > uint64_t{std::numeric_limits<int32_t>::max()})
        badInput("image size " + std::to_string(width) + " x " + std::to_string(height) + " is not usable");
    Image image;
    image.width = width;
    image.height = height;
    image.type = type;
    image.bytes.assign(static_cast<std::size_t>(count) * kx::elementSize(type), 0);
    return image;
}

KxdDataStruct Image::record()
{
    // The braces zero every field not set below; a single frame has zSize 1.
    KxdDataStruct rec{};
    rec.data = bytes.data();
    rec.xSize = width;
    rec.ySize = height;
    rec.type = type;
    rec.zSize = 1;
    return rec;
}

std::string typeName(uint32_t type)
{
    for (const TypeName& entry : kTypeNames)
        if (entry.type == type) return entry.name;
    return "type " + std::to_string(type);
}

uint32_t numericTypeFromName(const std::string& name)
{
    // A name found in the table still gives 0 when isNumericType turns its type down.
    for (const TypeName& entry : kTypeNames)
        if (name == entry.name && kx::isNumericType(entry.type)) return entry.type;
    return 0;
}

}  // namespace kxhost
