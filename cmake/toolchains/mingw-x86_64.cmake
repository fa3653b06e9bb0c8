# Cross-build 64-bit Windows binaries on Linux with MinGW-w64.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(KX_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
