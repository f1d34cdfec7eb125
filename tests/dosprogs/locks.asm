; Record locks: a region locked through one handle is refused through another handle
; of the same file (error 33) until it is unlocked.
        org 100h
%include "check.inc"
        mov ah, 3Ch                 ; 1: a file
        xor cx, cx
        mov dx, name
        int 21h
        fail_if_carry 1
        mov [h1], ax
        mov ax, 3D02h               ; 2: opened a second time
        mov dx, name
        int 21h
        fail_if_carry 2
        mov [h2], ax
        mov bx, [h1]                ; 3: lock 100 bytes at 10 through the first
        mov ax, 5C00h
        call region
        fail_if_carry 3
        mov bx, [h2]                ; 4: the second is refused
        mov ax, 5C00h
        call region
        fail_unless_carry 4
        expect ax, 33, 5
        mov bx, [h1]                ; 6: unlocked, then the second may
        mov ax, 5C01h
        call region
        fail_if_carry 6
        mov bx, [h2]
        mov ax, 5C00h
        call region
        fail_if_carry 7
        mov ah, 3Eh
        mov bx, [h1]
        int 21h
        mov ah, 3Eh
        mov bx, [h2]
        int 21h
        mov ah, 41h
        mov dx, name
        int 21h
        done
region: xor cx, cx
        mov dx, 10
        xor si, si
        mov di, 100
        int 21h
        ret
name    db 'LOCKS.TMP', 0
h1      dw 0
h2      dw 0
