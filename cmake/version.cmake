# The one version of a release, PROJECT_VERSION from project(), made known to the C++ programs
# through a generated header: #include "host/version.h" gives host::version. Link a target
# with trellmod_version to use it.

set(TRELLMOD_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_SOURCE_DIR}/host/version.h.in ${TRELLMOD_GENERATED_DIR}/host/version.h @ONLY)

add_library(trellmod_version INTERFACE)
target_include_directories(trellmod_version INTERFACE ${TRELLMOD_GENERATED_DIR})
