; Load and execute: HELLO.COM started with a tail, its return code through 4Dh (read
; once), a missing program's error, and the parent's memory and handles as before.
        org 100h
%include "check.inc"
        mov sp, stacktop
        mov ah, 4Ah                 ; room for the child: keep 8 KB
        mov bx, 200h
        int 21h
        fail_if_carry 1
        mov [pb+4], cs
        mov [pb+8], cs
        mov [pb+12], cs
        mov ax, 4B00h               ; 2: run HELLO.COM
        mov dx, prog
        mov bx, pb
        int 21h
        fail_if_carry 2
        mov ah, 4Dh                 ; 3: its return code, 3, normal end
        int 21h
        expect ax, 3, 3
        mov ah, 4Dh                 ; 4: read once
        int 21h
        expect ax, 0, 4
        mov ax, 4B00h               ; 5: a program that is not there
        mov dx, missing
        mov bx, pb
        int 21h
        fail_unless_carry 5
        expect ax, 2, 6
        mov ah, 40h                 ; 7: standard output still works
        mov bx, 1
        mov cx, 3
        mov dx, okmsg
        int 21h
        fail_if_carry 7
        done
prog    db 'HELLO.COM', 0
missing db 'NOSUCH.COM', 0
tail    db 4, ' abc', 13
fcb     db 0, '           ', 0, 0, 0, 0
pb      dw 0, tail, 0, fcb, 0, fcb, 0
okmsg   db 'ok', 10
        times 512 db 0
stacktop:
