; Prints a line and ends with return code 0.
        org 100h
        mov dx, msg
        mov ah, 09h
        int 21h
        mov ax, 4C00h
        int 21h
msg     db 'a line', 13, 10, '$'
