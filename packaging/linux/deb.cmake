# The Debian package: zamtu-batch_<version>_<arch>.deb. It is native, built
# from this tree: its version is the project's, with no Debian revision.
# Included from packaging/CMakeLists.txt, before include(CPack).

set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(CPACK_PACKAGE_HOMEPAGE_URL)
    set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${CPACK_PACKAGE_HOMEPAGE_URL}")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries the program links, with their versions, from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Plugins Qt loads at run time are out of dpkg-shlibdeps' sight. Of those the
# program needs, only the SQLite driver has a package of its own: the X11
# platform plugin and the JPEG and GIF readers ship in libqt6gui6, which the
# program links, and PNG is built into Qt Gui. qt6-qpa-plugins (VNC, touch
# input) and qt6-image-formats-plugins (TIFF, WebP, ...) add nothing the
# program uses: it takes .jpg, .jpeg, .png and .gif only. QtKeychain, which
# dpkg-shlibdeps names, reaches the Secret Service through libsecret, which it
# too loads only at run time; without it every digest stays in zam.dat.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, libsecret-1-0")
# Without these a Wayland session runs the window through XWayland, and a
# system without a Chinese font shows the texts as boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei")
