; Programs for the BIOS benchmarks, chosen by the first character of the command tail.
;  R  rewrite the whole screen in video memory as fast as it can for 5 s (91 ticks),
;     then print the number of screens written in hex
;  E  echo each key read with 16h 00h by teletype, until Esc
;  W  wait for a key in 16h 00h     P  poll 16h 01h until a key
;  H  HLT until a key               I  INT 28h until a key
;  K  INT 2Fh AX=1680h until a key  T  watch the key buffer's head and tail (no calls)
;  C  watch the tick count and the key buffer (no calls) until a key
        org 100h
        mov al, [82h]
        cmp al, 'R'
        je rewrite
        cmp al, 'E'
        je echo
        cmp al, 'W'
        je waitkey
        cmp al, 'P'
        je poll
        cmp al, 'H'
        je halt
        cmp al, 'I'
        je idle28
        cmp al, 'K'
        je idle2f
        cmp al, 'T'
        je watch
        cmp al, 'C'
        je ticks
        mov ax, 4CFFh
        int 21h

done:   xor ah, ah              ; the key that ended the wait
        int 16h
        mov ax, 4C00h
        int 21h

rewrite:
        push ds
        mov ax, 40h
        mov ds, ax
        mov si, [6Ch]
        pop ds
        mov ax, 0B800h
        mov es, ax
        xor bp, bp              ; screens written
        mov ax, 0741h
.screen:
        xor di, di
        mov cx, 2000
.cell:  mov [es:di], ax
        add di, 2
        dec cx
        jnz .cell
        inc bp
        inc al
        cmp al, 'Z'
        jbe .same
        mov al, 'A'
.same:  push ds
        push ax
        mov ax, 40h
        mov ds, ax
        mov dx, [6Ch]
        pop ax
        pop ds
        sub dx, si
        cmp dx, 91
        jb .screen
        mov ax, 0003h           ; a clear screen for the figure, on its last rows
        int 10h
        mov ah, 02h
        xor bh, bh
        mov dx, 1600h
        int 10h
        mov cx, 4
.digit: rol bp, 4
        mov ax, bp
        and al, 0Fh
        add al, '0'
        cmp al, '9'
        jbe .put
        add al, 7
.put:   mov ah, 0Eh
        int 10h
        loop .digit
        mov ax, 0E0Dh
        int 10h
        mov ax, 0E0Ah
        int 10h
        mov ax, 4C00h
        int 21h

echo:   xor ah, ah
        int 16h
        cmp al, 27
        je .end
        mov ah, 0Eh
        xor bh, bh
        int 10h
        jmp echo
.end:   mov ax, 4C00h
        int 21h

waitkey:
        jmp done

poll:   mov ah, 01h
        int 16h
        jz poll
        jmp done

halt:   sti
.again: hlt
        mov ah, 01h
        int 16h
        jz .again
        jmp done

idle28: int 28h
        mov ah, 01h
        int 16h
        jz idle28
        jmp done

idle2f: mov ax, 1680h
        int 2Fh
        mov ah, 01h
        int 16h
        jz idle2f
        jmp done

watch:  mov ax, 40h
        mov es, ax
.again: mov ax, [es:1Ah]
        cmp ax, [es:1Ch]
        je .again
        jmp done

ticks:  mov ax, 40h
        mov es, ax
.again: mov dx, [es:6Ch]
        mov ax, [es:1Ah]
        cmp ax, [es:1Ch]
        je .again
        jmp done
