/*
 * Loads the math layer, fills a table of its entry points and wraps one instance of it in an
 * object. Loading stops at the first required entry that is missing, so a returned table has all
 * of those set. The instance methods pass their handle through that table and turn failing results
 * into exceptions.
 */
#include "math_layer.h"

#include "host_error.h"

namespace kxhost {

namespace {

// Decorated (Itanium C++ ABI) names of the fixed-pattern interpolations, as
// GCC, Clang and MinGW export them.
constexpr const char* kBayerFixedU16Symbol = "_Z31MathBayerInterpolateU16DevevozeP13KxdDataStructS0_t";
// The decorated name spells out the parameter types: the U16 variant ends in t, an unsigned short,
// which this one lacks. A changed signature changes the name, and the lookup then gives null.
constexpr const char* kBayerFixedU8Symbol = "_Z25MathBayerInterpolateU8xxxP13KxdDataStructS0_";

// Fn is deduced from the slot, so the address is cast to the slot's declared type; nothing checks
// that the library's function really has that signature.
template <class Fn>
void require(const Layer& library, Fn& slot, const char* name)
{
    slot = library.entry<Fn>(name);
    if (slot == nullptr) throw HostError(kExitLayerMissing, library.path() + " does not export " + name);
}

}  // namespace

MathLayer loadMathLayer(const std::string& directory)
{
    MathLayer layer;
    layer.path = directory + "/" + layerFileName("framecalc");
    // Shared ownership lets copies of the returned MathLayer refer to the same loaded library.
    layer.library = std::make_shared<Layer>(layer.path);
    const Layer& library = *layer.library;
    if (!library.loaded()) throw HostError(kExitLayerMissing, "cannot load the math layer: " + library.error());
    require(library, layer.getDeviceCount, "GetDeviceCount");
    require(library, layer.getDeviceId, "GetDeviceID");
    require(library, layer.create, "MathCreate");
    require(library, layer.destroy, "MathDelete");
    require(library, layer.reset, "MathReset");
    require(library, layer.setProcess, "MathSetProcess");
    require(library, layer.setConstant, "MathSetConstant");
    require(library, layer.setData, "MathSetData");
    require(library, layer.processData, "MathProcessData");
    require(library, layer.version, "MathVerOfDLL");
    // These three skip require and may stay null, so a caller must test them before calling.
    layer.bayerSimple = library.entry<decltype(layer.bayerSimple)>("MathBayerSimple");
    layer.bayerFixedU16 = library.entry<decltype(layer.bayerFixedU16)>(kBayerFixedU16Symbol);
    layer.bayerFixedU8 = library.entry<decltype(layer.bayerFixedU8)>(kBayerFixedU8Symbol);
    return layer;
}

// Only a reference to the layer is kept, so the MathLayer must outlive the instance.
MathInstance::MathInstance(const MathLayer& layer) : layer_(layer)
{
    // When this throws, the destructor does not run, so MathDelete is never called for an instance
    // that was not created.
    checkLayerResult("MathCreate", layer_.create(0, 0, &handle_));
}

MathInstance::~MathInstance() { layer_.destroy(handle_); }

void MathInstance::setProcess(int32_t code, bool on)
{
    // The code goes into the label, so a failure reads for example "MathSetProcess 9001".
    checkLayerResult("MathSetProcess " + std::to_string(code), layer_.setProcess(handle_, code, on ? 1U : 0U));
}

void MathInstance::setConstant(int32_t code, double value)
{
    checkLayerResult("MathSetConstant " + std::to_string(code), layer_.setConstant(handle_, code, value));
}

void MathInstance::setData(int32_t code, KxdDataStruct& record)
{
    checkLayerResult("MathSetData " + std::to_string(code), layer_.setData(handle_, code, &record));
}

void MathInstance::process(KxdDataStruct& output) { checkLayerResult("MathProcessData", tryProcess(output)); }

KxeErrorCode MathInstance::tryProcess(KxdDataStruct& output) { return layer_.processData(handle_, &output); }

void MathInstance::reset() { checkLayerResult("MathReset", layer_.reset(handle_)); }

}  // namespace kxhost
