# kx_layer_version(LAYER VERSION a.b.c SOURCES target)
#   Carries a layer's version, set once in the top CMakeLists.txt, into every
#   place it shows: the shared object (libLAYER.so.a.b.c, soname a), the
#   Windows version resource (a.b.c.0, see kx_windows_dll) and the generated
#   header <LAYER>_version.h whose KX_LAYER_VERSION_* the layer's ...VerOfDLL
#   reports. SOURCES names the target that compiles that entry point.
function(kx_layer_version layer)
  cmake_parse_arguments(ARG "" "VERSION;SOURCES" "" ${ARGN})
  if(NOT ARG_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "kx_layer_version(${layer}): VERSION must be major.minor.release, not '${ARG_VERSION}'")
  endif()
  set(KX_LAYER_VERSION_MAJOR ${CMAKE_MATCH_1})
  set(KX_LAYER_VERSION_MINOR ${CMAKE_MATCH_2})
  set(KX_LAYER_VERSION_RELEASE ${CMAKE_MATCH_3})
  set(KX_LAYER_NAME ${layer})
  set_target_properties(${layer} PROPERTIES VERSION ${ARG_VERSION} SOVERSION ${KX_LAYER_VERSION_MAJOR})

  set(dir ${CMAKE_CURRENT_BINARY_DIR}/generated)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/layer_version.h.in ${dir}/${layer}_version.h @ONLY)
  target_include_directories(${ARG_SOURCES} PRIVATE ${dir})
endfunction()
