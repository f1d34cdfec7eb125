; A program's own critical-error handler is called for the errors its calls meet, as DOS
; calls it, and its answer decides: FAIL (the call fails with 83), IGNORE (the plain
; error), RETRY (the call again). Tail "A": the handler answers ABORT and the program
; ends; tail "Q": the handler chains to the old vector, DOS's own, which asks.
; Each case of the table has 16 steps: the return code is the first step that went wrong.
        org 100h
%include "check.inc"
        mov ah, 34h
        int 21h
        mov [indos], bx
        mov [indos+2], es
        mov ax, 3524h
        int 21h
        mov [old24], bx
        mov [old24+2], es
        mov ax, 3521h
        int 21h
        mov [old21], bx
        mov [old21+2], es
        push cs
        pop es
        mov ax, 2524h
        mov dx, handler
        int 21h
        cmp byte [80h], 2
        jb table
        cmp byte [82h], 'A'
        je abort
        cmp byte [82h], 'Q'
        je question
        jmp table

abort:  mov byte [answers], 2
        mov ah, 3Ch
        xor cx, cx
        mov dx, rname
        int 21h
        mov ax, 4C01h               ; the program should have ended in its call
        int 21h

question:
        mov byte [chain], 1
        mov ah, 3Ch
        xor cx, cx
        mov dx, rname
        int 21h
        fail_unless_carry 1
        expect ax, 83, 2
        expect word [calls], 1, 3
        done

; Compare with a value; the case's base plus the step on a difference.
%macro want 3
        cmp %1, %2
        je %%ok
        mov al, [base]
        add al, %3
        mov ah, 4Ch
        int 21h
%%ok:
%endmacro

table:  mov si, cases
.next:  cmp byte [si], 0
        jne .run
        done
.run:   add byte [base], 16
        xor ax, ax
        mov [calls], ax
        mov [nextans], ax
        mov [hooked], ax
        mov al, [si+1]
        mov [answers], al
        mov al, [si+2]
        mov [answers+1], al
        cmp byte [si], 'H'
        jne .call
        mov ax, 2521h               ; a hook on 21h that chains on
        mov dx, hook21
        int 21h
.call:  push si
        cmp byte [si], 'N'
        je .read
        mov ah, 3Ch                 ; made on a write-protected drive
        xor cx, cx
        mov dx, rname
        int 21h
        jmp .back
.read:  mov ax, 3D00h               ; opened on a drive with no medium
        mov dx, aname
        int 21h
.back:  pop si
        pushf
        push ax
        mov ax, [hooked]
        mov [hookedcall], ax
        cmp byte [si], 'H'
        jne .check
        push ds
        lds dx, [old21]
        mov ax, 2521h
        int 21h
        pop ds
.check: pop ax
        popf
        jc .failed
        mov al, [base]
        add al, 1
        mov ah, 4Ch
        int 21h
.failed:
        want ax, [si+8], 2          ; the call's error
        mov al, [si+3]
        want byte [calls], al, 3    ; the handler was called this often
        mov al, [gotax+1]
        and al, 81h
        want al, [si+6], 4          ; a disk error, reading or writing
        mov al, [gotax+1]
        and al, 38h
        want al, 38h, 5             ; FAIL, RETRY and IGNORE allowed
        mov al, [gotax]
        want al, [si+5], 6          ; the drive
        mov ax, [gotdi]
        want al, [si+4], 7          ; the error code
        mov al, [stackax+1]
        mov dl, 3Ch
        cmp byte [si], 'N'
        jne .fn
        mov dl, 3Dh
.fn:    want al, dl, 8              ; the caller's registers on the handler's stack
        mov ax, cs
        want [stackcs], ax, 9       ; and the frame of its INT 21h
        mov ax, [devattr]
        and ax, 8000h
        want ax, 0, 10              ; BP:SI a block device
        mov al, [ext]
        want al, [si+7], 11         ; the extended error, asked inside the handler
        want word [refused], 1, 12  ; a call the handler may not make
        want word [refusedcf], 1, 13
        mov ah, 59h
        xor bx, bx
        int 21h
        want ax, [si+8], 14         ; the extended error after the call
        les bx, [indos]
        mov al, [critflag]
        shl al, 1
        or al, [es:bx-1]
        push cs
        pop es
        want al, 2, 16              ; the flag set while the handler ran, clear after
        cmp byte [si], 'H'
        jne .end
        mov ax, [calls]             ; the hook saw the call once (and the handler's two)
        shl ax, 1
        inc ax
        want [hookedcall], ax, 15
.end:   add si, 10
        jmp .next

; op ('W' write-protected, 'N' no medium, 'H' write-protected through a hook), the
; answers, the handler's calls, the code (DI), the drive (AL), AH's write bit, the
; extended error in the handler, the call's error
%macro case 9
        db %1, %2, %3, %4, %5, %6, %7, %8
        dw %9
%endmacro
cases:
        case 'W', 3, 3, 1, 0, 17, 1, 19, 83     ; FAIL
        case 'W', 0, 0, 1, 0, 17, 1, 19, 19     ; IGNORE: the plain error
        case 'W', 1, 3, 2, 0, 17, 1, 19, 83     ; RETRY, then FAIL
        case 'W', 7, 7, 1, 0, 17, 1, 19, 83     ; no such answer: FAIL
        case 'N', 3, 3, 1, 2, 0, 0, 21, 83      ; not ready, reading
        case 'N', 1, 0, 2, 2, 0, 0, 21, 21      ; RETRY, then IGNORE
        case 'H', 3, 3, 1, 0, 17, 1, 19, 83     ; through a program's hook on 21h
        case 'H', 1, 3, 2, 0, 17, 1, 19, 83
        db 0

handler:
        push bp
        mov bp, sp
        push bx
        push cx
        push dx
        push ds
        push es
        push ax
        push cs
        pop ds
        inc word [calls]
        mov [gotax], ax
        mov [gotdi], di
        mov ax, [bp+8]              ; the caller's AX
        mov [stackax], ax
        mov ax, [bp+28]             ; the caller's CS in its INT 21h frame
        mov [stackcs], ax
        mov es, [bp]                ; BP:SI
        mov ax, [es:si+4]
        mov [devattr], ax
        les bx, [indos]             ; the critical-error flag before InDOS
        mov al, [es:bx-1]
        mov [critflag], al
        mov ah, 59h
        xor bx, bx
        int 21h
        mov [ext], ax
        mov ax, 3D00h
        mov dx, rname
        int 21h
        mov [refused], ax
        mov ax, 0
        adc ax, 0
        mov [refusedcf], ax
        pop ax
        cmp byte [chain], 0
        jne .chain
        mov bx, [nextans]
        mov al, [answers+bx]
        inc word [nextans]
        pop es
        pop ds
        pop dx
        pop cx
        pop bx
        pop bp
        iret
.chain: pop es
        pop ds
        pop dx
        pop cx
        pop bx
        pop bp
        jmp far [cs:old24]

hook21: inc word [cs:hooked]
        jmp far [cs:old21]

old24   dd 0
indos   dd 0
old21   dd 0
base    db 0
chain   db 0
answers db 3, 3
nextans dw 0
calls   dw 0
hooked  dw 0
hookedcall dw 0
gotax   dw 0
gotdi   dw 0
stackax dw 0
stackcs dw 0
devattr dw 0
critflag db 0
ext     dw 0
refused dw 0
refusedcf dw 0
rname   db 'R:\NEW.TXT', 0
aname   db 'A:\X.TXT', 0
