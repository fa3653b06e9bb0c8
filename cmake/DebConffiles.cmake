# Run by cpack (CPACK_PRE_BUILD_SCRIPTS) on the staged files of each
# package. In the Debian packages the configuration files a user edits live
# in /etc/kx, where dpkg keeps the user's version of a conffile on an upgrade
# instead of replacing it; the layer and the simulator still read them from
# their own directory, through a link there. The .tar.gz keeps them as
# files beside the layers, as cmake --install lays them out.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
# component: file in the library directory
foreach(entry "layers:sensorlink.ini" "host:arc_simulator.ini")
  string(REPLACE ":" ";" entry "${entry}")
  list(GET entry 0 component)
  list(GET entry 1 name)
  set(staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${component}")
  set(beside "${staged}${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_KX_LIBDIR}/${name}")
  if(NOT EXISTS "${beside}" OR IS_SYMLINK "${beside}")
    message(FATAL_ERROR "${beside}: not staged for the ${component} package")
  endif()
  file(MAKE_DIRECTORY "${staged}/etc/kx")
  file(RENAME "${beside}" "${staged}/etc/kx/${name}")
  # Absolute: the link leaves /usr, as Debian's policy wants such links.
  file(CREATE_LINK "/etc/kx/${name}" "${beside}" SYMBOLIC)
endforeach()
