; Boot sector of the test DOS: loads the kernel from the floppy's reserved sectors (sector 1
; up to the BPB's reserved-sector count) to KERNEL_SEGMENT:0000 and jumps there with the
; boot drive in DL. mformat writes the FAT12 BPB over bytes 3..61 of this sector and keeps
; the code behind it, so the code reads the floppy's geometry from the BPB it finds.
;
; nasm -f bin -DKERNEL_SEGMENT=0x1000 boot.asm

BITS 16
ORG 0x7C00

BOOT_ADDRESS        equ 0x7C00
BPB_END             equ 0x3E   ; first byte after the FAT12 BPB and its extension
BPB_RESERVED        equ BOOT_ADDRESS + 0x0E  ; word: sectors before the first FAT
BPB_SECTORS_TRACK   equ BOOT_ADDRESS + 0x18  ; word: sectors per track
BPB_HEADS           equ BOOT_ADDRESS + 0x1A  ; word: number of heads
SECTOR_BYTES        equ 512
DISK_INT            equ 0x13
DISK_RESET          equ 0x00   ; AH=00h: reset the disk system
DISK_READ_ONE       equ 0x0201 ; AH=02h read sectors, AL=1 sector: CH/CL/DH/DL, ES:BX
READ_TRIES          equ 3
DEBUG_CONSOLE_PORT  equ 0xE9   ; QEMU's -debugcon
DEBUG_EXIT_PORT     equ 0xF4   ; QEMU's isa-debug-exit: exit status is value * 2 + 1
BOOT_FAILED         equ 2      ; QEMU exits with status 5

    jmp short start
    nop
    times BPB_END - ($ - $$) db 0

start:
    cli
    xor ax, ax
    mov ds, ax
    mov ss, ax
    mov sp, BOOT_ADDRESS
    sti
    cld
    mov [drive], dl
    mov ax, KERNEL_SEGMENT
    mov es, ax
    xor bx, bx
    mov si, 1                       ; the sector after this one

.next_sector:
    cmp si, [BPB_RESERVED]
    jae .loaded
    ; LBA in SI to CHS: sector = LBA % per-track + 1, head and cylinder from LBA / per-track.
    mov ax, si
    xor dx, dx
    div word [BPB_SECTORS_TRACK]
    mov cl, dl
    inc cl
    xor dx, dx
    div word [BPB_HEADS]
    mov ch, al
    mov dh, dl
    mov di, READ_TRIES
.read:
    mov dl, [drive]
    mov ax, DISK_READ_ONE
    int DISK_INT
    jnc .read_done
    mov ah, DISK_RESET
    mov dl, [drive]
    int DISK_INT
    dec di
    jnz .read
    jmp fail
.read_done:
    add bx, SECTOR_BYTES
    inc si
    jmp .next_sector

.loaded:
    mov dl, [drive]
    jmp KERNEL_SEGMENT:0

fail:
    mov si, failed_text
.put:
    lodsb
    test al, al
    jz .exit
    out DEBUG_CONSOLE_PORT, al
    jmp .put
.exit:
    mov al, BOOT_FAILED
    out DEBUG_EXIT_PORT, al
    cli
    hlt

failed_text db "#ERROR the kernel could not be read", 10, 0
drive db 0

    times 510 - ($ - $$) db 0
    dw 0xAA55
