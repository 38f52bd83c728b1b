# Debian's hardening flags for every Linux binary, the tests' and benchmarks' included, so that
# what the tests run is what the package ships: position-independent executables, a stack
# protector on every function with a local array or address taken, the C library's checked
# string and memory functions, and a relocation table that is read-only once the program has
# started (every symbol bound at start-up). TRELLMOD.COM takes its own flags (cmake/dos.cmake);
# the sanitizer and fuzz builds keep theirs, with which checked functions would hide from the
# sanitizers what they look for.

if(TRELLMOD_SANITIZE OR TRELLMOD_FUZZ)
  return()
endif()

include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
# The libraries' position-independent code would let another library replace their functions
# at load time, which keeps the compiler from inlining one into another; they are linked into
# the programs alone, where nothing is replaced.
add_compile_options(-fno-semantic-interposition)
add_compile_options(-fstack-protector-strong)
# The checked functions need the optimiser; a Debug build goes without them.
add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE>
                    $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
add_link_options(-Wl,-z,relro,-z,now)
