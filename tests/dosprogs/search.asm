; Folders and searches: make a folder with two files, find them with find first and
; next, find the folder only when directories are asked for, refuse to remove a folder
; that is not empty, change into it and back, then clean up.
        org 100h
%include "check.inc"
        mov ah, 39h                 ; 1: make the folder
        mov dx, dir
        int 21h
        fail_if_carry 1
        mov dx, f1                  ; 2, 3: two files in it
        call make
        fail_if_carry 2
        mov dx, f2
        call make
        fail_if_carry 3
        mov ah, 1Ah                 ; the DTA
        mov dx, dta
        int 21h
        mov ah, 4Eh                 ; 4: *.TXT finds both, then no more
        xor cx, cx
        mov dx, pat
        int 21h
        fail_if_carry 4
        mov ah, 4Fh
        int 21h
        fail_if_carry 5
        mov ah, 4Fh
        int 21h
        fail_unless_carry 6
        expect ax, 18, 7
        mov ah, 4Eh                 ; 8: the folder is found only with the directory bit
        xor cx, cx
        mov dx, dir
        int 21h
        fail_unless_carry 8
        mov ah, 4Eh
        mov cx, 10h
        mov dx, dir
        int 21h
        fail_if_carry 9
        test byte [dta+21], 10h
        jnz .isdir
        mov ax, 4C00h + 10
        int 21h
.isdir:
        mov ah, 3Ah                 ; 11: a folder that holds files stays
        mov dx, dir
        int 21h
        fail_unless_carry 11
        mov ah, 3Bh                 ; 12: into it, and its name as the current folder
        mov dx, dir
        int 21h
        fail_if_carry 12
        mov ah, 47h
        xor dl, dl
        mov si, curdir
        int 21h
        fail_if_carry 13
        expect word [curdir], 'SR', 14
        mov ah, 3Bh
        mov dx, up
        int 21h
        mov ah, 41h                 ; 15: clean up
        mov dx, f1
        int 21h
        fail_if_carry 15
        mov ah, 41h
        mov dx, f2
        int 21h
        mov ah, 3Ah
        mov dx, dir
        int 21h
        fail_if_carry 16
        done
make:   mov ah, 3Ch
        xor cx, cx
        int 21h
        jc .r
        mov bx, ax
        mov ah, 3Eh
        int 21h
.r:     ret
dir     db 'SRCHDIR', 0
f1      db 'SRCHDIR\ONE.TXT', 0
f2      db 'SRCHDIR\TWO.TXT', 0
pat     db 'SRCHDIR\*.TXT', 0
up      db '..', 0
dta     times 43 db 0
curdir     times 64 db 0
