/* Memory layout of the test DOS's kernel: one 64 KiB segment of its own, with the image
   (loaded by the boot sector at offset 0) first, then BSS with the kernel's two stacks:
   the one its main routine runs on, and the one INT 21h services run on. */

OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

__service_stack_size = 0x800;
__kernel_stack_size = 0x800;

SECTIONS
{
    . = 0;

    .text : {
        KEEP(*(.text.entry))
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    __image_end = .;

    .bss (NOLOAD) : {
        . = ALIGN(16);
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(16);
        . += __service_stack_size;
        __service_stack_top = .;
        . += __kernel_stack_size;
        __kernel_stack_top = .;
        __bss_end = .;
    }

    /DISCARD/ : {
        *(.eh_frame .eh_frame_hdr .comment .note .note.*)
        *(.init_array .init_array.* .ctors .ctors.*)
        *(.fini_array .fini_array.* .dtors .dtors.*)
    }
}

ASSERT(__bss_end <= 0xFFF0, "the kernel does not fit into its 64 KiB segment")
ASSERT(SIZEOF(.text) > 0, "no code linked")
