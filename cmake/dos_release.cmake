# The DOS release: TRELLMOD.COM with its manual TRELLMOD.TXT and its BBS file description
# FILE_ID.DIZ, packed as trellmod-VERSION-dos.zip and put on trellmod-VERSION.img, a 1.44 MB
# FAT12 floppy image with the volume label TRELLMOD (made with mtools, no root needed). The
# texts get CRLF line ends, as DOS reads them, and the release's version.
#
# Outputs in ${TRELLMOD_RELEASE_DIR}: TRELLMOD.TXT and FILE_ID.DIZ (whenever TRELLMOD.COM is
# built), the archive and the image (when zip and mtools are installed; target
# trellmod_dos_release).

if(NOT TARGET trellmod_dos)
  return()
endif()

set(TRELLMOD_RELEASE_DIR ${CMAKE_BINARY_DIR}/release)
set(TRELLMOD_DOS_MANUAL ${TRELLMOD_RELEASE_DIR}/TRELLMOD.TXT)
set(TRELLMOD_DOS_DIZ ${TRELLMOD_RELEASE_DIR}/FILE_ID.DIZ)
set(TRELLMOD_DOS_ZIP ${TRELLMOD_RELEASE_DIR}/trellmod-${PROJECT_VERSION}-dos.zip)
set(TRELLMOD_DOS_IMAGE ${TRELLMOD_RELEASE_DIR}/trellmod-${PROJECT_VERSION}.img)
configure_file(${CMAKE_SOURCE_DIR}/packaging/dos/TRELLMOD.TXT.in ${TRELLMOD_DOS_MANUAL}
               @ONLY NEWLINE_STYLE DOS)
configure_file(${CMAKE_SOURCE_DIR}/packaging/dos/FILE_ID.DIZ.in ${TRELLMOD_DOS_DIZ}
               @ONLY NEWLINE_STYLE DOS)
set(release_files ${CMAKE_BINARY_DIR}/TRELLMOD.COM ${TRELLMOD_DOS_MANUAL} ${TRELLMOD_DOS_DIZ})

find_program(TRELLMOD_ZIP NAMES zip)
find_program(TRELLMOD_MFORMAT NAMES mformat)
find_program(TRELLMOD_MCOPY NAMES mcopy)
if(NOT TRELLMOD_ZIP OR NOT TRELLMOD_MFORMAT OR NOT TRELLMOD_MCOPY)
  message(STATUS "zip or mtools missing: the DOS archive and floppy image are not built")
  return()
endif()

# zip adds to an archive that exists; each build starts a new one. -j keeps the bare names.
add_custom_command(
  OUTPUT ${TRELLMOD_DOS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${TRELLMOD_DOS_ZIP}
  COMMAND ${TRELLMOD_ZIP} -q -X -j ${TRELLMOD_DOS_ZIP} ${release_files}
  DEPENDS ${release_files}
  COMMENT "DOS release: ${TRELLMOD_DOS_ZIP}"
  VERBATIM)

# mtools checks that an image's geometry suits a real drive; a fresh image needs no check.
set(floppy_kilobytes 1440)
add_custom_command(
  OUTPUT ${TRELLMOD_DOS_IMAGE}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${TRELLMOD_DOS_IMAGE}
  COMMAND ${CMAKE_COMMAND} -E env MTOOLS_SKIP_CHECK=1
          ${TRELLMOD_MFORMAT} -i ${TRELLMOD_DOS_IMAGE} -C -f ${floppy_kilobytes} -v TRELLMOD ::
  COMMAND ${CMAKE_COMMAND} -E env MTOOLS_SKIP_CHECK=1
          ${TRELLMOD_MCOPY} -i ${TRELLMOD_DOS_IMAGE} ${release_files} ::/
  DEPENDS ${release_files}
  COMMENT "DOS release: ${TRELLMOD_DOS_IMAGE}"
  VERBATIM)

add_custom_target(trellmod_dos_release ALL DEPENDS ${TRELLMOD_DOS_ZIP} ${TRELLMOD_DOS_IMAGE})
# TRELLMOD.COM is trellmod_dos's: built by it first, not a second time here at once.
add_dependencies(trellmod_dos_release trellmod_dos)
