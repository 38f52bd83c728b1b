# What `cmake --install BUILD --prefix DIR` puts where:
#   bin/                  trellmod, trellmod-modem, trellmod-trace
#   share/man/man1/       trellmod.1.gz, trellmod-modem.1.gz, trellmod-trace.1.gz
#   share/trellmod/       TRELLMOD.COM and its manual TRELLMOD.TXT (when the DOS program is built)
#   share/doc/trellmod/   README.md, LICENSE, and copyright and changelog.gz where Debian
#                         looks for them; docs/ the notes and pictures the README links to
#   share/bash-completion/completions/
#                         trellmod and trellmod-modem: the bash completion of both programs

include(GNUInstallDirs)

set(TRELLMOD_COMPRESSED_DIR ${CMAKE_BINARY_DIR}/compressed)
find_program(TRELLMOD_GZIP NAMES gzip REQUIRED)

# Copies the source file into the build tree and compresses it there, as manual pages and
# changelogs are installed (-n: no name or time stamp, so the result is reproducible).
function(trellmod_gzip source out_var)
  get_filename_component(name ${source} NAME)
  set(copy ${TRELLMOD_COMPRESSED_DIR}/${name})
  add_custom_command(
    OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    COMMAND ${TRELLMOD_GZIP} -9nf ${copy}
    DEPENDS ${source}
    VERBATIM)
  set(${out_var} ${copy}.gz PARENT_SCOPE)
endfunction()

# A manual page names the project's version in its footer (.Os): each page of man/ is
# configured into BUILD/man/, which the tests read, and installed from there.
function(trellmod_manual_page name out_var)
  configure_file(${CMAKE_SOURCE_DIR}/man/${name} ${CMAKE_BINARY_DIR}/man/${name} @ONLY)
  trellmod_gzip(${CMAKE_BINARY_DIR}/man/${name} page)
  set(${out_var} ${page} PARENT_SCOPE)
endfunction()

trellmod_manual_page(trellmod.1 trellmod_page)
trellmod_manual_page(trellmod-modem.1 modem_page)
trellmod_manual_page(trellmod-trace.1 trace_page)
trellmod_gzip(${CMAKE_SOURCE_DIR}/packaging/changelog changelog)
add_custom_target(trellmod_compressed_docs ALL DEPENDS ${trellmod_page} ${modem_page} ${trace_page}
                                                      ${changelog})

install(TARGETS trellmod trellmod-modem trellmod-trace RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${trellmod_page} ${modem_page} ${trace_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE
              ${CMAKE_SOURCE_DIR}/packaging/copyright ${changelog}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The notes and pictures the README links to, so that its links hold where it is installed.
file(GLOB trellmod_doc_notes CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.md ${CMAKE_SOURCE_DIR}/docs/*.svg)
install(FILES ${trellmod_doc_notes} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
# bash-completion loads a command's completion from the file of its name: one script, twice.
set(completion_dest ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${TRELLMOD_COMPLETION} DESTINATION ${completion_dest})
install(FILES ${TRELLMOD_COMPLETION} DESTINATION ${completion_dest} RENAME trellmod-modem)
if(TARGET trellmod_dos)
  install(FILES ${CMAKE_BINARY_DIR}/TRELLMOD.COM ${TRELLMOD_DOS_MANUAL}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/trellmod)
endif()
