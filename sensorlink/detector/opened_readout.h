// The readout an operation works on. Every control and variable operation
// starts here: a handle that names no opened readout reaches no instrument
// (an unknown handle must not drive whichever instrument has reference 0),
// and the library is bound whenever a readout was opened. The readout holds
// the layer's lock for as long as the call uses it.
#pragma once

#include <cstdint>
#include <mutex>

#include "config/handle_table.h"
#include "config/layer_lock.h"
#include "instrument/instrument_binding.h"

namespace kx {

struct OpenedReadout {
    std::unique_lock<std::mutex> lock;
    const InstrumentFunctions* arc = nullptr;
    int32_t reference = 0;

    explicit operator bool() const noexcept { return arc != nullptr; }
};

inline OpenedReadout openedReadout(uint32_t handle) noexcept
{
    OpenedReadout readout;
    readout.lock = lockLayer();
    if (findOpenedReadout(handle, &readout.reference)) readout.arc = &instrument();
    return readout;
}

// Whether the host gave somewhere to put every answer: a null output is
// refused with KXE_NO_DATA before the instrument is asked anything.
template <typename... Outputs>
constexpr bool outputsGiven(Outputs*... outputs) noexcept
{
    return ((outputs != nullptr) && ...);
}

// Flags travel to the host as exactly 1 or 0.
constexpr uint8_t hostFlag(bool set) noexcept { return set ? 1 : 0; }

}  // namespace kx
