# The Debian package, built by CPack from the install rules: `cmake --build --preset default
# --target package` writes tolvane_<version>_<arch>.deb into the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tolvane developers <tolvane@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "screen saver: kitchen utensils at work on the desktop")
set(CPACK_PACKAGE_DESCRIPTION
    "Tolvane takes a picture of the desktop and sends kitchen utensils across it: spoons that\n\
stir and smear, a shaker, a knife, a rolling pin, a hand mixer and a spatula, each working\n\
on the picture as it passes. It runs as an xscreensaver hack, with its speed and the seven\n\
utensil frequencies in xscreensaver-settings, and has a settings dialog of its own.")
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
include(CPack)
