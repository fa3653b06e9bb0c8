# The SDK a host developer installs: the layers as versioned shared objects,
# their public headers, the instrument simulator with the detector
# configuration beside the detector layer, kxhost, a CMake package
# (find_package(kx CONFIG) gives kx::framecalc and kx::sensorlink) and
# pkg-config files.
#
# Every rule names its component, the unit a package is made of (see
# cmake/Packaging.cmake): layers (the shared objects and sensorlink.ini),
# sdk (headers, the CMake and pkg-config files, the example host), host (kxhost with the instrument simulator) and python.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KX_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/kx)
set(KX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/kx)

# The unversioned libLAYER.so goes with the layers, not the SDK: it is the
# name a host loads at run time (kxhost does).
function(kx_install_layer target)
  target_include_directories(${target} INTERFACE $<INSTALL_INTERFACE:${KX_INSTALL_INCLUDEDIR}>)
  install(TARGETS ${target} EXPORT kxTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT layers
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT sdk
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT layers)
endfunction()

kx_install_layer(framecalc)
install(FILES common/include/kx_common.h framecalc/include/framecalc.h DESTINATION ${KX_INSTALL_INCLUDEDIR}
  COMPONENT sdk)

kx_install_layer(sensorlink)
install(FILES sensorlink/include/sensorlink.h DESTINATION ${KX_INSTALL_INCLUDEDIR} COMPONENT sdk)
# The detector layer loads the instrument library and reads sensorlink.ini
# from its own directory (bin/ on Windows, where DLLs go); the simulator
# reads arc_simulator.ini from its own. The simulator goes with kxhost, the
# host that drives it; the layer's example configuration goes with the layer.
if(WIN32)
  set(kx_layer_dir ${CMAKE_INSTALL_BINDIR})
else()
  set(kx_layer_dir ${CMAKE_INSTALL_LIBDIR})
endif()
# Installed, the simulator carries the vendor's file name where no library
# search looks: beside the layer (or anywhere on the loader's path) it would
# be driven in place of the camera, or replace the vendor's file. kxhost
# hands it to the layer (host/layers/instrument_simulator.h), from
# kx/simulator below the layer's directory: lib/kx/simulator, and on Windows
# bin\kx\simulator, away from the DLLs a host loads from bin\. The Windows
# zip keeps it apart in simulator\ (cmake/WindowsZip.cmake).
set(kx_simulator_dir ${kx_layer_dir}/kx/simulator)
install(TARGETS arc_instrument_simulator
  LIBRARY DESTINATION ${kx_simulator_dir} COMPONENT host
  RUNTIME DESTINATION ${kx_simulator_dir} COMPONENT host)
# Taken from beside each library, where the build places them.
install(FILES $<TARGET_FILE_DIR:arc_instrument_simulator>/arc_simulator.ini DESTINATION ${kx_simulator_dir}
  COMPONENT host)
install(FILES $<TARGET_FILE_DIR:sensorlink>/sensorlink.ini DESTINATION ${kx_layer_dir} COMPONENT layers)

install(TARGETS kxhost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT host)

# The example host, to build against the installed SDK (see its CMakeLists.txt).
install(DIRECTORY examples/minimal_host DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT sdk)

install(EXPORT kxTargets NAMESPACE kx:: FILE kxTargets.cmake DESTINATION ${KX_INSTALL_CMAKEDIR} COMPONENT sdk)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/kxConfig.cmake.in ${CMAKE_BINARY_DIR}/kxConfig.cmake
  INSTALL_DESTINATION ${KX_INSTALL_CMAKEDIR} PATH_VARS CMAKE_INSTALL_LIBDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/kxConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/kxConfig.cmake ${CMAKE_BINARY_DIR}/kxConfigVersion.cmake
  DESTINATION ${KX_INSTALL_CMAKEDIR} COMPONENT sdk)

# The .pc files find the prefix from their own place, so the install can be moved (or made with --prefix).
file(RELATIVE_PATH KX_PC_PREFIX_FROM_PCFILEDIR /kx/${CMAKE_INSTALL_LIBDIR}/pkgconfig /kx)
string(REGEX REPLACE "/$" "" KX_PC_PREFIX_FROM_PCFILEDIR "${KX_PC_PREFIX_FROM_PCFILEDIR}")
if(WIN32)
  set(KX_PC_RPATH "")  # Windows finds a DLL beside the program or on PATH
else()
  set(KX_PC_RPATH " -Wl,-rpath,\${libdir}")
endif()
foreach(layer IN ITEMS framecalc sensorlink)
  get_target_property(KX_PC_VERSION ${layer} VERSION)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${layer}.pc.in ${CMAKE_BINARY_DIR}/pkgconfig/${layer}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/${layer}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT sdk)
endforeach()
