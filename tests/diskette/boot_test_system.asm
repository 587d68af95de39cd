; A stand-in for IO.SYS, for booting test diskettes in a PC emulator: eight sectors, each ending
; in its own number, so that a load of the wrong sectors or in the wrong order shows. Entered at
; 0070:0000 with the boot sector's registers, it checks the sectors and writes one line through
; the BIOS teletype, then halts:
;   "TAVIK TEST SYSTEM LOADED DL=dd CH=mm BX=ssss"   (drive, media byte, first data sector)
;   "TAVIK TEST SYSTEM DAMAGED"                      (a sector is not the one expected)

cpu 8086
bits 16
org 0

SECTORS     equ 8
SIGNATURE   equ 0x5A00                  ; + the sector's number, in its last two bytes

start:
        push cs
        pop ds
        cld
        mov [drive], dl
        mov [media], ch
        mov [data_start], bx

        mov si, 510
        mov ax, SIGNATURE
        mov cx, SECTORS
.check:
        cmp [si], ax
        jne damaged
        add si, 512
        inc ax
        loop .check

        mov si, loaded_text
        call print
        mov al, [drive]
        call print_hex_byte
        mov si, media_text
        call print
        mov al, [media]
        call print_hex_byte
        mov si, data_start_text
        call print
        mov al, [data_start + 1]
        call print_hex_byte
        mov al, [data_start]
        call print_hex_byte
        jmp short halt

damaged:
        mov si, damaged_text
        call print
halt:
        cli
        hlt
        jmp short halt

; Writes the zero-terminated text at DS:SI.
print:
        lodsb
        or al, al
        jz .done
        call print_char
        jmp short print
.done:
        ret

; Writes AL as two hexadecimal digits.
print_hex_byte:
        push ax
        mov cl, 4
        shr al, cl
        call print_digit
        pop ax
        and al, 0x0F
print_digit:
        add al, '0'
        cmp al, '9'
        jbe print_char
        add al, 'A' - '9' - 1
print_char:
        mov ah, 0x0E
        xor bx, bx
        int 0x10
        ret

drive:      db 0
media:      db 0
data_start: dw 0
media_text:      db " CH=", 0
data_start_text: db " BX=", 0
damaged_text:    db "TAVIK TEST SYSTEM DAMAGED", 13, 10, 0

; The texts of a good load sit in the last sector, so that they too prove it arrived.
%assign sector 0
%rep SECTORS
        times (sector + 1) * 512 - 2 - ($ - $$) db 0
        dw SIGNATURE + sector
%if sector == SECTORS - 2
loaded_text:     db "TAVIK TEST SYSTEM LOADED DL=", 0
%endif
%assign sector sector + 1
%endrep
