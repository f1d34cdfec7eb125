; More memory than is free while the shell is resident: the program keeps 4 KB of its
; own block and asks INT 21h 48h for 560 KB. It says whether it got them; the return
; code is 0 when it did, else the error (8, not enough memory).
        org 100h
        mov sp, 0FFEh               ; the stack inside the first 4 KB
        mov ah, 4Ah
        mov bx, 100h
        int 21h
        mov ah, 48h
        mov bx, 8C00h               ; 560 KB
        int 21h
        jc .refused
        mov es, ax                  ; the whole block can be written
        mov word [es:0], 1234h
        mov ax, es
        add ax, 8BFFh
        mov es, ax
        mov word [es:0], 4321h
        mov dx, got
        mov ah, 09h
        int 21h
        mov ax, 4C00h
        int 21h
.refused:
        push ax
        mov dx, refused
        mov ah, 09h
        int 21h
        pop ax
        mov ah, 4Ch
        int 21h
got:     db 'BIGMEM: 560K taken', 13, 10, '$'
refused: db 'BIGMEM: 560K refused', 13, 10, '$'
