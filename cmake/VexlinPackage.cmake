# The Debian package, built by CPack from the install rules
# (cmake/VexlinInstall.cmake): `cpack -G DEB` in a build tree, or
# scripts/package.sh OUTDIR for a Release build. Its version is the project
# version, the one every program prints for --version; its dependencies are
# those dpkg-shlibdeps finds in the binaries, and the outside programs the
# tools run: mpeg2enc (mjpegtools) for frame-accurate cuts and DVD menus, and
# dvdauthor, which our dvdauthor front drives.
set(VEXLIN_PACKAGE_MAINTAINER "The Vexlin developers <vexlin@example.org>" CACHE STRING
  "The Maintainer field of the Debian package")

# The changelog a Debian package carries (a native package: changelog.gz).
configure_file(${CMAKE_SOURCE_DIR}/dist/debian/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
execute_process(COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/debian/changelog)
install(FILES ${CMAKE_BINARY_DIR}/debian/changelog.gz DESTINATION ${VEXLIN_INSTALL_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vexlin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VEXLIN_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tools for recordings made on TiVo digital video recorders")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Vexlin lists, downloads and deletes recordings over the network, repairs
and demultiplexes TyStream recordings (and .tmf containers and MPEG
program streams), writes MPEG-2 elementary streams, program streams, DVD
VOBs and key-frame indexes, marks cuts and chapters in a key-frame editor
(Cutdesk) and builds DVD file sets with a menu.
.
Programs: vexlin (the desktop program), cutdesk, kelpo, chunkslice,
subpack, vexlin-net, vexlin-dvd, and the simulators recsim and telsim.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "mjpegtools, dvdauthor")
# The fonts the windows and the DVD menus name (Arial, Courier New and the
# like) are matched by Liberation's.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2")
# The directories of the package belong to root, and are 0755.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_STRIP_FILES ON)
# CPack would add ldconfig to postinst and postrm for the plug-ins under
# /usr/lib; they are private and loaded by path, so the scripts do nothing.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/dist/debian/postinst ${CMAKE_SOURCE_DIR}/dist/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_FILE_NAME vexlin)
include(CPack)
