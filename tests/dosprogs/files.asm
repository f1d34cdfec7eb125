; Handles: create, write, seek, read, duplicate (one file position for both), times,
; attributes, rename, delete, and the errors of a name that is gone.
        org 100h
%include "check.inc"
        mov ah, 3Ch                 ; 1: create
        xor cx, cx
        mov dx, name1
        int 21h
        fail_if_carry 1
        mov bx, ax
        mov ah, 40h                 ; 2: write ten bytes
        mov cx, 10
        mov dx, text
        int 21h
        fail_if_carry 2
        expect ax, 10, 3
        mov ax, 4200h               ; 4: seek to 2
        xor cx, cx
        mov dx, 2
        int 21h
        fail_if_carry 4
        mov ah, 3Fh                 ; 5: read three bytes: "234"
        mov cx, 3
        mov dx, buf
        int 21h
        fail_if_carry 5
        expect ax, 3, 6
        expect word [buf], '23', 7
        expect byte [buf+2], '4', 8
        mov ax, 4202h               ; 9: seek to the end: the size
        xor cx, cx
        xor dx, dx
        int 21h
        expect ax, 10, 9
        mov ah, 45h                 ; 10: a duplicate shares the position
        int 21h
        fail_if_carry 10
        mov si, ax
        mov ax, 4200h
        xor cx, cx
        mov dx, 7
        int 21h
        push bx
        mov bx, si
        mov ah, 3Fh
        mov cx, 1
        mov dx, buf
        int 21h
        pop bx
        expect byte [buf], '7', 11
        mov ah, 3Eh                 ; 12: close the duplicate; the first stays open
        push bx
        mov bx, si
        int 21h
        pop bx
        fail_if_carry 12
        mov ax, 5701h               ; 13: set the file's time and read it back
        mov cx, 6000h
        mov dx, 4A21h
        int 21h
        fail_if_carry 13
        mov ax, 5700h
        int 21h
        expect dx, 4A21h, 14
        expect cx, 6000h, 15
        mov ah, 3Eh
        int 21h
        mov ah, 3Eh                 ; 16: a closed handle is no handle
        int 21h
        fail_unless_carry 16
        expect ax, 6, 17
        mov ah, 56h                 ; 18: rename
        mov dx, name1
        mov di, name2
        push ds
        pop es
        int 21h
        fail_if_carry 18
        mov ax, 4300h               ; 19: attributes of the new name
        mov dx, name2
        int 21h
        fail_if_carry 19
        test cx, 10h
        jz .notdir
        mov ax, 4C00h + 20
        int 21h
.notdir:
        mov ax, 3D00h               ; 21: the old name is gone
        mov dx, name1
        int 21h
        fail_unless_carry 21
        expect ax, 2, 22
        mov ah, 41h                 ; 23: delete
        mov dx, name2
        int 21h
        fail_if_carry 23
        mov ah, 41h                 ; 24: deleting it again fails
        int 21h
        fail_unless_carry 24
        done
name1   db 'FILES1.TMP', 0
name2   db 'FILES2.TMP', 0
text    db '0123456789'
buf     times 16 db 0
