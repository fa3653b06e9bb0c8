# kx_framecalc_dll_exports(OUT_NAMES OUT_ALIASES): the names framecalc.dll
# exports on this toolchain and bitness, and the module-definition lines that
# add the MSVC names to a MinGW build.
#
# The interface list is tests/exports/framecalc.exports (the names as on
# Linux); each C++-linkage Bayer name in it is exported on Windows under its
# MSVC name as well, taken from bayer_export_names.txt. So a Bayer name gets
# its alias once the layer defines it. MSVC builds export only the MSVC names
# of those functions: they have no GCC names.
set(KX_FRAMECALC_EXPORTS ${PROJECT_SOURCE_DIR}/tests/exports/framecalc.exports)
set(KX_BAYER_EXPORT_NAMES ${CMAKE_CURRENT_LIST_DIR}/bayer_export_names.txt)

function(kx_framecalc_dll_exports out_names out_aliases)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KX_FRAMECALC_EXPORTS} ${KX_BAYER_EXPORT_NAMES})
  file(STRINGS ${KX_FRAMECALC_EXPORTS} interface_names REGEX "^[^#]")
  file(STRINGS ${KX_BAYER_EXPORT_NAMES} bayer_rows REGEX "^[^#]")
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(msvc_column 1)
  else()
    set(msvc_column 2)
  endif()
  set(names ${interface_names})
  set(aliases "")
  foreach(row IN LISTS bayer_rows)
    string(REPLACE " " ";" row "${row}")
    list(GET row 0 gcc_name)
    list(GET row ${msvc_column} msvc_name)
    if(gcc_name IN_LIST interface_names)
      list(APPEND names "${msvc_name}")
      string(APPEND aliases "  \"${msvc_name}\" = ${gcc_name}\n")
      if(MSVC)
        list(REMOVE_ITEM names "${gcc_name}")
      endif()
    endif()
  endforeach()
  set(${out_names} "${names}" PARENT_SCOPE)
  set(${out_aliases} "${aliases}" PARENT_SCOPE)
endfunction()
