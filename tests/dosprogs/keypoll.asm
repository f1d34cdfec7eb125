; Polls the keyboard with INT 16h function 01h until a key comes, reads it, ends.
        org 100h
poll:   mov ah, 01h
        int 16h
        jz poll
        xor ah, ah
        int 16h
        mov ax, 4C00h
        int 21h
