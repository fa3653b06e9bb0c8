/*
 * Loads the library, looks up every name of the table into an array, then copies the called ones
 * by index into a typed struct that instrument() hands out by reference.
 */
#include "instrument/instrument_binding.h"

#include "instrument/instrument_names.h"
#include "platform/platform.h"

namespace kx {
namespace {

InstrumentFunctions boundFunctions;

}  // namespace

bool bindInstrumentLibrary()
{
    const platform::LibraryHandle library = platform::loadLibraryBesideModule(platform::kInstrumentLibraryFileName);
    if (library == nullptr) return false;
    void* resolved[kInstrumentNameCount];
    for (std::size_t i = 0; i < kInstrumentNameCount; ++i) {
        resolved[i] = platform::resolveName(library, kInstrumentNames[i].name);
        // A missing optional name leaves null in its slot, and so in its member if it has one.
        if (resolved[i] == nullptr && !kInstrumentNames[i].optional) return false;
    }
    InstrumentFunctions functions;
// UNCALLED names expand to nothing: looked up above, but not stored.
#define ARC_ASSIGN_CALLED(name) functions.name = reinterpret_cast<decltype(&::name)>(resolved[kNameIndex_##name]);
#define ARC_ASSIGN_UNCALLED(name)
#define ARC_NAME(name, need, use) ARC_ASSIGN_##use(name)
#include "instrument/instrument_names.def"
#undef ARC_NAME
#undef ARC_ASSIGN_UNCALLED
#undef ARC_ASSIGN_CALLED
    boundFunctions = functions;
    return true;
}

const InstrumentFunctions& instrument() noexcept { return boundFunctions; }

}  // namespace kx
