# Cross-build 32-bit Windows binaries on Linux with MinGW-w64.
set(CMAKE_SYSTEM_PROCESSOR X86)
set(KX_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
