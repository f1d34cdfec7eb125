; The command tail, the environment and the program's own path: the tail is written
; between brackets, then the value of the variable TESTVAR, then the path after the
; environment's end. The return code is the tail's length.
        org 100h
        mov ah, 2
        mov dl, '['
        int 21h
        mov cl, [80h]
        xor ch, ch
        mov si, 81h
.tail:  jcxz .tailend
        mov dl, [si]
        mov ah, 2
        int 21h
        inc si
        dec cx
        jmp .tail
.tailend:
        mov ah, 2
        mov dl, ']'
        int 21h
        mov es, [2Ch]               ; the environment
        xor di, di
.var:   cmp byte [es:di], 0
        je .end
        mov si, name
        mov bx, di
.cmp:   mov al, [si]
        or al, al
        jz .found
        cmp al, [es:bx]
        jne .next
        inc si
        inc bx
        jmp .cmp
.found: mov si, bx
        call print
        jmp .skip
.next:  mov si, di
.skip:  cmp byte [es:si], 0     ; to the end of this string
        je .over
        inc si
        jmp .skip
.over:  inc si
        mov di, si
        jmp .var
.end:   mov ah, 2
        mov dl, ' '
        int 21h
        add di, 3                   ; the final NUL, the count word: the path
        mov si, di
        call print
        mov al, [80h]
        mov ah, 4Ch
        int 21h
print:  mov dl, [es:si]             ; the string at ES:SI
        or dl, dl
        jz .r
        mov ah, 2
        int 21h
        inc si
        jmp print
.r:     ret
name    db 'TESTVAR=', 0
