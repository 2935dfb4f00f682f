; Master boot record of the third generation (the one installed with Windows 7 and 8): relocates
; the whole sector from 0:7C00 to 0:0600, opens the A20 line with interrupts masked, then boots
; the active partition (boot_body.inc).
; Build: nasm -f bin mbr_win7.asm -o mbr_win7.bin (512 bytes).

        bits    16
        org     0600h

%define DISK_SIGNATURE 4F580003h
%define A20_MASK_INTERRUPTS 1

%include "relocating_start.inc"
