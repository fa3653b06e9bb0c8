// Start-up when the process attaches the DLL: the slots start free. Nothing
// else happens here (no loading, no allocation: the loader lock is held), and
// nothing is released at detach.
#include <windows.h>

#include "api/math_instance.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) kx::clearInUseFlags();
    return TRUE;
}
