# Windows test programs cross-built on Linux run under wine: CMake starts each
# through CMAKE_CROSSCOMPILING_EMULATOR, here run-under-wine.sh with the wine
# loader for this bitness, a private wine prefix in the build tree and the
# directory of the DLLs as WINEPATH. KX_WINE is empty when no wine is found:
# the tests are then built but not run.
set(KX_WINE "")
if(CMAKE_CROSSCOMPILING AND WIN32 AND CMAKE_HOST_UNIX)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    find_program(KX_WINE_LOADER NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
    set(wine_arch win64)
  else()
    # Debian's wine32 puts the 32-bit loader in /usr/lib/wine; "wine" on PATH
    # is the wrapper that picks a loader by prefix.
    find_program(KX_WINE_LOADER NAMES wine PATHS /usr/lib/wine NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    set(wine_arch win32)
  endif()
  if(KX_WINE_LOADER)
    set(KX_WINE ${KX_WINE_LOADER})
    string(REPLACE "/" "\\" wine_path "Z:${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
    set(CMAKE_CROSSCOMPILING_EMULATOR
        ${PROJECT_SOURCE_DIR}/cmake/run-under-wine.sh ${KX_WINE_LOADER} ${wine_arch}
        ${CMAKE_BINARY_DIR}/wine-prefix ${wine_path})
    message(STATUS "Windows tests run under ${KX_WINE_LOADER}")
  else()
    message(STATUS "No wine loader for ${wine_arch}: Windows tests are built but not run")
  endif()
endif()
