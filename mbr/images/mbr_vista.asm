; Master boot record of the second generation (the one installed with Windows Vista): relocates
; the whole sector from 0:7C00 to 0:0600, opens the A20 line, then boots the active partition
; (boot_body.inc).
; Build: nasm -f bin mbr_vista.asm -o mbr_vista.bin (512 bytes).

        bits    16
        org     0600h

%define DISK_SIGNATURE 4F580002h
%define A20_MASK_INTERRUPTS 0

%include "relocating_start.inc"
