// Drives the math layer as a host does: a byte stream becomes a sequence of
// entry-point calls on a few instances and records. Calls the interface
// forbids a host to make (buffers smaller than their records describe, Bayer
// destinations too small for the pixels) are not made; everything the layer
// answers with a code (stale handles, slot 255, missing operands and
// references, short inputs, unknown codes and types) is.
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "api/math_instance.h"
#include "element_rules.h"
#include "framecalc.h"
#include "fuzz_input.h"

namespace {

using kxfuzz::FuzzInput;

// A host record with a buffer exactly as large as it describes.
struct HostRecord {
    KxdDataStruct rec{};
    std::vector<uint64_t> storage;  // 8-byte aligned for every element type

    std::size_t capacity() const { return storage.size() * sizeof(uint64_t); }

    void rebuild(FuzzInput& in)
    {
        rec.type = in.byte() % 21;
        rec.xSize = in.byte() % 41;
        rec.ySize = in.byte() % 41;
        rec.zSize = in.byte() % 4;
        const std::size_t planes = rec.zSize == 0 ? 1 : rec.zSize;
        const std::size_t bytes = kx::elementSize(rec.type) * rec.xSize * rec.ySize * planes;
        storage.assign((bytes + 7) / 8, 0);
        auto* raw = reinterpret_cast<uint8_t*>(storage.data());
        const uint8_t pattern = in.byte();
        for (std::size_t k = 0; k < bytes; ++k) raw[k] = static_cast<uint8_t>(pattern * (k + 1) ^ (k >> 3));
        // An empty record still gets a buffer half the time; the other half has null data.
        rec.data = (storage.empty() && (pattern & 1)) ? nullptr : static_cast<void*>(storage.data());
    }
};

constexpr int32_t kProcessCodes[] = {1, 2, 3, 4, 256, 500, 501, 502, 503, 504, 505, 506, 507, 508, 509,
                                     2000, 2001, 2002, 9000, 9001, 9002, 9003, 9004, 9005, 9006, 9007,
                                     9008, 9009, 5, 7, 0};
constexpr int32_t kConstantCodes[] = {2, 3, 9002, 9009, 9010, 9011, 9012, 9013, 9014, 9015, 9016, 8};
constexpr double kValues[] = {0.0, 1.0, -1.0, 2.5, 3.0, 255.0, 65535.0, 1e20, -0.0,
                              std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(), 4.0};
constexpr int32_t kDataCodes[] = {0, 1, 9000, 9001, 9003, 9004, 9005, 9006, 9007, 9002};

struct Session {
    std::array<HostRecord, 6> records;
    std::vector<uint32_t> handles;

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
        return k == 0xFF ? 255u : in.take<uint32_t>();  // stale, foreign or slot 255
    }

    // The Bayer conversions trust their caller with sizes: the destination
    // must hold the pixels, and the simple conversion reads 16-bit samples.
    bool hostMayProcess(uint32_t h, const KxdDataStruct* out) const
    {
        const kx::MathInstance* instance = kx::findInstance(h);
        if (instance == nullptr || out == nullptr || instance->operand0 == nullptr) return true;
        const int32_t code = instance->processCode;
        if (code != 2000 && code != 2001) return true;
        const KxdDataStruct& src = *instance->operand0;
        const HostRecord* dst = owner(out);
        const HostRecord* source = owner(&src);
        if (dst == nullptr || source == nullptr || out->data == nullptr || src.data == nullptr) return false;
        if (code == 2000) {
            const std::size_t pixels = static_cast<std::size_t>(out->xSize) * out->ySize;
            return source->capacity() >= static_cast<std::size_t>(src.xSize) * src.ySize * 2 &&
                   dst->capacity() >= pixels * 3;
        }
        return dst->capacity() >= static_cast<std::size_t>(src.xSize) * src.ySize * 3;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    Session session;
    int calls = 0;
    while (!in.empty() && ++calls < 200) {
        switch (in.byte() % 9) {
        case 0: {
            uint32_t h = 0;
            if (MathCreate(0, in.take<uint32_t>() & 0xFFFFFF00u, &h) == KXE_SUCCESS) session.handles.push_back(h);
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
        case 5: MathSetData(session.handle(in), in.pick(kDataCodes), session.record(in)); break;
        case 6: {
            const uint32_t h = session.handle(in);
            KxdDataStruct* out = session.record(in);
            if (session.hostMayProcess(h, out)) MathProcessData(h, out);
            break;
        }
        case 7: MathReset(session.handle(in)); break;
        default: {
            uint32_t count = 0;
            GetDeviceCount(&count);
            break;
        }
        }
    }
    // Each input starts from an empty table: instances are the host's to delete.
    for (uint32_t slot = 0; slot < 255; ++slot) MathDelete(slot);
    return 0;
}
