# What the programs the package ships are linked with, beyond every binary's flags.
#
# C++'s own run-time libraries (libstdc++, libgcc) are linked in, so that the C library is
# the only shared library a program loads: at start-up the loader then maps and binds one
# library instead of four, which roughly halves a short run's processor time
# (bench/startup_bench.cpp measures it against a dynamically linked copy). The maths library
# comes only with libstdc++ and, the programs calling none of it, is not asked for
# (--as-needed): it would be one more library to map at every start. The
# C library stays shared: its name service (getaddrinfo) needs the system's own, and its
# security updates reach the programs.
#
# Sections that nothing uses (the run-time libraries' above all) are left out: fewer pages to
# map and fault in at start-up.
#
# The compiler's name and version, which every object file and the C library's start files
# carry in a .comment section, tell a user nothing: the programs go without it, as Debian's
# own packages do.
#
# The sanitizer and fuzz builds link as their run-time libraries need.
function(trellmod_shipped_program target)
  if(NOT TRELLMOD_SANITIZE AND NOT TRELLMOD_FUZZ)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -Wl,--gc-sections
      -Wl,--as-needed)
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()
