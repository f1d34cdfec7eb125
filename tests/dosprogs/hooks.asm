; The interrupt table is real: a handler hooked on 21h sees each call and chains to the
; machine's (the carry of a failed call comes back through it); a handler on vector 0
; is called for a divide error and the program goes on.
        org 100h
%include "check.inc"
        mov ax, 3521h               ; the old vector
        int 21h
        mov [old], bx
        mov [old+2], es
        mov ax, 2521h
        mov dx, hook
        int 21h
        mov ah, 30h                 ; 1: a call through the hook
        int 21h
        expect word [count], 1, 1
        expect al, 3, 2             ; DOS 3
        mov ax, 3D00h               ; 3: a failing call: the carry comes back
        mov dx, missing
        int 21h
        fail_unless_carry 3
        expect ax, 2, 4
        expect word [count], 2, 5
        push ds
        lds dx, [old]               ; restore
        mov ax, 2521h
        int 21h
        pop ds
        mov ax, 2500h               ; 6: divide error to our own handler
        mov dx, divh
        int 21h
        xor cx, cx
        mov ax, 5
        div cx
        expect word [divided], 1, 6
        done
hook:   inc word [cs:count]
        jmp far [cs:old]
divh:   inc word [cs:divided]       ; skip the two-byte DIV CX and go on
        push bp
        mov bp, sp
        add word [bp+2], 2
        pop bp
        iret
old     dd 0
count   dw 0
divided dw 0
missing db 'NOSUCH.TXT', 0
