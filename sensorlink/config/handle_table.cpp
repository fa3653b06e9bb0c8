/*
 * Keeps the opened readouts in a fixed process-wide array, filled by device number and searched by
 * key. Nothing here takes a lock, so callers must already hold the one from lockLayer.
 */
#include "config/handle_table.h"

namespace kx {
namespace {

struct HandleEntry {
    uint32_t key;
    bool keyed;  // false once the handle was deleted
    int32_t reference;
    bool opened;  // SPDCreate stored an opened readout here
};

HandleEntry entries[kHandleTableSize] = {};

HandleEntry* findEntry(uint32_t handle) noexcept
{
    // Unused entries are zeroed, so without the two flags handle 0 would match one of them.
    for (HandleEntry& entry : entries)
        if (entry.opened && entry.keyed && entry.key == handle) return &entry;
    return nullptr;
}

}  // namespace

void storeOpenedReadout(uint32_t deviceNumber, uint32_t key, int32_t reference) noexcept
{
    if (deviceNumber < 1 || deviceNumber > kHandleTableSize) return;
    entries[deviceNumber - 1] = HandleEntry{key, true, reference, true};
}

void rekeyFirstEntry(uint32_t key) noexcept
{
    entries[0].key = key;
    entries[0].keyed = true;
}

bool findOpenedReadout(uint32_t handle, int32_t* reference) noexcept
{
    const HandleEntry* entry = findEntry(handle);
    if (entry == nullptr) return false;
    *reference = entry->reference;
    return true;
}

void forgetHandle(uint32_t handle) noexcept
{
    // Reference and opened flag survive, so rekeyFirstEntry can make a forgotten first entry
    // reachable again.
    if (HandleEntry* entry = findEntry(handle)) entry->keyed = false;
}

}  // namespace kx
