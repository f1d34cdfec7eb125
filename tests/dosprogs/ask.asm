; Asks for a line with its own prompt and reads it with INT 21h 0Ah; ends with the
; line's length as its return code.
        org 100h
        mov dx, ask
        mov ah, 09h
        int 21h
        mov dx, buf
        mov ah, 0Ah
        int 21h
        mov al, [buf+1]
        mov ah, 4Ch
        int 21h
ask:    db 'Command? $'
buf:    db 40, 0
        times 41 db 0
