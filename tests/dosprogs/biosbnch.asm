; Programs for the BIOS benchmarks, chosen by the first character of the command tail.
;  R  rewrite the whole screen in video memory as fast as it can for 5 s (91 ticks),
;     then print the number of screens written in hex
;  E  echo each key read with 16h 00h by teletype, until Esc
;  W  wait for a key in 16h 00h     P  poll 16h 01h until a key
;  H  HLT until a key               I  INT 28h until a key
;  K  INT 2Fh AX=1680h until a key  T  watch the key buffer's head and tail (no calls)
;  C  watch the tick count and the key buffer (no calls) until a key
;  O  the mouse driver reset, its buttons polled (33h 03h) until a key is in the buffer
;     (looked at directly)
;  D  wait for a key in DOS's console input, 21h 08h
;  N  wait for a line in DOS's buffered input, 21h 0Ah (ends at its Enter)
;  L  a busy loop that calls nothing for 37 turns of the timer's channel 0 (2 s of
;     real time), an INT 1Ch handler reading channel 0 at each tick: print the ticks
;     it saw and the latest of them (channel 0's count since the tick was due), in hex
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
        cmp al, 'L'
        je late
        cmp al, 'O'
        je mouse
        cmp al, 'D'
        je doskey
        cmp al, 'N'
        je dosline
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

doskey: mov ah, 08h
        int 21h
        mov ax, 4C00h
        int 21h

dosline:
        mov dx, linebuf
        mov ah, 0Ah
        int 21h
        mov ax, 4C00h
        int 21h
linebuf: db 80, 0
        times 81 db 0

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

ticks:  mov ax, 40h
        mov es, ax
.again: mov dx, [es:6Ch]
        mov ax, [es:1Ah]
        cmp ax, [es:1Ch]
        je .again
        jmp done

mouse:  xor ax, ax
        int 33h
        mov ax, 40h
        mov es, ax
.again: mov ax, 3
        int 33h
        mov ax, [es:1Ah]
        cmp ax, [es:1Ch]
        je .again
        jmp done

late:   mov ax, 251Ch
        mov dx, late1c
        int 21h
        sti
        xor cx, cx              ; turns of channel 0 seen
        mov bp, 0FFFFh          ; its counter as last read
.loop:  call count0
        cmp ax, bp
        mov bp, ax
        jbe .loop               ; it counts down: a rise is a new turn
        inc cx
        cmp cx, 37
        jb .loop
        cli
        mov ax, 251Ch           ; the machine's own 1Ch again
        push ds
        mov dx, 0F000h
        mov ds, dx
        mov dx, 1000h + 4 * 1Ch
        int 21h
        pop ds
        sti
        mov ah, 02h
        xor bh, bh
        mov dx, 1600h
        int 10h
        mov ax, [lticks]
        call hex4
        mov ax, 0E20h
        int 10h
        mov ax, [lworst]
        call hex4
        mov ax, 0E0Dh
        int 10h
        mov ax, 0E0Ah
        int 10h
        mov ax, 4C00h
        int 21h

; Channel 0's counter, latched: AX.
count0: xor al, al
        out 43h, al
        in al, 40h
        mov ah, al
        in al, 40h
        xchg al, ah
        ret

late1c: push ax
        push ds
        push cs
        pop ds
        inc word [lticks]
        call count0
        neg ax                  ; counts since it was reloaded, when the tick was due
        cmp ax, [lworst]
        jbe .kept
        mov [lworst], ax
.kept:  pop ds
        pop ax
        iret
lticks: dw 0
lworst: dw 0

; AX as four hex digits by teletype.
hex4:   mov cx, 4
        mov dx, ax
.digit: rol dx, 4
        mov al, dl
        and al, 0Fh
        add al, '0'
        cmp al, '9'
        jbe .put
        add al, 7
.put:   mov ah, 0Eh
        xor bh, bh
        int 10h
        loop .digit
        ret

; Last, and away from the tick count's reads: a loop that reads nothing but the key
; buffer waits for a key alone.
        times 32 nop
watch:  mov ax, 40h
        mov es, ax
.again: mov ax, [es:1Ah]
        cmp ax, [es:1Ch]
        je .again
        jmp done
