// SPDCreate, SPDCreateEx, SPDDelete and SPDVerOfDLL: opening detectors and
// keeping their handles.
#include "config/handle_table.h"
#include "config/layer_lock.h"
#include "config/open_device.h"
#include "sensorlink.h"
#include "sensorlink_version.h"

extern "C" {

// Opening walks the instrument ports with the lock held, so other threads' calls wait until it
// ends. Handle 3 is stored under 0x8003.
KX_API KxeErrorCode SPDCreate(uint32_t handle)
{
    const auto lock = kx::lockLayer();
    return kx::openDevice(handle);
}

KX_API KxeErrorCode SPDCreateEx(uint32_t handle, uint32_t /*ignored*/)
{
    const auto lock = kx::lockLayer();
    // The key is taken exactly as given: unlike SPDCreate, nothing sets SPD_HANDLE_OPENED_BIT
    // here.
    kx::rekeyFirstEntry(handle);
    return KXE_SUCCESS;
}

KX_API KxeErrorCode SPDDelete(uint32_t handle)
{
    const auto lock = kx::lockLayer();
    // A handle that matches no entry changes nothing and still gets KXE_SUCCESS.
    kx::forgetHandle(handle);
    return KXE_SUCCESS;
}

KX_API KxeErrorCode SPDVerOfDLL(uint32_t /*ignored*/, uint32_t* major, uint32_t* minor, uint32_t* release,
                                uint32_t* build)
{
    // All four pointers are checked before the first write, so a refused call leaves every output
    // untouched.
    if (major == nullptr || minor == nullptr || release == nullptr || build == nullptr) return KXE_NO_DATA;
    *major = KX_LAYER_VERSION_MAJOR;
    *minor = KX_LAYER_VERSION_MINOR;
    *release = KX_LAYER_VERSION_RELEASE;
    *build = 0;
    return KXE_SUCCESS;
}

}  // extern "C"
