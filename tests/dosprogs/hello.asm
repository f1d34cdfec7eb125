; Prints a line and ends with return code 3.
        org 100h
        mov dx, msg
        mov ah, 09h
        int 21h
        mov ax, 4C03h
        int 21h
msg     db 'Hello from a DOS program', 13, 10, '$'
