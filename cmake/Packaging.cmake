# A Debian package of the two programs and their manual pages:
#   cpack -G DEB --config <builddir>/CPackConfig.cmake
# The bundled PCM layer is linked in statically and installs nothing, so the
# package holds only what install() puts under bin and share/man.

set(RAWTOOLS_MAINTAINER "rawtools developers <rawtools@example.org>"
  CACHE STRING "Maintainer named in the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rawtools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${RAWTOOLS_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "capture one second of raw audio and play it back")
set(CPACK_PACKAGE_DESCRIPTION [=[
rawcap captures one second from sound card 0, PCM device 0 (stereo, signed
32-bit little-endian, 48000 Hz) and stores the frames unchanged in
audio.raw in the current directory; rawplay plays audio.raw once through
the same device and waits until the last frame has been played.]=])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Policy wants stripped binaries; the debug information stays in the build.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${RAWTOOLS_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends is worked out by dpkg-shlibdeps (dpkg-dev) from what the programs
# really link: libc6 alone with the bundled layer, libtinyalsa with a system one.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

include(CPack)
