# Windows specifics of the layer DLLs, shared by every DLL target.
#
# kx_windows_dll(TARGET VERSION a.b.c.d DESCRIPTION text [DEF file])
#   File name without the "lib" prefix MinGW would add, a VERSIONINFO
#   resource, and an optional module-definition file for extra export names.
#   VERSION is the layer's version (kx_layer_version) with the build number 0.
#   Does nothing on other platforms.
if(WIN32)
  enable_language(RC)
endif()

# A MinGW DLL or test program needs nothing beside it but the system's DLLs:
# the C and C++ runtimes and winpthread are linked in.
if(MINGW)
  add_link_options(-static-libgcc -static-libstdc++ -static)
endif()

function(kx_windows_dll target)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(ARG "" "VERSION;DESCRIPTION;DEF" "" ${ARGN})
  set_target_properties(${target} PROPERTIES PREFIX "" IMPORT_PREFIX "")

  string(REPLACE "." "," KX_RC_VERSION_COMMAS "${ARG_VERSION}")
  set(KX_RC_VERSION "${ARG_VERSION}")
  math(EXPR KX_RC_BITS "${CMAKE_SIZEOF_VOID_P} * 8")
  set(KX_RC_DESCRIPTION "${ARG_DESCRIPTION} (${KX_RC_BITS}-bit)")
  set(KX_RC_NAME "${target}")
  set(rc_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc_file} @ONLY)
  target_sources(${target} PRIVATE ${rc_file})

  if(ARG_DEF)
    target_sources(${target} PRIVATE ${ARG_DEF})
  endif()
endfunction()
