# The Windows zip of one bitness (cpack in a MinGW build), laid out for a
# Windows host developer; README.txt in it (cmake/windows_zip_readme.txt.in)
# says what goes where:
#
#   framecalc.dll  sensorlink.dll  sensorlink.ini   the layers, with the example detector configuration
#   simulator\     ARC_Instrument.dll, arc_simulator.ini: the instrument simulator
#   include\       kx_common.h  framecalc.h  sensorlink.h
#   lib\mingw\     framecalc.dll.a  sensorlink.dll.a: MinGW import libraries
#   lib\msvc\      framecalc.lib  sensorlink.lib: MSVC import libraries, made from the .def files beside them
#
# Its rules are a component of their own, windows_zip, left out of a plain
# `cmake --install`, which keeps the bin\ and lib\ layout of cmake/Install.cmake.
include(${PROJECT_SOURCE_DIR}/framecalc/windows/export_names.cmake)

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(kx_windows_bits 64)
  set(kx_dlltool_machine i386:x86-64)
else()
  set(kx_windows_bits 32)
  set(kx_dlltool_machine i386)
endif()
set(CPACK_PACKAGE_FILE_NAME kx-${PROJECT_VERSION}-win${kx_windows_bits})
set(CPACK_GENERATOR ZIP)
# Made as the archive of its one component: a monolithic archive would take every install rule.
set(CPACK_COMPONENTS_ALL windows_zip)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_WINDOWS_ZIP_FILE_NAME ${CPACK_PACKAGE_FILE_NAME})
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(kx_zip COMPONENT windows_zip EXCLUDE_FROM_ALL)

install(TARGETS framecalc sensorlink
  RUNTIME DESTINATION . ${kx_zip}
  ARCHIVE DESTINATION lib/mingw ${kx_zip})
install(FILES ${PROJECT_SOURCE_DIR}/sensorlink/sensorlink.ini DESTINATION . ${kx_zip})
install(TARGETS arc_instrument_simulator RUNTIME DESTINATION simulator ${kx_zip})
install(FILES ${PROJECT_SOURCE_DIR}/sensorlink/simulator/arc_simulator.ini DESTINATION simulator ${kx_zip})
install(FILES ${PROJECT_SOURCE_DIR}/common/include/kx_common.h ${PROJECT_SOURCE_DIR}/framecalc/include/framecalc.h
              ${PROJECT_SOURCE_DIR}/sensorlink/include/sensorlink.h DESTINATION include ${kx_zip})
set(KX_ZIP_BITS ${kx_windows_bits})
configure_file(${CMAKE_CURRENT_LIST_DIR}/windows_zip_readme.txt.in ${CMAKE_BINARY_DIR}/windows-zip/README.txt @ONLY
  NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_BINARY_DIR}/windows-zip/README.txt DESTINATION . ${kx_zip})

# MSVC import libraries: a module-definition file of the names an MSVC
# program links against (the C names, and the MSVC names of the C++-linkage
# Bayer functions; not the GCC names), turned into a .lib by llvm-dlltool,
# which writes the short import format of Microsoft's lib.exe and, on x86,
# the leading underscore MSVC gives C names, leaving the decorated C++ names
# as they are.
find_program(KX_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-16 llvm-dlltool-15 llvm-dlltool-14)
if(NOT KX_LLVM_DLLTOOL)
  message(WARNING "llvm-dlltool not found (Debian package llvm): the Windows zip gets no MSVC import libraries")
  include(CPack)
  return()
endif()

kx_framecalc_dll_exports(kx_framecalc_names kx_unused_aliases)
file(STRINGS ${PROJECT_SOURCE_DIR}/tests/exports/sensorlink.exports kx_sensorlink_names REGEX "^[^#]")
set(kx_msvc_libs "")
foreach(layer IN ITEMS framecalc sensorlink)
  set(def "LIBRARY ${layer}.dll\nEXPORTS\n")
  foreach(name IN LISTS kx_${layer}_names)
    if(NOT name MATCHES "^_Z")  # a GCC name: no MSVC program refers to it
      string(APPEND def "  ${name}\n")
    endif()
  endforeach()
  set(def_file ${CMAKE_BINARY_DIR}/windows-zip/${layer}.def)
  file(WRITE ${def_file}.new "${def}")
  configure_file(${def_file}.new ${def_file} COPYONLY)
  set(lib_file ${CMAKE_BINARY_DIR}/windows-zip/${layer}.lib)
  add_custom_command(OUTPUT ${lib_file}
    COMMAND ${KX_LLVM_DLLTOOL} -m ${kx_dlltool_machine} -d ${def_file} -D ${layer}.dll -l ${lib_file}
    DEPENDS ${def_file}
    COMMENT "MSVC import library ${layer}.lib"
    VERBATIM)
  list(APPEND kx_msvc_libs ${lib_file})
  install(FILES ${def_file} ${lib_file} DESTINATION lib/msvc ${kx_zip})
endforeach()
add_custom_target(kx_msvc_import_libraries ALL DEPENDS ${kx_msvc_libs})
include(CPack)
