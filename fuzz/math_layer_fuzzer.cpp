// Drives the math layer as a host does: a byte stream becomes a sequence of
// entry-point calls on a few instances and records. Calls the interface
// forbids a host to make (buffers smaller than their records describe, Bayer
// destinations too small for the pixels) are not made; everything the layer
// answers with a code (stale handles, slot 255, missing operands and
// references, short inputs, unknown codes and types) is.
//
// Records come in two kinds of shape: small ones (up to 40 x 40) and large
// declared ones (sides around 2^15, 2^16, 2^17, 2^31 or 2^32 - 1, or raw
// 32-bit values) whose xSize * ySize wraps to a small positive, zero or
// negative count. Either way the buffer holds exactly what the count rules
// let the layer touch, and ends at an inaccessible page, so a layer that
// walks the declared shape where it should walk the count faults.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "api/math_instance.h"
#include "element_rules.h"
#include "framecalc.h"
#include "fuzz_input.h"
#include "guarded_buffer.h"

namespace {

using kxfuzz::FuzzInput;
using Wide = unsigned __int128;  // sizes from two 32-bit sides and a width never overflow it

// Counts above this many elements are not drawn, so one call walks a few
// million elements at most (the layer may legitimately walk them all).
constexpr int64_t kMaxElements = int64_t{1} << 22;
// Elements the layer may be asked to walk in one input, summed over calls.
constexpr int64_t kWalkBudget = int64_t{1} << 25;
// Only the first bytes get a pattern: the rest stays on untouched zero pages.
constexpr std::size_t kPatternBytes = 1 << 16;

constexpr int64_t positive(int32_t count) { return count > 0 ? count : 0; }

// Elements a record may hold by the count rules: xSize * ySize (signed 32-bit)
// per plane over zSize planes (0 counting as 1), and, for the plain copy,
// xSize * ySize * zSize as one signed 32-bit product.
int64_t countedElements(const KxdDataStruct& rec)
{
    const int64_t perPlane = positive(kx::elementCount(rec)) * std::max<uint32_t>(rec.zSize, 1);
    const int64_t asVolume = positive(static_cast<int32_t>(rec.xSize * rec.ySize * rec.zSize));
    return std::max(perPlane, asVolume);
}

// One side of a record. Sides near 2^15, 2^16 and 2^17 multiply to 2^32 plus
// a small rest; near 46341 the product crosses 2^31; near 2^31 a side of 2
// wraps to a small count; near 2^32 the side reads as a small negative.
uint32_t side(FuzzInput& in, bool large)
{
    const uint8_t v = in.byte();
    if (!large) return v % 41;
    const int32_t near = static_cast<int32_t>(in.byte()) - 128;
    switch (v % 8) {
    case 0: return static_cast<uint32_t>(near + 128) % 41;
    case 1: return (1u << 16) + near;
    case 2: return (1u << 17) + near;
    case 3: return (1u << 15) + near;
    case 4: return 46341u + near;
    case 5: return (1u << 31) + near;
    case 6: return static_cast<uint32_t>(near);
    default: return in.take<uint32_t>();
    }
}

// A host record with a buffer exactly as large as it describes.
struct HostRecord {
    KxdDataStruct rec{};
    kxfuzz::GuardedBuffer buffer;
    int64_t elements = 0;  // what the layer may walk in it

    std::size_t capacity() const { return rec.data == nullptr ? 0 : buffer.size(); }

    void rebuild(FuzzInput& in)
    {
        rec.type = in.byte() % 21;
        const bool large = in.byte() >= 0xC0;
        rec.xSize = side(in, large);
        rec.ySize = side(in, large);
        rec.zSize = in.byte() % 4;
        const uint8_t pattern = in.byte();
        elements = countedElements(rec);
        if (elements > kMaxElements) {
            // Too many elements to walk in every call: the sides fall back to small ones.
            rec.xSize %= 41;
            rec.ySize %= 41;
            elements = countedElements(rec);
        }
        const std::size_t bytes = static_cast<std::size_t>(elements) * kx::elementSize(rec.type);
        uint8_t* raw = buffer.assign(bytes);
        for (std::size_t k = 0; k < std::min(bytes, kPatternBytes); ++k)
            raw[k] = static_cast<uint8_t>(pattern * (k + 1) ^ (k >> 3));
        // An empty record still gets a buffer (ending at the guard) half the time; the other half has null data.
        rec.data = (bytes == 0 && (pattern & 1)) ? nullptr : static_cast<void*>(raw);
    }
};

// Not codes of the layer: the layer must answer or ignore them.
constexpr int32_t kNotAProcessCode = 7;
constexpr int32_t kNotAConstantCode = 8;
constexpr int32_t kNotADataCode = 9002;

constexpr int32_t kProcessCodes[] = {KX_PROCESS_ADD,
                                     KX_PROCESS_SUBTRACT,
                                     KX_PROCESS_DIVIDE,
                                     KX_PROCESS_MULTIPLY,
                                     KX_PROCESS_CLAMP,
                                     KX_PROCESS_BAND,
                                     KX_PROCESS_ADD_CONSTANT,
                                     KX_PROCESS_SUBTRACT_CONSTANT,
                                     KX_PROCESS_MULTIPLY_CONSTANT,
                                     KX_PROCESS_DIVIDE_CONSTANT,
                                     KX_PROCESS_LOG10,
                                     KX_PROCESS_LN,
                                     KX_PROCESS_SQRT,
                                     KX_PROCESS_RECIPROCAL,
                                     KX_PROCESS_CONVERT,
                                     KX_PROCESS_BAYER_SIMPLE,
                                     KX_PROCESS_BAYER_INTERPOLATE,
                                     KX_PROCESS_INERT_2002,
                                     KX_PROCESS_ONLINE,
                                     KX_STEP_DARK,
                                     KX_STEP_GAIN,
                                     KX_STEP_SUM,
                                     KX_STEP_ROTATE90,
                                     KX_STEP_FLIP_VERTICAL,
                                     KX_STEP_FLIP_HORIZONTAL,
                                     KX_STEP_LOG,
                                     KX_STEP_THRESHOLD,
                                     KX_STEP_CLIP,
                                     KX_PROCESS_INERT_5,
                                     kNotAProcessCode,
                                     KX_PROCESS_NONE};
constexpr int32_t kConstantCodes[] = {KX_CONSTANT_A,
                                      KX_CONSTANT_B,
                                      KX_CONSTANT_FRAME_COUNT,
                                      KX_CONSTANT_RED_GAIN,
                                      KX_CONSTANT_GREEN_GAIN,
                                      KX_CONSTANT_BLUE_GAIN,
                                      KX_CONSTANT_RED_OFFSET,
                                      KX_CONSTANT_GREEN_OFFSET,
                                      KX_CONSTANT_BLUE_OFFSET,
                                      KX_CONSTANT_BAYER_RESERVED,
                                      KX_CONSTANT_BAYER_PATTERN,
                                      kNotAConstantCode};
constexpr double kValues[] = {0.0,
                              1.0,
                              -1.0,
                              2.5,
                              3.0,
                              255.0,
                              65535.0,
                              1e20,
                              -0.0,
                              std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(),
                              4.0};
constexpr int32_t kDataCodes[] = {KX_DATA_OPERAND0,     KX_DATA_OPERAND1,        KX_DATA_DARK,
                                  KX_DATA_RECIPROCAL,   KX_DATA_LOG_FACTOR,      KX_DATA_ONLINE_INPUT,
                                  KX_DATA_FLAT_BY_MEAN, KX_DATA_FLAT_BY_MAXIMUM, KX_DATA_FLAT_BY_MAXIMUM_2,
                                  kNotADataCode};

struct Session {
    std::array<HostRecord, 6> records;
    std::vector<uint32_t> handles;
    int64_t walkBudget = kWalkBudget;

    // Charges a call with every element of every record, more than any one
    // call may walk; false once the input's budget is spent.
    bool mayWalk()
    {
        int64_t elements = 0;
        for (const HostRecord& r : records) elements += r.elements;
        walkBudget -= elements;
        return walkBudget >= 0;
    }

    KxdDataStruct* record(FuzzInput& in)
    {
        const uint8_t k = in.byte();
        return k < records.size() ? &records[k].rec : nullptr;
    }

    const HostRecord* owner(const KxdDataStruct* rec) const
    {
        for (const HostRecord& r : records)
            if (&r.rec == rec) return &r;
        return nullptr;
    }

    uint32_t handle(FuzzInput& in)
    {
        const uint8_t k = in.byte();
        if (k < handles.size()) return handles[k];
        return k == 0xFF ? kx::kInstanceSlots : in.take<uint32_t>();  // stale, foreign or slot 255
    }

    // The Bayer conversions trust their caller with sizes: the destination
    // must hold the pixels, and the simple conversion reads 16-bit samples.
    bool hostMayProcess(uint32_t h, const KxdDataStruct* out) const
    {
        const kx::MathInstance* instance = kx::findInstance(h);
        if (instance == nullptr || out == nullptr || instance->operand0 == nullptr) return true;
        const int32_t code = instance->processCode;
        if (code != KX_PROCESS_BAYER_SIMPLE && code != KX_PROCESS_BAYER_INTERPOLATE) return true;
        const KxdDataStruct& src = *instance->operand0;
        const HostRecord* dst = owner(out);
        const HostRecord* source = owner(&src);
        if (dst == nullptr || source == nullptr || out->data == nullptr || src.data == nullptr) return false;
        const Wide samples = Wide{src.xSize} * src.ySize;
        if (code == KX_PROCESS_BAYER_SIMPLE) {
            const Wide pixels = Wide{out->xSize} * out->ySize;
            return source->capacity() >= samples * 2 && dst->capacity() >= pixels * 3;
        }
        // The interpolation reads W x H samples of the source's own type.
        return source->capacity() >= samples * kx::elementSize(src.type) && dst->capacity() >= samples * 3;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    Session session;
    int calls = 0;
    while (!in.empty() && ++calls < 200) {
        // The selector's top values also leave the answer pointers null, as a
        // careless host does; the other values keep their meaning.
        const uint8_t op = in.byte();
        const bool noOutputs = op >= 252;
        switch (op % 9) {
        case 0: {
            uint32_t h = 0;
            const uint32_t tag = in.take<uint32_t>() & 0xFFFFFF00u;
            if (MathCreate(0, tag, noOutputs ? nullptr : &h) == KXE_SUCCESS && !noOutputs) session.handles.push_back(h);
            break;
        }
        case 1: MathDelete(session.handle(in)); break;
        case 2: MathSetProcess(session.handle(in), in.pick(kProcessCodes), in.take<uint32_t>()); break;
        case 3: MathSetConstant(session.handle(in), in.pick(kConstantCodes), in.pick(kValues)); break;
        case 4: {
            const uint8_t k = in.byte() % session.records.size();
            session.records[k].rebuild(in);
            break;
        }
        case 5: {
            const uint32_t h = session.handle(in);
            const int32_t code = in.pick(kDataCodes);
            KxdDataStruct* rec = session.record(in);
            if (session.mayWalk()) MathSetData(h, code, rec);
            break;
        }
        case 6: {
            const uint32_t h = session.handle(in);
            KxdDataStruct* out = session.record(in);
            if (session.hostMayProcess(h, out) && session.mayWalk()) MathProcessData(h, out);
            break;
        }
        case 7: MathReset(session.handle(in)); break;
        default: {
            uint32_t count = 0, id = 0, deviceClass = 0, version[4] = {};
            char name[24];
            GetDeviceCount(noOutputs ? nullptr : &count);
            if (noOutputs) {
                GetDeviceID(name, nullptr, &deviceClass, 0);
                MathVerOfDLL(0, &version[0], nullptr, &version[2], &version[3]);
            } else {
                GetDeviceID(name, &id, &deviceClass, 0);
                MathVerOfDLL(0, &version[0], &version[1], &version[2], &version[3]);
            }
            break;
        }
        }
    }
    // Each input starts from an empty table: instances are the host's to delete.
    for (uint32_t slot = 0; slot < kx::kInstanceSlots; ++slot) MathDelete(slot);
    return 0;
}
