// The detector layer against the recording double of the instrument
// library, whose answers come from the fuzzer: results, queued results,
// integer, double and text outputs, then a sequence of entry-point calls
// with arbitrary handles, detectors and values. The layer and the double are
// loaded from a scratch directory, as a host loads them.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_input.h"
#include "scratch_directory.h"
#include "sensorlink.h"

namespace {

using kxfuzz::FuzzInput;

constexpr const char* kLibraryFunctions[] = {"ARC_Ver",
                                             "ARC_get_Num_Found_Inst_Ports",
                                             "ARC_Search_For_Inst",
                                             "ARC_Open_ReadOut",
                                             "ARC_get_ReadOut_Model_CString",
                                             "ARC_get_ReadOut_Serial_CString",
                                             "ARC_Valid_ReadOut_Enum",
                                             "ARC_Det_Read",
                                             "ARC_Det_ReadAll",
                                             "ARC_Valid_Det_Num",
                                             "ARC_set_Det_HV_on",
                                             "ARC_set_Det_HV_off",
                                             "ARC_set_Det_HV_Volts",
                                             "ARC_get_Det_HVon",
                                             "ARC_get_Det_HV_Volts",
                                             "ARC_set_Det_Range",
                                             "ARC_get_Det_Range",
                                             "ARC_get_Det_Range_Factor",
                                             "ARC_set_ReadOut_ITime_ms",
                                             "ARC_get_ReadOut_ITime_ms",
                                             "ARC_set_Det_NumAvgRead",
                                             "ARC_get_Det_NumAvgRead",
                                             "ARC_set_Det_BiPolar",
                                             "ARC_set_Det_UniPolar",
                                             "ARC_set_Det_Type",
                                             "ARC_get_Det_Type",
                                             "ARC_get_Det_BiPolar"};
constexpr uint32_t kHandles[] = {0x8001, 0x8002, 0x0001, 0x0002, 0x8201, 0, 0x8010, 0x8011};
constexpr double kValues[] = {0.0, 1499.9, -0.5, 1e20, -1e20, 2147483648.0, 250.9, 3.0};
constexpr int32_t kAnswers[] = {0, 1, -1, 0x10000, 2, 0x7FFF, INT32_MIN, 5};
constexpr int32_t kRecordedCallsPerInput = 256;
// SPDCreate walks every port the library reports, up to 32767, each with five
// calls of the double; four opens per input keep the worst input well under a
// second while every port count stays reachable.
constexpr int kOpensPerInput = 4;

struct Layer {
    // clang-format off
#define KX_ENTRY(name) decltype(&::name) name = nullptr;
    KX_ENTRY(GetDeviceCount) KX_ENTRY(GetDeviceID) KX_ENTRY(SPDCreate) KX_ENTRY(SPDCreateEx) KX_ENTRY(SPDDelete)
    KX_ENTRY(SPDSetHV) KX_ENTRY(SPDGetHV) KX_ENTRY(SPDSetGain) KX_ENTRY(SPDGetGain) KX_ENTRY(SPDSetExposure)
    KX_ENTRY(SPDGetExposure) KX_ENTRY(SPDSetNumAvgRds) KX_ENTRY(SPDGetNumAvgRds) KX_ENTRY(SPDRead)
    KX_ENTRY(SPDReadAll) KX_ENTRY(SPDSetDetType) KX_ENTRY(SPDGetDetType) KX_ENTRY(SPDGetSerialNum)
    KX_ENTRY(SPDSetVariable) KX_ENTRY(SPDGetVariable) KX_ENTRY(SPDGetVariableInfo)
#undef KX_ENTRY
        // clang-format on
        void (*reset)() = nullptr;
    void (*limitCalls)(int32_t) = nullptr;
    void (*setResult)(const char*, int32_t) = nullptr;
    void (*queueResults)(const char*, const int32_t*, int32_t) = nullptr;
    void (*setOutInt)(const char*, int32_t) = nullptr;
    void (*setOutDouble)(const char*, double) = nullptr;
    void (*setOutText)(const char*, const char*) = nullptr;
};

void copyFile(const char* from, const std::string& to)
{
    FILE* in = std::fopen(from, "rb");
    FILE* out = std::fopen(to.c_str(), "wb");
    if (in == nullptr || out == nullptr) std::abort();
    char block[65536];
    for (std::size_t n; (n = std::fread(block, 1, sizeof(block), in)) > 0;) std::fwrite(block, 1, n, out);
    std::fclose(in);
    std::fclose(out);
}

template <class Fn>
void resolve(void* library, const char* name, Fn& fn)
{
    fn = reinterpret_cast<Fn>(dlsym(library, name));
    if (fn == nullptr) {
        std::fprintf(stderr, "detector fuzzer: %s not found\n", name);
        std::abort();
    }
}

// The layer and the double copied into a scratch directory, loaded once.
const Layer& layer()
{
    static const Layer loaded = [] {
        const kxfuzz::ScratchDirectory& directory = kxfuzz::scratchDirectory();
        copyFile(KX_SENSORLINK_FILE, directory.file("libsensorlink.so"));
        copyFile(KX_RECORDING_DOUBLE_FILE, directory.file("libARC_Instrument.so"));
        FILE* ini = std::fopen(directory.file("sensorlink.ini").c_str(), "w");
        if (ini == nullptr) std::abort();
        std::fputs("[SPD1]\nName=first\n[SPD2]\nName=second\n", ini);
        std::fclose(ini);
        Layer l;
        void* sensorlink = dlopen(directory.file("libsensorlink.so").c_str(), RTLD_NOW);
        void* instrument = dlopen(directory.file("libARC_Instrument.so").c_str(), RTLD_NOW);
        if (sensorlink == nullptr || instrument == nullptr) std::abort();
            // clang-format off
#define KX_RESOLVE(name) resolve(sensorlink, #name, l.name);
        KX_RESOLVE(GetDeviceCount) KX_RESOLVE(GetDeviceID) KX_RESOLVE(SPDCreate) KX_RESOLVE(SPDCreateEx)
        KX_RESOLVE(SPDDelete) KX_RESOLVE(SPDSetHV) KX_RESOLVE(SPDGetHV) KX_RESOLVE(SPDSetGain) KX_RESOLVE(SPDGetGain)
        KX_RESOLVE(SPDSetExposure) KX_RESOLVE(SPDGetExposure) KX_RESOLVE(SPDSetNumAvgRds)
        KX_RESOLVE(SPDGetNumAvgRds) KX_RESOLVE(SPDRead) KX_RESOLVE(SPDReadAll) KX_RESOLVE(SPDSetDetType)
        KX_RESOLVE(SPDGetDetType) KX_RESOLVE(SPDGetSerialNum) KX_RESOLVE(SPDSetVariable) KX_RESOLVE(SPDGetVariable)
        KX_RESOLVE(SPDGetVariableInfo)
#undef KX_RESOLVE
            // clang-format on
            resolve(instrument, "RecDoubleReset", l.reset);
        resolve(instrument, "RecDoubleLimitCalls", l.limitCalls);
        resolve(instrument, "RecDoubleSetResult", l.setResult);
        resolve(instrument, "RecDoubleQueueResults", l.queueResults);
        resolve(instrument, "RecDoubleSetOutInt", l.setOutInt);
        resolve(instrument, "RecDoubleSetOutDouble", l.setOutDouble);
        resolve(instrument, "RecDoubleSetOutText", l.setOutText);
        return l;
    }();
    return loaded;
}

const char* function(FuzzInput& in) { return kLibraryFunctions[in.byte() % std::size(kLibraryFunctions)]; }

// The library's answers for this input; texts stay within the 128-byte
// buffers the library is given.
void teachTheLibrary(const Layer& l, FuzzInput& in)
{
    l.reset();
    // The fuzzer never reads the log, and a learned port count of up to 32767
    // makes every open walk that many ports: without a bound one input would
    // build millions of lines. The layer's own work is not bounded here, so a
    // unit that is slow because of the layer still trips libFuzzer's -timeout.
    l.limitCalls(kRecordedCallsPerInput);
    const uint8_t lessons = in.byte() % 16;
    for (uint8_t k = 0; k < lessons; ++k) {
        switch (in.byte() % 5) {
        case 0: l.setResult(function(in), in.pick(kAnswers)); break;
        case 1: {
            int32_t queued[4];
            for (int32_t& q : queued) q = in.pick(kAnswers);
            l.queueResults(function(in), queued, 1 + in.byte() % 4);
            break;
        }
        case 2: l.setOutInt(function(in), in.take<int32_t>()); break;
        case 3: l.setOutDouble(function(in), in.take<double>()); break;
        default: {
            char text[128] = {};
            const uint8_t length = in.byte() % sizeof(text);
            for (uint8_t c = 0; c < length; ++c) text[c] = static_cast<char>(in.byte() | 1);
            l.setOutText(function(in), text);
            break;
        }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const Layer& l = layer();
    FuzzInput in(data, size);
    teachTheLibrary(l, in);
    int calls = 0;
    int opens = 0;
    while (!in.empty() && ++calls < 64) {
        const uint32_t h = in.pick(kHandles);
        const int32_t detector = in.take<int8_t>();
        double value = 0.0, other = 0.0;
        int32_t number = 0, status = 0;
        uint8_t flag = 0;
        // The selector's top values also leave every output pointer null, as
        // a careless host does; the mapping of the other values is kept, so
        // the corpus still means what it meant.
        const uint8_t op = in.byte();
        const bool noOutputs = op >= 240;
        double* const valueOut = noOutputs ? nullptr : &value;
        double* const otherOut = noOutputs ? nullptr : &other;
        int32_t* const numberOut = noOutputs ? nullptr : &number;
        int32_t* const statusOut = noOutputs ? nullptr : &status;
        uint8_t* const flagOut = noOutputs ? nullptr : &flag;
        switch (op % 20) {
        case 0: {
            const uint32_t device = in.pick(kHandles) & 0xFF0F;
            if (++opens <= kOpensPerInput) l.SPDCreate(device);
            break;
        }
        case 1: l.SPDCreateEx(h, in.take<uint32_t>()); break;
        case 2: l.SPDDelete(h); break;
        case 3: l.SPDSetHV(h, detector, in.byte(), in.pick(kValues)); break;
        case 4: l.SPDGetHV(h, detector, flagOut, valueOut); break;
        case 5: l.SPDSetGain(h, detector, in.pick(kValues)); break;
        case 6: l.SPDGetGain(h, detector, valueOut, otherOut); break;
        case 7: l.SPDSetExposure(h, in.pick(kValues)); break;
        case 8: l.SPDGetExposure(h, valueOut); break;
        case 9: l.SPDSetNumAvgRds(h, in.take<int32_t>()); break;
        case 10: l.SPDGetNumAvgRds(h, numberOut); break;
        case 11: l.SPDRead(h, detector, valueOut, statusOut); break;
        case 12: l.SPDReadAll(h, in.take<int32_t>(), in.take<int32_t>(), in.take<int32_t>(), statusOut); break;
        case 13: l.SPDSetDetType(h, detector, in.take<int8_t>(), in.byte()); break;
        case 14: l.SPDGetDetType(h, detector, numberOut, flagOut); break;
        case 15: {
            char serial[256] = {};  // larger than any text the library was taught
            l.SPDGetSerialNum(h, noOutputs ? nullptr : serial);
            break;
        }
        case 16: l.SPDSetVariable(h, in.take<int8_t>(), in.pick(kValues)); break;
        case 17: l.SPDGetVariable(h, in.take<int8_t>(), valueOut); break;
        case 18: {
            SPDVariableInfo info;
            std::memset(&info, in.byte(), sizeof(info));
            l.SPDGetVariableInfo(h, in.take<int8_t>(), noOutputs ? nullptr : &info);
            break;
        }
        default: {
            uint32_t count = 0, id = 0, deviceClass = 0;
            char name[255];
            l.GetDeviceCount(noOutputs ? nullptr : &count);
            l.GetDeviceID(in.byte() % 2 ? name : nullptr, noOutputs ? nullptr : &id, &deviceClass, in.byte() % 4);
            break;
        }
        }
    }
    return 0;
}
