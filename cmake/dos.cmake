# TRELLMOD.COM: the same core sources as the Linux program, built for real-mode DOS with the
# system g++ (-m16 code runs on a 386 or later) and linked into a flat .COM image by ld with
# platform/dos/com.ld. The DOS test tools in tools/dos/ are built the same way.
#
# Outputs: ${CMAKE_BINARY_DIR}/TRELLMOD.COM, its ELF ${CMAKE_BINARY_DIR}/dos/TRELLMOD.elf (for
# disassembly checks) and one ${CMAKE_BINARY_DIR}/dos/NAME.COM for each tools/dos/name_main.cpp.

if(NOT TRELLMOD_DOS)
  return()
endif()

find_program(TRELLMOD_DOS_CXX NAMES g++)
find_program(TRELLMOD_DOS_LD NAMES ld)
find_program(TRELLMOD_DOS_OBJCOPY NAMES objcopy)
if(NOT TRELLMOD_DOS_CXX OR NOT TRELLMOD_DOS_LD OR NOT TRELLMOD_DOS_OBJCOPY)
  message(FATAL_ERROR "g++, ld or objcopy missing: TRELLMOD.COM cannot be built "
                      "(configure with -DTRELLMOD_DOS=OFF to build without it)")
endif()

# The C++ standard, warnings and freestanding flags of the Linux build's core, plus what a flat
# real-mode image needs: 16-bit code for a 386, no position independence, no stack protector,
# no unwind tables. TRELLMOD_REAL_MODE gives the platform headers the inline forms that only
# the PC itself has (single instructions such as port I/O), and the empty ones of the reports
# that only the software PC listens to. The code is made small and cheap to run
# (bench/dos_budget.sh and bench/dos_cycles.sh measure both): the stack kept aligned to 4
# bytes rather than 16, no frame pointer, and the first three arguments in registers (every
# function that the start-up code and the interrupt entries call takes none).
set(TRELLMOD_DOS_FLAGS
  -m16 -march=i386 -Os -std=c++${CMAKE_CXX_STANDARD} -DTRELLMOD_REAL_MODE=1
  -mpreferred-stack-boundary=2 -fomit-frame-pointer -mregparm=3
  ${TRELLMOD_CORE_FLAGS}
  -fno-pie -fno-stack-protector
  -fno-asynchronous-unwind-tables -fno-unwind-tables
  -ffunction-sections -fdata-sections -nostdlib
  ${TRELLMOD_WARNING_FLAGS}
  -I${CMAKE_SOURCE_DIR})
set(TRELLMOD_DOS_LINK_SCRIPT ${CMAKE_SOURCE_DIR}/platform/dos/com.ld)
set(TRELLMOD_DOS_OUT ${CMAKE_BINARY_DIR}/dos)

# Compiles one source file for DOS and appends its object's path to the list named by
# out_list. A source is compiled once; asking again for the same source (the DOS tools share
# some of the program's files) gives the same object.
function(trellmod_dos_compile source out_list)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${source})
  set(object ${TRELLMOD_DOS_OUT}/obj/${rel}.o)
  get_property(compiled GLOBAL PROPERTY trellmod_dos_compiled_${rel})
  if(NOT compiled)
    get_filename_component(object_dir ${object} DIRECTORY)
    add_custom_command(
      OUTPUT ${object}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${object_dir}
      COMMAND ${TRELLMOD_DOS_CXX} ${TRELLMOD_DOS_FLAGS} -MD -MF ${object}.d -c ${source} -o ${object}
      DEPENDS ${source}
      DEPFILE ${object}.d
      COMMENT "DOS: compiling ${rel}"
      VERBATIM)
    set_property(GLOBAL PROPERTY trellmod_dos_compiled_${rel} TRUE)
  endif()
  set(${out_list} ${${out_list}} ${object} PARENT_SCOPE)
endfunction()

# Links objects into NAME.elf and flattens it into the .COM image com_path.
function(trellmod_dos_link name com_path)
  set(elf ${TRELLMOD_DOS_OUT}/${name}.elf)
  add_custom_command(
    OUTPUT ${com_path} ${elf}
    COMMAND ${TRELLMOD_DOS_LD} -m elf_i386 -T ${TRELLMOD_DOS_LINK_SCRIPT} --gc-sections --no-warn-rwx-segments
            -Map=${TRELLMOD_DOS_OUT}/${name}.map -o ${elf} ${ARGN}
    COMMAND ${TRELLMOD_DOS_OBJCOPY} -O binary ${elf} ${com_path}
    DEPENDS ${ARGN} ${TRELLMOD_DOS_LINK_SCRIPT}
    COMMENT "DOS: linking ${name}.COM"
    VERBATIM)
endfunction()

# The real-mode platform: start-up code, DOS, BIOS and hardware services.
trellmod_folder_sources(dos_platform_sources platform/dos)
set(dos_platform_objects)
foreach(source ${dos_platform_sources})
  trellmod_dos_compile(${source} dos_platform_objects)
endforeach()

# The core, exactly the sources the Linux program compiles.
set(dos_core_objects)
foreach(source ${TRELLMOD_CORE_SOURCES})
  trellmod_dos_compile(${source} dos_core_objects)
endforeach()

trellmod_dos_link(TRELLMOD ${CMAKE_BINARY_DIR}/TRELLMOD.COM ${dos_platform_objects} ${dos_core_objects})
add_custom_target(trellmod_dos ALL DEPENDS ${CMAKE_BINARY_DIR}/TRELLMOD.COM)

# Test tools: each tools/dos/name_main.cpp is a program NAME.COM, linked with the other
# tools/dos sources, the real-mode platform and the core's command-line helpers.
trellmod_folder_sources(dos_tool_sources tools/dos)
set(dos_tool_mains ${dos_tool_sources})
list(FILTER dos_tool_mains INCLUDE REGEX ".*_main\\.cpp$")
list(FILTER dos_tool_sources EXCLUDE REGEX ".*_main\\.cpp$")
set(dos_tool_objects)
trellmod_dos_compile(${CMAKE_SOURCE_DIR}/text/command_line.cpp dos_tool_objects)
foreach(source ${dos_tool_sources})
  trellmod_dos_compile(${source} dos_tool_objects)
endforeach()
set(dos_tool_outputs)
foreach(main ${dos_tool_mains})
  get_filename_component(stem ${main} NAME_WE)
  string(REGEX REPLACE "_main$" "" tool ${stem})
  string(TOUPPER ${tool} tool)
  set(main_object)
  trellmod_dos_compile(${main} main_object)
  trellmod_dos_link(${tool} ${TRELLMOD_DOS_OUT}/${tool}.COM
                    ${main_object} ${dos_tool_objects} ${dos_platform_objects})
  list(APPEND dos_tool_outputs ${TRELLMOD_DOS_OUT}/${tool}.COM)
endforeach()
add_custom_target(trellmod_dos_tools ALL DEPENDS ${dos_tool_outputs})
# The tools share the platform's objects with TRELLMOD.COM. Make's targets each carry the rules
# of the files they need, so a shared object is built by whichever comes first: the tools
# come after the program, never at the same time.
add_dependencies(trellmod_dos_tools trellmod_dos)
include(${CMAKE_SOURCE_DIR}/tools/minidos/minidos.cmake)
