# Packages made by `cpack` (the `package` target) from the install rules of
# cmake/Install.cmake and python/CMakeLists.txt, all carrying the project's
# version (project() in the top CMakeLists.txt):
#
# - Linux: four Debian packages, one per install component, with their
#   library dependencies found by dpkg-shlibdeps:
#     kx-layers         libframecalc, libsensorlink (with the libLAYER.so a host loads), sensorlink.ini
#     kx-sdk            headers, CMake and pkg-config files, the example host
#     kxhost            kxhost and the instrument simulator with arc_simulator.ini
#   (the two INI files as conffiles in /etc/kx, linked from beside the layers)
#     python3-kxlayers  the Python package, where Debian's python3 looks (/usr/lib/python3/dist-packages)
#   and a .tar.gz of the whole install tree, as `cmake --install` lays it out.
# - Windows (the MinGW presets): one zip per bitness, laid out for a Windows
#   host developer (see cmake/WindowsZip.cmake).
set(CPACK_PACKAGE_NAME kx)
set(CPACK_PACKAGE_VENDOR "kx developers")
# The address the Debian packages name as their maintainer: a release sets the real one.
set(KX_PACKAGE_MAINTAINER "kx developers <kx-developers@localhost>" CACHE STRING
    "Maintainer of the Debian packages, \"Name <address>\"")
set(CPACK_PACKAGE_CONTACT "${KX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "framecalc and sensorlink: the math and detector layers of an imaging host")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsZip.cmake)
  if(KX_BUILD_TESTS)
    add_subdirectory(tests/packaging)
  endif()
  return()
endif()

# The Debian package of kxlayers: the same files as the python component,
# under the directory Debian's own interpreter searches for /usr, which the
# configured KX_PYTHON_INSTALL_DIR (meant for /usr/local) is not.
kx_install_kxlayers(lib/python3/dist-packages COMPONENT python_deb EXCLUDE_FROM_ALL)

# Every Debian package carries its copyright file and a changelog in
# /usr/share/doc/<package>, as Debian's policy asks of each package; they are
# added to the staged files (cmake/DebianStaging.cmake), so neither the
# install tree nor the .tar.gz holds them.
string(TIMESTAMP kx_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${CMAKE_BINARY_DIR}/deb/doc/changelog "\
kx (${PROJECT_VERSION}) unstable; urgency=medium

  * Version ${PROJECT_VERSION}; the changes are in CHANGELOG.md of the sources.

 -- ${KX_PACKAGE_MAINTAINER}  ${kx_changelog_date}
")
file(ARCHIVE_CREATE OUTPUT ${CMAKE_BINARY_DIR}/deb/doc/changelog.gz PATHS ${CMAKE_BINARY_DIR}/deb/doc/changelog
  FORMAT raw COMPRESSION GZip COMPRESSION_LEVEL 9)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian_copyright.txt ${CMAKE_BINARY_DIR}/deb/doc/copyright COPYONLY)
set(CPACK_KX_DEB_DOC_DIR ${CMAKE_BINARY_DIR}/deb/doc)

set(CPACK_GENERATOR DEB TGZ)
set(kx_deb_components layers sdk host python_deb)
set(kx_tree_components layers sdk host python)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_LAYERS_PACKAGE_NAME kx-layers)
set(CPACK_COMPONENT_LAYERS_DESCRIPTION "framecalc (math) and sensorlink (detector) layers, example configuration")
# A shlibs file, so that packages linked against the layers depend on
# kx-layers, and the ldconfig trigger that makes the loader's cache know the
# layers' sonames (what cpack would generate instead are ldconfig calls in
# maintainer scripts, which Debian replaced by the trigger).
set(kx_shlibs "")
foreach(layer IN ITEMS framecalc sensorlink)
  get_target_property(kx_soversion ${layer} SOVERSION)
  string(APPEND kx_shlibs "lib${layer} ${kx_soversion} kx-layers (= ${PROJECT_VERSION})\n")
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/deb/layers/shlibs "${kx_shlibs}")
file(WRITE ${CMAKE_BINARY_DIR}/deb/layers/triggers "activate-noawait ldconfig\n")

set(CPACK_DEBIAN_SDK_PACKAGE_NAME kx-sdk)
set(CPACK_COMPONENT_SDK_DESCRIPTION "Headers, CMake package, pkg-config files and an example host for the kx layers")
set(CPACK_COMPONENT_SDK_DEPENDS layers)

set(CPACK_DEBIAN_HOST_PACKAGE_NAME kxhost)
set(CPACK_COMPONENT_HOST_DESCRIPTION "kxhost, the command-line host of the kx layers, with the instrument simulator")
set(CPACK_COMPONENT_HOST_DEPENDS layers)

set(CPACK_DEBIAN_PYTHON_DEB_PACKAGE_NAME python3-kxlayers)
set(CPACK_COMPONENT_PYTHON_DEB_DESCRIPTION "kxlayers: the kx layers from Python over ctypes and numpy")
set(CPACK_COMPONENT_PYTHON_DEB_DEPENDS layers)
set(CPACK_DEBIAN_PYTHON_DEB_PACKAGE_DEPENDS "python3, python3-numpy")
set(CPACK_DEBIAN_PYTHON_DEB_PACKAGE_ARCHITECTURE all)
# Debian's python3 writes kxlayers/__pycache__ when root imports it, which
# dpkg does not own: without these scripts a purge left it behind. Compiled
# at install, as Debian's own Python packages are, and cleaned before removal.
file(WRITE ${CMAKE_BINARY_DIR}/deb/python/postinst "#!/bin/sh
set -e
if [ \"$1\" = configure ] && command -v py3compile >/dev/null 2>&1; then
  py3compile -p python3-kxlayers
fi
")
file(WRITE ${CMAKE_BINARY_DIR}/deb/python/prerm "#!/bin/sh
set -e
if command -v py3clean >/dev/null 2>&1; then
  py3clean -p python3-kxlayers
fi
rm -rf /usr/lib/python3/dist-packages/kxlayers/__pycache__
")
set(CPACK_DEBIAN_PYTHON_DEB_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/deb/python/postinst
    ${CMAKE_BINARY_DIR}/deb/python/prerm)
# Maintainer scripts executable, every other control file 0644, whatever the umask.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

# The INI files a user edits become conffiles in /etc/kx, linked from where
# the layer and the simulator read them (cmake/DebianStaging.cmake), so an
# upgrade keeps their edits.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebianStaging.cmake)
set(CPACK_KX_LIBDIR ${CMAKE_INSTALL_LIBDIR})  # cpack passes on only CPACK_ variables
file(WRITE ${CMAKE_BINARY_DIR}/deb/layers/conffiles "/etc/kx/sensorlink.ini\n")
file(WRITE ${CMAKE_BINARY_DIR}/deb/host/conffiles "/etc/kx/arc_simulator.ini\n")
set(CPACK_DEBIAN_LAYERS_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/deb/layers/conffiles
    ${CMAKE_BINARY_DIR}/deb/layers/shlibs ${CMAKE_BINARY_DIR}/deb/layers/triggers)
set(CPACK_DEBIAN_HOST_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/deb/host/conffiles)

set(CPACK_COMPONENTS_ALL ${kx_deb_components})
# Per-generator settings, read by cpack for each generator it runs.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackProjectConfig.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE}.new "\
# Written by cmake/Packaging.cmake.
if(CPACK_GENERATOR STREQUAL \"TGZ\")
  # One archive of the install tree, laid out as cmake --install lays it out.
  set(CPACK_COMPONENTS_ALL ${kx_tree_components})
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
  set(CPACK_PACKAGING_INSTALL_PREFIX /)
  set(CPACK_SET_DESTDIR OFF)
endif()
")
configure_file(${CPACK_PROJECT_CONFIG_FILE}.new ${CPACK_PROJECT_CONFIG_FILE} COPYONLY)
include(CPack)

if(KX_BUILD_TESTS)
  add_subdirectory(tests/packaging)
endif()
