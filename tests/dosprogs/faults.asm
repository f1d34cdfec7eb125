; One fault chosen by the first character of the command tail:
; D divide by zero, I invalid instruction, N a jump into nowhere,
; H a halt with interrupts off, S spin for ever, R a RET ending at PSP:0000, V a
; divide error with INT 21h still hooked to a handler of its own, M the program's
; memory block header written over before a normal end, F and C a far JMP and a far
; CALL through a register (encodings that name no memory; the emulator library gives up
; on them rather than refusing them), P a straight run of 600 FPU instructions (which the
; library's translator gives up on).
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
        cmp al, 'V'
        je hooked
        cmp al, 'M'
        je trash
        cmp al, 'F'
        je farreg
        cmp al, 'C'
        je callreg
        cmp al, 'P'
        je fpurun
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
farreg: db 0FFh, 0E8h           ; jmp far ax
        mov ax, 4C00h
        int 21h
callreg:
        db 0FFh, 0D8h           ; call far ax
        mov ax, 4C00h
        int 21h
fpurun: fninit
        fldz
%rep 300
        fld st0
        faddp st1, st0
%endrep
        fstp st0
        mov ax, 4C00h
        int 21h
halt:   cli
        hlt
spin:   jmp spin
byret:  ret
hooked: mov ax, 3521h
        int 21h
        mov [old], bx
        mov [old+2], es
        mov ax, 2521h
        mov dx, handler
        int 21h
        jmp divide
handler:
        jmp far [cs:old]
trash:  mov ax, cs
        dec ax
        mov es, ax
        mov byte [es:0], 'X'
        mov ax, 4C00h
        int 21h
old     dd 0
