# The Debian package, built by CPack from the install rules: `cmake --build --preset default
# --target package` writes tolvane_<version>_<arch>.deb into the build folder.
include(GNUInstallDirs)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tolvane developers <tolvane@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "screen saver: kitchen utensils at work on the desktop")
# Wrapped for Debian's control file: no line over 80 columns.
file(READ ${CMAKE_SOURCE_DIR}/platform/linux/install/description CPACK_PACKAGE_DESCRIPTION)
string(STRIP "${CPACK_PACKAGE_DESCRIPTION}" CPACK_PACKAGE_DESCRIPTION)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Its dependencies are the packages of the libraries it links, found by dpkg-shlibdeps (Qt's X11
# platform plugin comes with libqt6gui6).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xscreensaver, xscreensaver-data")

# Debian's documents of every package: the machine-readable copyright and the package's
# changelog, compressed as Debian keeps it.
set(package_doc ${CMAKE_BINARY_DIR}/package-doc)
configure_file(${CMAKE_SOURCE_DIR}/platform/linux/install/changelog.Debian.in ${package_doc}/changelog.Debian @ONLY)
add_custom_command(
  OUTPUT ${package_doc}/changelog.Debian.gz
  COMMAND gzip -9 -n -c ${package_doc}/changelog.Debian > ${package_doc}/changelog.Debian.gz
  DEPENDS ${package_doc}/changelog.Debian
  VERBATIM)
add_custom_target(tolvane_package_doc ALL DEPENDS ${package_doc}/changelog.Debian.gz)
install(FILES ${CMAKE_SOURCE_DIR}/platform/linux/install/copyright ${package_doc}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tolvane)
# Lintian's word on what does not apply to a package outside Debian's archive.
install(FILES ${CMAKE_SOURCE_DIR}/platform/linux/install/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME tolvane)
include(CPack)
