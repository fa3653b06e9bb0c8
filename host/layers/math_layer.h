// The math layer as kxhost sees it: the library loaded by path, its entry
// points resolved by name, and a math instance that is deleted when it goes
// out of scope.
#pragma once

#include <memory>
#include <string>

#include "framecalc.h"
#include "layer_loader.h"

namespace kxhost {

// Entry points of the math layer. The instance entry points are required;
// the direct Bayer conversions may be absent (kxhost reaches the simple one
// through process 2000 anyway). The fixed-pattern interpolations have C++
// linkage and are looked up by their decorated names.
struct MathLayer {
    decltype(&::GetDeviceCount) getDeviceCount = nullptr;
    decltype(&::GetDeviceID) getDeviceId = nullptr;
    decltype(&::MathCreate) create = nullptr;
    decltype(&::MathDelete) destroy = nullptr;
    decltype(&::MathReset) reset = nullptr;
    decltype(&::MathSetProcess) setProcess = nullptr;
    decltype(&::MathSetConstant) setConstant = nullptr;
    decltype(&::MathSetData) setData = nullptr;
    decltype(&::MathProcessData) processData = nullptr;
    decltype(&::MathVerOfDLL) version = nullptr;
    decltype(&::MathBayerSimple) bayerSimple = nullptr;
    decltype(&::MathBayerInterpolateU16Devevoze) bayerFixedU16 = nullptr;
    decltype(&::MathBayerInterpolateU8xxx) bayerFixedU8 = nullptr;

    std::string path;
    std::shared_ptr<Layer> library;
};

// Loads libframecalc from directory; HostError (layer missing) when the file
// or a required entry point is missing.
MathLayer loadMathLayer(const std::string& directory);

// One math instance. Every call throws LayerError naming the entry point and
// the code when the layer answers anything but success.
class MathInstance {
public:
    explicit MathInstance(const MathLayer& layer);
    ~MathInstance();
    MathInstance(const MathInstance&) = delete;
    MathInstance& operator=(const MathInstance&) = delete;

    void setProcess(int32_t code, bool on = true);
    void setConstant(int32_t code, double value);
    // Borrowed records (operands, online input) must outlive their use.
    void setData(int32_t code, KxdDataStruct& record);
    void process(KxdDataStruct& output);
    // The raw result, for callers that decide themselves what a code means.
    KxeErrorCode tryProcess(KxdDataStruct& output);
    void reset();

private:
    const MathLayer& layer_;
    uint32_t handle_ = 0;
};

}  // namespace kxhost
