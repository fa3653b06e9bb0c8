# Run by cpack (CPACK_PRE_BUILD_SCRIPTS) on the staged files of each
# package; only the Debian packages are changed.
#
# In the Debian packages the configuration files a user edits live in
# /etc/kx, where dpkg keeps the user's version of a conffile on an upgrade
# instead of replacing it; the layer and the simulator still read them from
# their own directory, through a link there. The .tar.gz keeps them as files
# beside the libraries, as cmake --install lays them out. Each package also
# gets its copyright file and changelog in /usr/share/doc/<package>.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
# component: directory under the library directory: file
foreach(entry "layers:.:sensorlink.ini" "host:kx/simulator:arc_simulator.ini")
  string(REPLACE ":" ";" entry "${entry}")
  list(GET entry 0 component)
  list(GET entry 1 directory)
  list(GET entry 2 name)
  set(staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${component}")
  set(beside "${staged}${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_KX_LIBDIR}/${directory}/${name}")
  if(NOT EXISTS "${beside}" OR IS_SYMLINK "${beside}")
    message(FATAL_ERROR "${beside}: not staged for the ${component} package")
  endif()
  file(MAKE_DIRECTORY "${staged}/etc/kx")
  file(RENAME "${beside}" "${staged}/etc/kx/${name}")
  # Absolute: the link leaves /usr, as Debian's policy wants such links.
  file(CREATE_LINK "/etc/kx/${name}" "${beside}" SYMBOLIC)
endforeach()
# component: package
foreach(entry "layers:kx-layers" "sdk:kx-sdk" "host:kxhost" "python_deb:python3-kxlayers")
  string(REPLACE ":" ";" entry "${entry}")
  list(GET entry 0 component)
  list(GET entry 1 package)
  set(doc "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${component}${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/${package}")
  file(MAKE_DIRECTORY "${doc}")
  file(COPY "${CPACK_KX_DEB_DOC_DIR}/copyright" "${CPACK_KX_DEB_DOC_DIR}/changelog.gz" DESTINATION "${doc}"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
