// The readout an operation works on. Every control and variable operation
// starts here: a handle that names no opened readout reaches no instrument
// (an unknown handle must not drive whichever instrument has reference 0),
// and the library is bound whenever a readout was opened.
#pragma once

#include <cstdint>

#include "config/handle_table.h"
#include "instrument/instrument_binding.h"

namespace kx {

struct OpenedReadout {
    const InstrumentFunctions* arc = nullptr;
    int32_t reference = 0;

    explicit operator bool() const noexcept { return arc != nullptr; }
};

inline OpenedReadout openedReadout(uint32_t handle) noexcept
{
    OpenedReadout readout;
    if (findOpenedReadout(handle, &readout.reference)) readout.arc = &instrument();
    return readout;
}

// Flags travel to the host as exactly 1 or 0.
constexpr uint8_t hostFlag(bool set) noexcept { return set ? 1 : 0; }

}  // namespace kx
