; Reads a character with DOS's 01h, which meets a Ctrl+C. With the tail " H" a handler
; of its own on 23h counts it and the program goes on (return code 0 when it was
; called); without, DOS ends the program at the Ctrl+C (return code 9 never comes).
        org 100h
        cmp byte [82h], 'H'
        jne .read
        mov ax, 2523h
        mov dx, handler
        int 21h
.read:  mov ah, 01h
        int 21h
        cmp word [count], 1
        jne .not
        mov ax, 4C00h
        int 21h
.not:   mov ax, 4C09h
        int 21h
handler:
        inc word [cs:count]
        iret
count   dw 0
