# The test DOS for the QEMU tests (see tools/minidos/README.md): its kernel, built with the
# DOS toolchain of cmake/dos.cmake, its boot sector, assembled by nasm, and the boot floppy
# with TRELLMOD.COM and the DOS test tools, made with mtools.
#
# Output: ${CMAKE_BINARY_DIR}/minidos/floppy.img (not made when nasm or mtools are missing;
# the QEMU tests are then skipped).

find_program(TRELLMOD_NASM NAMES nasm)
find_program(TRELLMOD_MFORMAT NAMES mformat)
find_program(TRELLMOD_MCOPY NAMES mcopy)
if(NOT TRELLMOD_NASM OR NOT TRELLMOD_MFORMAT OR NOT TRELLMOD_MCOPY)
  message(STATUS "nasm or mtools missing: the test DOS's floppy is not made")
  return()
endif()

set(minidos_dir ${CMAKE_SOURCE_DIR}/tools/minidos)
set(minidos_out ${CMAKE_BINARY_DIR}/minidos)
# The boot sector loads the kernel here; the kernel's memory arena begins in the next
# 64 KiB (tools/minidos/facts.h).
set(minidos_kernel_segment 0x1000)
# Sectors reserved for the kernel behind the boot sector.
set(minidos_kernel_sectors 64)

file(GLOB minidos_sources CONFIGURE_DEPENDS ${minidos_dir}/*.cpp)
# The kernel reuses the real-mode platform's BIOS, interrupt-entry and string services.
set(minidos_objects)
foreach(source platform/dos/bios.cpp platform/dos/hardware.cpp platform/dos/string_ops.cpp)
  trellmod_dos_compile(${CMAKE_SOURCE_DIR}/${source} minidos_objects)
endforeach()
foreach(source ${minidos_sources})
  trellmod_dos_compile(${source} minidos_objects)
endforeach()

add_custom_command(
  OUTPUT ${minidos_out}/kernel.bin ${minidos_out}/kernel.elf
  COMMAND ${CMAKE_COMMAND} -E make_directory ${minidos_out}
  COMMAND ${TRELLMOD_DOS_LD} -m elf_i386 -T ${minidos_dir}/kernel.ld --gc-sections
          --no-warn-rwx-segments -Map=${minidos_out}/kernel.map -o ${minidos_out}/kernel.elf
          ${minidos_objects}
  COMMAND ${TRELLMOD_DOS_OBJCOPY} -O binary ${minidos_out}/kernel.elf ${minidos_out}/kernel.bin
  DEPENDS ${minidos_objects} ${minidos_dir}/kernel.ld
  COMMENT "test DOS: linking the kernel"
  VERBATIM)

add_custom_command(
  OUTPUT ${minidos_out}/boot.bin
  COMMAND ${CMAKE_COMMAND} -E make_directory ${minidos_out}
  COMMAND ${TRELLMOD_NASM} -f bin -DKERNEL_SEGMENT=${minidos_kernel_segment}
          -o ${minidos_out}/boot.bin ${minidos_dir}/boot.asm
  DEPENDS ${minidos_dir}/boot.asm
  COMMENT "test DOS: assembling the boot sector"
  VERBATIM)

add_custom_command(
  OUTPUT ${minidos_out}/floppy.img
  COMMAND bash ${minidos_dir}/make_floppy.sh ${minidos_out}/floppy.img ${minidos_out}/boot.bin
          ${minidos_out}/kernel.bin ${minidos_kernel_sectors}
          ${CMAKE_BINARY_DIR}/TRELLMOD.COM ${dos_tool_outputs}
  DEPENDS ${minidos_dir}/make_floppy.sh ${minidos_out}/boot.bin ${minidos_out}/kernel.bin
          ${CMAKE_BINARY_DIR}/TRELLMOD.COM ${dos_tool_outputs}
  COMMENT "test DOS: making the boot floppy"
  VERBATIM)
add_custom_target(trellmod_minidos ALL DEPENDS ${minidos_out}/floppy.img)
# The floppy holds TRELLMOD.COM and the DOS tools, and the kernel shares objects with them: it
# is built after both, so no object or program is made twice at once.
add_dependencies(trellmod_minidos trellmod_dos trellmod_dos_tools)
