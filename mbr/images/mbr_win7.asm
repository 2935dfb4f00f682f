; Master boot record of the third generation (the one installed with Windows 7 and 8): relocates
; the whole sector from 0:7C00 to 0:0600, opens the A20 line with interrupts masked, then boots
; the active partition (boot_body.inc).
; Build: nasm -f bin mbr_win7.asm -o mbr_win7.bin (512 bytes).

        bits    16
        org     0600h

%define DISK_SIGNATURE 4F580003h
%define A20_MASK_INTERRUPTS 1

start:
        db      33h, 0C0h               ; xor ax, ax in the form the rules look for (NASM emits 31 C0)
        mov     ss, ax
        mov     sp, 7C00h
        mov     es, ax
        mov     ds, ax
        mov     si, 7C00h
        mov     di, 0600h
        mov     cx, 512
        cld
        rep     movsb
        jmp     0:relocated

relocated:
        sti
        push    dx                      ; the boot drive, which the A20 waits do not need
        call    open_a20
        pop     dx
        jmp     find_active

%include "a20_gate.inc"
%include "boot_body.inc"
