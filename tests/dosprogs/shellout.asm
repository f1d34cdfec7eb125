; Starts the command processor with "/C BIOSTEST W" (INT 21h 4B00h on Z:\COMMAND.COM)
; and ends with 0, or 0FFh when it could not be started.
        org 100h
        mov sp, stacktop
        mov ah, 4Ah                 ; room for the child: keep 4 KB
        mov bx, 100h
        int 21h
        mov [pb+4], cs
        mov [pb+8], cs
        mov [pb+12], cs
        mov ax, 4B00h
        mov dx, comspec
        mov bx, pb
        int 21h
        jc .failed
        mov ax, 4C00h
        int 21h
.failed:
        mov ax, 4CFFh
        int 21h
comspec db 'Z:\COMMAND.COM', 0
tail    db 14, ' /C BIOSTEST W', 13
fcb     db 0, '           ', 0, 0, 0, 0
pb      dw 0, tail, 0, fcb, 0, fcb, 0
        times 256 db 0
stacktop:
