; Starts the program named by its command tail (with an empty tail of its own) and ends
; with that program's return code; 0FFh when it could not be started.
        org 100h
        mov sp, stacktop
        mov ah, 4Ah                 ; room for the child: keep 4 KB
        mov bx, 100h
        int 21h
        mov si, 81h                 ; the name: the tail without its blanks, NUL-ended
.skip:  lodsb
        cmp al, ' '
        je .skip
        dec si
        mov di, si
.find:  lodsb
        cmp al, ' '
        ja .find
        dec si
        mov byte [si], 0
        mov [pb+4], cs
        mov [pb+8], cs
        mov [pb+12], cs
        mov ax, 4B00h
        mov dx, di
        mov bx, pb
        int 21h
        jc .failed
        mov ah, 4Dh
        int 21h
        mov ah, 4Ch
        int 21h
.failed:
        mov ax, 4CFFh
        int 21h
tail    db 0, 13
fcb     db 0, '           ', 0, 0, 0, 0
pb      dw 0, tail, 0, fcb, 0, fcb, 0
        times 256 db 0
stacktop:
