# The Debian package trellmod_VERSION_ARCH.deb, made by CPack's DEB generator from the install
# rules (cmake/install.cmake) under /usr, with its dependencies computed by dpkg-shlibdeps and
# its binaries stripped. `cpack --config BUILD/CPackConfig.cmake` makes it.
#
# Target dist: every release file into TRELLMOD_DIST_DIR (default dist/ in the source tree):
# the .deb, trellmod-VERSION-dos.zip and trellmod-VERSION.img.

find_program(TRELLMOD_DPKG NAMES dpkg)
if(NOT TRELLMOD_DPKG)
  message(STATUS "dpkg missing: no Debian package")
  return()
endif()
execute_process(COMMAND ${TRELLMOD_DPKG} --print-architecture
                OUTPUT_VARIABLE TRELLMOD_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME trellmod)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The TRELLMOD developers")
set(CPACK_PACKAGE_CONTACT "The TRELLMOD developers <dev@trellmod.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reset and program a dial-up modem, as the DOS program TRELLMOD does")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)

set(TRELLMOD_DEB_FILE trellmod_${PROJECT_VERSION}_${TRELLMOD_DEB_ARCH}.deb)
set(CPACK_DEBIAN_FILE_NAME ${TRELLMOD_DEB_FILE})
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${TRELLMOD_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The licence: Debian names it in the package's copyright file (MIT, which Debian calls Expat).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "TRELLMOD resets a dial-up modem on COM1 or COM2 to its factory settings and
stores new settings in its non-volatile memory. trellmod runs the DOS program
on a software model of a PC whose serial ports are a real serial device, a TCP
stream, a network serial server (RFC 2217) or a built-in simulated modem;
trellmod-modem serves that simulated modem to emulators and other programs;
trellmod-trace draws a trace of a run as a timing diagram.
The package also holds TRELLMOD.COM itself and its manual, for DOS PCs and
emulators. Licence: MIT.")

include(CPack)

set(TRELLMOD_DIST_DIR ${CMAKE_SOURCE_DIR}/dist CACHE PATH "Where make dist puts the release files")
if(TARGET trellmod_dos_release)
  add_custom_target(dist
    COMMAND ${CMAKE_CPACK_COMMAND} --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TRELLMOD_DIST_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy ${CPACK_PACKAGE_DIRECTORY}/${TRELLMOD_DEB_FILE}
            ${TRELLMOD_DOS_ZIP} ${TRELLMOD_DOS_IMAGE} ${TRELLMOD_DIST_DIR}
    COMMENT "Release files into ${TRELLMOD_DIST_DIR}"
    VERBATIM)
  add_dependencies(dist trellmod trellmod-modem trellmod-trace trellmod_dos trellmod_dos_release
                   trellmod_compressed_docs)
else()
  add_custom_target(dist
    COMMAND ${CMAKE_COMMAND} -E echo "make dist needs the DOS program, zip and mtools"
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
endif()
