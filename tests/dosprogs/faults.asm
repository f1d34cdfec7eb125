; One fault chosen by the first character of the command tail:
; D divide by zero, I invalid instruction, N a jump into nowhere,
; H a halt with interrupts off, S spin for ever, R a RET ending at PSP:0000.
        org 100h
        mov al, [82h]
        cmp al, 'D'
        je divide
        cmp al, 'I'
        je invalid
        cmp al, 'N'
        je nowhere
        cmp al, 'H'
        je halt
        cmp al, 'S'
        je spin
        cmp al, 'R'
        je byret
        mov ax, 4C01h
        int 21h
divide: xor cx, cx
        mov ax, 1
        div cx
        mov ax, 4C00h
        int 21h
invalid:
        ud2                     ; the instruction that is no instruction
        mov ax, 4C00h
        int 21h
nowhere:
        jmp 0F000h:8000h
halt:   cli
        hlt
spin:   jmp spin
byret:  ret
