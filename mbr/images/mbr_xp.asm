; Master boot record of the first generation (the one installed with Windows 2000 and XP):
; relocates itself from 0:7C00 to 0:0600, copying from offset 1Bh on, past its own start-up code,
; then boots the active partition (boot_body.inc).
; Build: nasm -f bin mbr_xp.asm -o mbr_xp.bin (512 bytes).

        bits    16
        org     0600h

%define DISK_SIGNATURE 4F580001h

copy_start equ 1Bh

start:
        db      33h, 0C0h               ; xor ax, ax in the form the rules look for (NASM emits 31 C0)
        mov     ss, ax
        mov     sp, 7C00h
        sti
        push    ax
        pop     es
        push    ax
        pop     ds
        cld
        mov     si, 7C00h + copy_start
        mov     di, 0600h + copy_start
        mov     cx, 512 - copy_start
        rep     movsb
        jmp     0:relocated

relocated:
%if relocated - start < copy_start
%error "the relocated code must start at or after the copied part"
%endif
%include "boot_body.inc"
