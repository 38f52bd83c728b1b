/* Memory layout of TRELLMOD.COM and of the DOS test tools.

   DOS loads a .COM file at offset 100h of one segment, right after the 256-byte program
   segment prefix, with CS = DS = ES = SS. Everything the program owns lives in that segment:

     0000h  PSP (command tail at 80h, environment segment at 2Ch)
     0100h  code, read-only data, initialised data, static constructors   (the file)
            BSS, cleared by the start-up code
            heap, between the end of the program and the stack
            stack, growing down from __stack_top

   The start-up code shrinks the DOS memory block to __program_paragraphs, so the program
   occupies only this much conventional memory while it runs. */

OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* The heap holds the one saved string, empty (2 bytes, one 8-byte granule), and the program
   warns "out of heap" unless 100 bytes more are free when it is saved: 112 bytes. The stack
   is at least twice as deep as the deepest use bench/dos_budget.sh has measured (662 bytes)
   with room left for the interrupts that come on it (the BIOS's, and the 42 bytes that the
   serial entry pushes before it moves to its own stack). */
__heap_size = 0x70;
__stack_size = 0x800;

SECTIONS
{
    . = 0x100;

    .text : {
        KEEP(*(.text.entry))
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    .init_array : {
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array))
        __init_array_end = .;
    }
    __image_end = .;

    .bss (NOLOAD) : {
        . = ALIGN(4);
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(16);
        __bss_end = .;
    }

    __heap_start = __bss_end;
    __heap_end = __heap_start + __heap_size;
    __stack_top = __heap_end + __stack_size;
    __program_paragraphs = (__stack_top + 15) / 16;

    /DISCARD/ : {
        *(.eh_frame .eh_frame_hdr .comment .note .note.*)
        *(.fini_array .fini_array.* .dtors .dtors.*)
    }
}

/* The stack top must stay clear of the segment's end: SP is loaded with it as a whole word. */
ASSERT(__stack_top <= 0xFFF0, "TRELLMOD.COM does not fit into one 64 KiB segment")
ASSERT(SIZEOF(.text) > 0, "no code linked")
