; What programs ask DOS at their start: the extended error (59h), the country tables
; (65h), the extended open's actions (6Ch), the IOCTL probes (44h), the allocation of a
; drive (1Ch) and its parameter block (32h), the country set (38h), the break flag
; (33h 02h) and CP/M's empty calls.
        org 100h
%include "check.inc"
        ; 59h after a file not found, then after an invalid handle
        mov ax, 3D00h
        mov dx, missing
        int 21h
        fail_unless_carry 1
        mov ah, 59h
        xor bx, bx
        int 21h
        expect ax, 2, 2
        expect bx, 0803h, 3         ; not found; ask again
        expect ch, 2, 4             ; a block device
        mov ah, 3Eh
        mov bx, 99
        int 21h
        fail_unless_carry 5
        mov ah, 59h
        xor bx, bx
        int 21h
        expect ax, 6, 6
        expect bx, 0704h, 7         ; the program's own error; abort
        expect ch, 1, 8

        ; 65h: the tables
        mov ax, 6502h               ; the upper case
        call table
        expect byte [buf], 2, 10
        expect word [es:di], 80h, 11
        expect byte [es:di+2+01h], 9Ah, 12   ; 81h (u diaeresis)
        expect byte [es:di+2+7Fh], 0FFh, 13
        mov ax, 6505h               ; the characters that end a file name
        call table
        expect byte [es:di+2], 1, 14
        expect byte [es:di+7], 20h, 15       ; control characters and the space left out
        expect byte [es:di+10], '.', 16
        mov ax, 6506h               ; the order of sorting
        call table
        expect word [es:di], 256, 17
        expect byte [es:di+2+'a'], 'A', 18
        expect byte [es:di+2+82h], 'E', 19   ; e acute with E
        mov ax, 6507h               ; no double-byte ranges
        call table
        expect word [es:di], 0, 20
        push cs
        pop es
        mov ax, 6520h
        mov dl, 84h                 ; a diaeresis
        int 21h
        fail_if_carry 21
        expect dl, 8Eh, 22
        mov si, yesno
.yn:    lodsb
        or al, al
        jz .yndone
        mov dl, al
        lodsb
        mov ah, 0
        mov bx, ax
        mov ax, 6523h
        int 21h
        fail_if_carry 23
        expect ax, bx, 24
        jmp .yn
.yndone:

        ; 6Ch: each action on a file that is there and one that is not
        mov si, opens
.op:    cmp word [si], 0FFFFh
        je .opdone
        mov ax, 6C00h
        mov bx, [si]
        xor cx, cx
        mov dx, [si+2]
        push si
        mov si, newname
        int 21h
        pop si
        jc .err
        expect word [si+4], 0, 30   ; it should have failed
        expect cx, [si+6], 31       ; opened (1), made (2) or replaced (3)
        mov bx, ax
        mov ah, 3Eh
        int 21h
        jmp .next
.err:   expect ax, [si+4], 32
.next:  add si, 8
        jmp .op
.opdone:
        mov ah, 41h
        mov dx, newname
        int 21h
        fail_if_carry 33
        ; a critical error on an open with bit 13: the call fails, nothing asks
        mov ax, 6C00h
        mov bx, 2001h
        xor cx, cx
        mov dx, 12h
        mov si, roname
        int 21h
        fail_unless_carry 34
        expect ax, 83, 35

        ; 44h: what programs probe at their start
        mov ax, 4400h
        mov bx, 1
        int 21h
        fail_if_carry 40
        test dl, 80h
        jnz .dev
        mov ax, 4C00h + 41          ; standard output is a device
        int 21h
.dev:   mov ax, 4408h
        mov bl, 3                   ; C: is fixed
        int 21h
        fail_if_carry 42
        expect ax, 1, 43
        mov ax, 4408h
        mov bl, 1                   ; A: is removable
        int 21h
        fail_if_carry 44
        expect ax, 0, 45
        mov ax, 4409h
        mov bl, 3                   ; C: is local
        int 21h
        fail_if_carry 46
        expect dx, 0, 47
        mov ax, 4409h
        mov bl, 17                  ; Q: is no drive
        int 21h
        fail_unless_carry 48
        expect ax, 15, 49
        mov ax, 440Eh
        mov bl, 3
        int 21h
        fail_if_carry 50
        expect al, 0, 51            ; one letter for the drive

        ; 1Ch: the allocation of C:, and of no drive
        push ds
        mov ah, 1Ch
        mov dl, 3
        int 21h
        mov ah, [bx]
        pop ds
        expect ah, 0F8h, 60
        cmp al, 0FFh
        jne .alloc
        mov ax, 4C00h + 61
        int 21h
.alloc: push ds
        mov ah, 1Ch
        mov dl, 17
        int 21h
        pop ds
        expect al, 0FFh, 62

        ; 32h: the parameter block of C: agrees with its allocation; none for no drive
        push ds
        mov ah, 1Ch
        mov dl, 3
        int 21h
        pop ds
        mov [spc], al
        mov [bps], cx
        push ds
        mov ah, 32h
        mov dl, 3
        int 21h
        mov ah, [bx]                ; the drive
        mov cx, [bx+2]              ; bytes per sector
        mov dl, [bx+4]              ; sectors per cluster less one
        pop ds
        expect al, 0, 63
        expect ah, 2, 64
        expect cx, [bps], 65
        inc dl
        expect dl, [spc], 66
        push ds
        mov ah, 32h
        mov dl, 17
        int 21h
        pop ds
        expect al, 0FFh, 67

        ; 38h: setting the country (DX FFFFh) writes nothing there
        push ds
        mov ax, ds
        add ax, 1000h
        mov ds, ax
        mov byte [0], 5Ah           ; just past DS:FFFFh
        pop ds
        mov ax, 3801h
        mov dx, 0FFFFh
        int 21h
        fail_if_carry 68
        push ds
        mov ax, ds
        add ax, 1000h
        mov ds, ax
        mov al, [0]
        pop ds
        expect al, 5Ah, 69
        mov ax, 3802h               ; no such country
        mov dx, buf
        int 21h
        fail_unless_carry 74
        expect ax, 2, 75

        ; 33h 02h sets the break flag and gives the old one
        mov ax, 3302h
        mov dl, 1
        int 21h
        expect dl, 0, 70
        mov ax, 3300h
        int 21h
        expect dl, 1, 71
        mov ax, 3302h
        mov dl, 0
        int 21h
        expect dl, 1, 72
        mov ax, 18FFh               ; CP/M's
        int 21h
        expect al, 0, 73
        done

; 65h with AX as given: the 5-byte answer in buf, ES:DI the table it points to.
table:  push cs
        pop es
        mov di, buf
        mov bx, 0FFFFh
        mov dx, 0FFFFh
        mov cx, 5
        int 21h
        jnc .ok
        mov ax, 4C00h + 9
        int 21h
.ok:    les di, [buf+1]
        ret

missing db 'NOSUCH.TXT', 0
newname db 'EXT.TXT', 0
roname  db 'R:\EXT.TXT', 0
buf     times 8 db 0
spc     db 0
bps     dw 0
yesno   db 'y', 1, 'N', 0, 'x', 2, 0
; mode, action, the error (0: none), CX when it worked
opens   dw 0002h, 01h, 2, 0         ; open: not there
        dw 0002h, 10h, 0, 2         ; make when not there
        dw 0002h, 10h, 80, 0        ; make: it is there now
        dw 0002h, 01h, 0, 1         ; open
        dw 0002h, 12h, 0, 3         ; replace
        dw 0002h, 03h, 1, 0         ; no such action
        dw 0003h, 11h, 12, 0        ; no such access
        dw 0FFFFh
