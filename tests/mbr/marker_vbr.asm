; A partition boot sector for the boot tests of our MBR images: reports on COM1 what the MBR
; handed over, then ends QEMU through its isa-debug-exit port (iobase F4h), so a run stops at once.
;   OX-VBR <TAG> drive=80 ds=0000 si=07CE flag=80 lba=00000800 ok
; drive = DL, ds:si = the pointer received, flag and lba = the boot flag and start LBA of the
; partition entry it points at. TAG (nasm -DTAG=...) tells the active partition's sector from the
; decoys placed at the inactive entries.
; QEMU's exit status is then (MARKER_EXIT << 1) | 1 = 33.

        bits    16
        org     7C00h

%ifndef TAG
%define TAG active
%endif
%defstr TAG_TEXT TAG
MARKER_EXIT equ 10h

start:
        mov     [cs:received_si], si
        mov     [cs:received_ds], ds
        mov     [cs:received_dl], dl
        mov     al, [si]                ; read through the DS:SI received
        mov     [cs:entry_flag], al
        mov     ax, [si+8]
        mov     [cs:entry_lba], ax
        mov     ax, [si+10]
        mov     [cs:entry_lba+2], ax
        xor     ax, ax
        mov     ds, ax

        mov     si, text_head
        call    put_text
        mov     al, [received_dl]
        call    put_hex8
        mov     si, text_ds
        call    put_text
        mov     ax, [received_ds]
        call    put_hex16
        mov     si, text_si
        call    put_text
        mov     ax, [received_si]
        call    put_hex16
        mov     si, text_flag
        call    put_text
        mov     al, [entry_flag]
        call    put_hex8
        mov     si, text_lba
        call    put_text
        mov     ax, [entry_lba+2]
        call    put_hex16
        mov     ax, [entry_lba]
        call    put_hex16
        mov     si, text_tail
        call    put_text

        mov     al, MARKER_EXIT
        out     0F4h, al
.halt:
        hlt
        jmp     short .halt

put_text:
        lodsb
        test    al, al
        jz      .done
        call    put_char
        jmp     short put_text
.done:
        ret

put_hex16:
        push    ax
        mov     al, ah
        call    put_hex8
        pop     ax
put_hex8:
        push    ax
        shr     al, 4
        call    put_nibble
        pop     ax
put_nibble:
        and     al, 0Fh
        add     al, '0'
        cmp     al, '9'
        jbe     put_char
        add     al, 'A' - '9' - 1
put_char:
        push    dx
        push    ax
        mov     dx, 3FDh                ; line status: wait for an empty transmit register
.wait:
        in      al, dx
        test    al, 20h
        jz      .wait
        pop     ax
        mov     dx, 3F8h
        out     dx, al
        pop     dx
        ret

text_head:      db "OX-VBR ", TAG_TEXT, " drive=", 0
text_ds:        db " ds=", 0
text_si:        db " si=", 0
text_flag:      db " flag=", 0
text_lba:       db " lba=", 0
text_tail:      db " ok", 13, 10, 0

received_si:    dw 0
received_ds:    dw 0
received_dl:    db 0
entry_flag:     db 0
entry_lba:      dd 0

        times 510 - ($ - $$) db 0
        db      55h, 0AAh
