; The loader inside the boot sector of every diskette the program writes (sector offsets
; 54..374). The BIOS loads the sector to 0000:7C00 and jumps to it; the short jump at offset 0
; lands on `start`. Everything the loader needs besides its code lives in the sector at fixed
; offsets: the BIOS parameter block (11..29), the work area (30..53), the two messages (375,
; 448), the names of the two system files (470, 481) and the drive to boot from (509).
;
; When the first two root directory entries are IO.SYS and MSDOS.SYS, it loads IO.SYS (the
; sectors its size covers, as many as fit below the loader) to 0070:0000 and jumps there;
; otherwise, or when a read fails, it says why the diskette cannot start, waits for a key, puts
; the BIOS's diskette parameter table back and asks the BIOS to boot again (INT 19h).
; Sectors are 512 bytes, as offset 11 says on every diskette the program writes.

cpu 8086
bits 16

SECTOR              equ 0x7C00

; Offsets in the sector, addressed through BP = SECTOR. BIOS parameter block:
SECTORS_PER_CLUSTER equ 13
RESERVED_SECTORS    equ 14
FAT_COPIES          equ 16
ROOT_ENTRIES        equ 17
TOTAL_SECTORS       equ 19
MEDIA_BYTE          equ 21
SECTORS_PER_FAT     equ 22
SECTORS_PER_TRACK   equ 24
HEADS               equ 26
HIDDEN_SECTORS      equ 28
; Work area. The diskette parameter table copy comes with two values of the sector's own
; (last sector number, head settle time) that override the BIOS's.
DATA_START          equ 34              ; first sector of cluster 2
PARAM_TABLE         equ 43              ; 11 bytes
TABLE_LAST_SECTOR   equ PARAM_TABLE + 4
TABLE_HEAD_SETTLE   equ PARAM_TABLE + 9
NON_SYSTEM_TEXT     equ 375
BOOT_FAILURE_TEXT   equ 448
SYSTEM_NAMES        equ 470             ; "IO      SYS", then "MSDOS   SYS"
BOOT_DRIVE          equ 509

TABLE_VECTOR        equ 0x1E * 4
NAME_BYTES          equ 11
ENTRY_BYTES         equ 32
ENTRY_FIRST_CLUSTER equ 26
ENTRY_SIZE          equ 28

; The first root directory sector and then the system are read to 0070:0000 and up. The
; system may take the memory up to STACK_FLOOR; the stack stays below the loader.
LOAD_SEGMENT        equ 0x0070
STACK_FLOOR         equ 0x7900
MAX_LOAD_SECTORS    equ (STACK_FLOOR - LOAD_SEGMENT * 16) / 512

READ_ATTEMPTS       equ 3

        org SECTOR + 54

start:
        cli
        xor ax, ax
        mov ss, ax
        mov sp, SECTOR
        mov bp, sp                      ; BP addresses the sector (SS = 0) from here on
        mov es, ax
        mov ds, ax
        sti
        cld

        ; Copy the BIOS's diskette parameter table into the work area, except the sector's two
        ; overrides, and point the vector at the copy. The BIOS's vector stays on the stack.
        mov bx, TABLE_VECTOR
        lds si, [bx]
        push ds
        push si
        mov di, SECTOR + PARAM_TABLE
        mov cx, TABLE_LAST_SECTOR - PARAM_TABLE
        rep movsb
        inc si
        inc di
        mov cl, TABLE_HEAD_SETTLE - TABLE_LAST_SECTOR - 1
        rep movsb
        inc si
        inc di
        movsb
        push es
        pop ds
        mov word [bx], SECTOR + PARAM_TABLE     ; only INT 13h reads the vector
        mov [bx + 2], ds

        ; Reset the drive (AH = 0 still) so that it takes the new table; a failure shows in
        ; the first read.
        mov dl, [bp + BOOT_DRIVE]
        int 0x13

        ; The root directory follows the reserved sectors and the FAT copies; the data area
        ; follows the root directory (32-byte entries, 16 to a sector).
        mov al, [bp + FAT_COPIES]
        cbw
        mul word [bp + SECTORS_PER_FAT]
        add ax, [bp + RESERVED_SECTORS]
        mov si, ax
        mov ax, [bp + ROOT_ENTRIES]
        add ax, 512 / ENTRY_BYTES - 1
        mov cl, 4
        shr ax, cl
        add ax, si
        mov [bp + DATA_START], ax

        ; The first root directory sector must begin with IO.SYS and MSDOS.SYS.
        xchg ax, si
        mov dx, LOAD_SEGMENT
        mov es, dx
        xor bx, bx
        mov di, 1
        call read_sectors
        jc non_system
        xor bx, bx
        mov si, SECTOR + SYSTEM_NAMES
        xor di, di
        mov cx, NAME_BYTES
        repe cmpsb
        jne non_system
        mov di, ENTRY_BYTES
        mov cl, NAME_BYTES
        repe cmpsb
        jne non_system

        ; IO.SYS lies in contiguous clusters from its first one. Load the sectors its size
        ; covers, as many as fit below the stack, over the directory sector.
        push es
        pop ds
        mov di, MAX_LOAD_SECTORS
        mov ax, [ENTRY_SIZE]
        cmp word [ENTRY_SIZE + 2], 0
        jne .count_known
        cmp ax, MAX_LOAD_SECTORS * 512
        ja .count_known
        add ax, 511
        mov cl, 9
        shr ax, cl
        jz boot_failure
        xchg ax, di
.count_known:
        mov ax, [ENTRY_FIRST_CLUSTER]
        sub ax, 2
        jb boot_failure
        mov cl, [bp + SECTORS_PER_CLUSTER]
        xor ch, ch
        mul cx
        or dx, dx
        jnz boot_failure
        add ax, [bp + DATA_START]
        jc boot_failure
        call read_sectors
        jc boot_failure

        ; The system takes the media byte in CH, the drive in DL and the first data sector in
        ; AX:BX.
        mov ch, [bp + MEDIA_BYTE]
        mov dl, [bp + BOOT_DRIVE]
        mov bx, [bp + DATA_START]
        xor ax, ax
        jmp LOAD_SEGMENT:0

non_system:
        mov si, SECTOR + NON_SYSTEM_TEXT
        jmp short give_up
boot_failure:
        mov si, SECTOR + BOOT_FAILURE_TEXT
give_up:
        push ss
        pop ds
.print:
        lodsb
        or al, al
        jz .printed
        mov ah, 0x0E
        xor bx, bx
        int 0x10
        jmp short .print
.printed:
        cbw
        int 0x16                        ; wait for a key
        pop word [TABLE_VECTOR]
        pop word [TABLE_VECTOR + 2]
        int 0x19

; Reads DI sectors from volume sector AX on to ES:BX, the part on one track at a time, and
; advances BX past them. Returns with CF set when a sector lies outside the volume or the drive
; still fails after READ_ATTEMPTS tries.
read_sectors:
        cmp ax, [bp + TOTAL_SECTORS]
        jae .failed
        push ax
        add ax, [bp + HIDDEN_SECTORS]
        xor dx, dx
        div word [bp + SECTORS_PER_TRACK]       ; AX = track, DX = sector index on it
        mov cx, [bp + SECTORS_PER_TRACK]
        sub cx, dx
        cmp cx, di
        jbe .count_set
        mov cx, di
.count_set:
        push cx                                 ; sectors in this read
        inc dx                                  ; sector numbers on a track start at 1
        push dx
        xor dx, dx
        div word [bp + HEADS]                   ; AX = cylinder, DX = head
        mov dh, dl
        mov dl, [bp + BOOT_DRIVE]
        pop cx
        mov ch, al
        ror ah, 1                               ; cylinder bits 8, 9 go to CL bits 6, 7
        ror ah, 1
        or cl, ah
        mov si, READ_ATTEMPTS
.attempt:
        pop ax
        push ax
        mov ah, 2
        int 0x13
        jnc .read
        xor ax, ax                              ; reset the drive before trying again
        int 0x13
        dec si
        jnz .attempt
        pop ax
        pop ax
.failed:
        stc
        ret
.read:
        pop cx
        pop ax
        add ax, cx
        sub di, cx
        shl cl, 1                               ; CX = sectors × 512
        xchg cl, ch
        add bx, cx
        or di, di
        jnz read_sectors
        ret

        times 321 - ($ - start) db 0
