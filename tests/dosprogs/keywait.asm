; Waits for a key with INT 16h function 00h, then ends.
        org 100h
        xor ah, ah
        int 16h
        mov ax, 4C00h
        int 21h
