// Start-up when the process attaches the DLL: the slots start free. Nothing
// else happens at attach (no loading, no allocation: the loader lock is
// held). When the host unloads the DLL (FreeLibrary, reserved is null) with
// instances alive, their copies go back to the heap, so unloading and
// loading again leaks nothing; at process exit nothing is released.
#include <windows.h>

#include "api/math_instance.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH) kx::clearInUseFlags();
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) kx::releaseAllInstances();
    return TRUE;
}
