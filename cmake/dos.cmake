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
  message(WARNING "g++, ld or objcopy missing: TRELLMOD.COM is not built")
  return()
endif()

set(TRELLMOD_DOS_FLAGS
  -m16 -march=i386 -Os -std=c++20
  -ffreestanding -fno-exceptions -fno-rtti -fno-pie -fno-stack-protector
  -fno-threadsafe-statics -fno-asynchronous-unwind-tables -fno-unwind-tables
  -ffunction-sections -fdata-sections -nostdlib
  -Wall -Wextra
  -I${CMAKE_SOURCE_DIR})
set(TRELLMOD_DOS_LINK_SCRIPT ${CMAKE_SOURCE_DIR}/platform/dos/com.ld)
set(TRELLMOD_DOS_OUT ${CMAKE_BINARY_DIR}/dos)

# Compiles one source file for DOS; appends the object's path to the list named by out_list.
function(trellmod_dos_compile source out_list)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${source})
  set(object ${TRELLMOD_DOS_OUT}/obj/${rel}.o)
  get_filename_component(object_dir ${object} DIRECTORY)
  add_custom_command(
    OUTPUT ${object}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${object_dir}
    COMMAND ${TRELLMOD_DOS_CXX} ${TRELLMOD_DOS_FLAGS} -MD -MF ${object}.d -c ${source} -o ${object}
    DEPENDS ${source}
    DEPFILE ${object}.d
    COMMENT "DOS: compiling ${rel}"
    VERBATIM)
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
file(GLOB dos_platform_sources CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/platform/dos/*.cpp)
set(dos_platform_objects)
foreach(source ${dos_platform_sources})
  trellmod_dos_compile(${source} dos_platform_objects)
endforeach()

# The core, exactly as the Linux program compiles it.
set(dos_core_objects)
foreach(dir ${TRELLMOD_CORE_DIRS})
  file(GLOB dir_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  foreach(source ${dir_sources})
    trellmod_dos_compile(${source} dos_core_objects)
  endforeach()
endforeach()

trellmod_dos_link(TRELLMOD ${CMAKE_BINARY_DIR}/TRELLMOD.COM ${dos_platform_objects} ${dos_core_objects})
add_custom_target(trellmod_dos ALL DEPENDS ${CMAKE_BINARY_DIR}/TRELLMOD.COM)

# Test tools: each tools/dos/name_main.cpp is a program NAME.COM, linked with the other
# tools/dos sources, the real-mode platform and the command-line helpers.
file(GLOB dos_tool_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/dos/*.cpp)
set(dos_tool_mains ${dos_tool_sources})
list(FILTER dos_tool_mains INCLUDE REGEX ".*_main\\.cpp$")
list(FILTER dos_tool_sources EXCLUDE REGEX ".*_main\\.cpp$")
set(dos_tool_objects ${TRELLMOD_DOS_OUT}/obj/platform/command_line.cpp.o)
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
if(dos_tool_outputs)
  add_custom_target(trellmod_dos_tools ALL DEPENDS ${dos_tool_outputs})
endif()
include(${CMAKE_SOURCE_DIR}/tools/minidos/minidos.cmake)
