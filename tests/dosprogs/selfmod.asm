; A loop that rewrites its own code and calls nothing meanwhile, so that it is stopped
; from outside many times over: each stop must leave its state whole. No tail: 2^17
; rounds, then the sum the rewritten instruction made is checked against one made
; plainly (return code 0, or 1 when they differ). Tail "F": for ever (Ctrl+Break ends it).
        org 100h
        mov ah, 30h                 ; one call: no longer a program that unpacks itself
        int 21h
        xor bx, bx                  ; the plain sum
        xor dx, dx                  ; the rewritten instruction's sum
        xor si, si
        mov di, 2
again:  mov [patch+2], si           ; the instruction below adds this round's number
patch:  db 81h, 0C2h                ; ADD DX, imm16
        dw 0
        add bx, si
        inc si
        jnz again
        cmp byte [80h], 0
        jne again                   ; for ever
        dec di
        jnz again
        cmp bx, dx
        jne wrong
        mov ax, 4C00h
        int 21h
wrong:  mov ax, 4C01h
        int 21h
