// Binding of the instrument library: loading it and resolving its names.
#pragma once

#include "instrument/instrument_functions.h"

namespace kx {

// The functions the layer calls, as resolved from the library. Members carry
// the library's own names, so a call reads as arc.ARC_Valid_Det_Num(ref, det).
struct InstrumentFunctions {
#define ARC_MEMBER_CALLED(name) decltype(&::name) name = nullptr;
#define ARC_MEMBER_UNCALLED(name)
#define ARC_NAME(name, need, use) ARC_MEMBER_##use(name)
#include "instrument/instrument_names.def"
#undef ARC_NAME
#undef ARC_MEMBER_UNCALLED
#undef ARC_MEMBER_CALLED
};

// Loads the instrument library, from the layer's own directory by full path
// first, then through the platform's search, never from the current
// directory (platform::loadLibraryBesideModule), and resolves every name.
// Only when the library loads and every required name resolves do the bound
// functions replace the previous ones; otherwise false and nothing changes.
// The library is never unloaded.
bool bindInstrumentLibrary();

// The functions of the last successful binding (null before the first).
const InstrumentFunctions& instrument() noexcept;

}  // namespace kx
