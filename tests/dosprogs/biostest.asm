; The PC's BIOS and ports as programs use them, one case chosen by the first character
; of the command tail; the result is on the screen and in the return code.
;  W  write: 10h 02h/09h, 13h (moving the cursor), video memory directly; code = column
;  S  scroll rows 0-3 up by one with 10h 06h
;  C  the cursor through the CRT controller's ports (row 12, column 34, hidden)
;  P  page 1 shown, teletype on it, 09h on page 0; code = the page 0Fh reports
;  K  three keys through 16h 00h, 10h and 01h+00h, typed on the screen
;  B  the key buffer read directly at 0040:001Eh; code = the character at its head
;  F  16h 05h puts a key in the buffer; code = the character 00h reads back
;  H  an INT 09h handler counts make codes and chains; two keys read; code = makes
;  X  an INT 09h handler swallows the key 'x' (no chain); code = the first key read
;  E  an INT 09h handler that ends the program (code 63h) at the key X, while DOS reads a
;     line (21h 0Ah); code = the line's length when the line ends first
;  L  an INT 09h handler counts make codes while DOS reads: a key (21h 08h), a line
;     (21h 0Ah), a line from handle 0 (21h 3Fh); code = makes + 16 x what 3Fh read
;  T  an INT 1Ch handler counts ticks while the program waits in HLT; code 0 when
;     three ticks came and the tick count moved with them
;  U  an INT 1Ch handler counts ticks while the program runs a busy loop, calling
;     nothing, for 18 turns of the timer's channel 0 (a second of real time, read from
;     its counter); code = the ticks the handler saw
;  N  40 columns (mode 1): "AB" by teletype at the top, "X" into video memory at row 1
;     (offset 80), "W" by 09h at row 24, column 39, and a teletype past column 39
;     wrapping to the next row; code = the columns 0Fh reports (AH) + the BIOS data
;     area's (0040:004Ah)
;  G  graphics mode 13h set; code = the mode 0Fh reports
;  A  the speaker: channel 2 at 1000 Hz, port 61h on and off
;  D  the DAC through its ports; code = the red that 10h AX=1015h reads back
;  I  16h 01h polled until a key comes; code = its character
;  M  the mouse: reset, cursor shown, a handler for the left button; after a key, code =
;     the attribute under the cursor at row 3, column 20 when the handler saw the press
;     there (x 160, y 24), else EEh
        org 100h
        mov al, [82h]
        mov si, cases
next:   cmp byte [si], 0
        je none
        cmp al, [si]
        je found
        add si, 3
        jmp next
found:  jmp [si+1]
none:   mov ax, 4CFFh
        int 21h

cases:  db 'W'
        dw write
        db 'S'
        dw scroll
        db 'C'
        dw crtc
        db 'P'
        dw pages
        db 'K'
        dw keys
        db 'B'
        dw buffer
        db 'F'
        dw stuff
        db 'H'
        dw hook9
        db 'L'
        dw dosread
        db 'E'
        dw endline
        db 'X'
        dw swallow
        db 'T'
        dw timer
        db 'U'
        dw busy
        db 'N'
        dw narrow
        db 'G'
        dw graphics
        db 'A'
        dw speaker
        db 'D'
        dw dac
        db 'I'
        dw poll
        db 'M'
        dw mouse
        db 0

quit:   mov ah, 4Ch
        int 21h

write:  mov ah, 02h
        xor bh, bh
        mov dx, 0203h
        int 10h
        mov ax, 0941h
        mov bx, 001Eh
        mov cx, 3
        int 10h
        mov ax, 1301h
        mov bx, 004Fh
        mov cx, 3
        mov dx, 0510h
        push cs
        pop es
        mov bp, str
        int 10h
        mov ax, 0B800h
        mov es, ax
        mov word [es:7*160], 2A4Dh
        mov ah, 03h
        xor bh, bh
        int 10h
        mov al, dl
        jmp quit
str:    db 'STR'

scroll: mov ax, 0B800h
        mov es, ax
        mov byte [es:0], 'a'
        mov byte [es:160], 'b'
        mov byte [es:320], 'c'
        mov byte [es:480], 'd'
        mov ax, 0601h
        mov bh, 17h
        xor cx, cx
        mov dx, 034Fh
        int 10h
        xor al, al
        jmp quit

crtc:   mov dx, 3D4h
        mov bx, 12*80+34
        mov al, 0Eh
        out dx, al
        inc dx
        mov al, bh
        out dx, al
        dec dx
        mov al, 0Fh
        out dx, al
        inc dx
        mov al, bl
        out dx, al
        dec dx
        mov al, 0Ah
        out dx, al
        inc dx
        mov al, 20h
        out dx, al
        xor al, al
        jmp quit

pages:  mov ax, 0501h
        int 10h
        mov ax, 0E50h           ; 'P' by teletype: on the page shown
        int 10h
        mov ah, 02h
        xor bh, bh
        mov dx, 0000h
        int 10h
        mov ax, 095Ah           ; 'Z' on page 0, which is not shown
        mov bx, 0007h
        mov cx, 1
        int 10h
        mov ah, 0Fh
        int 10h
        mov al, bh
        jmp quit

keys:   xor ah, ah
        int 16h
        call show
        mov ah, 10h
        int 16h
        call show
wait1:  mov ah, 01h
        int 16h
        jz wait1
        xor ah, ah
        int 16h
        call show
        xor al, al
        jmp quit
show:   mov ah, 0Eh
        xor bh, bh
        int 10h
        ret

buffer: mov ax, 40h
        mov es, ax
        mov bx, [es:1Ah]
        cmp bx, [es:1Ch]
        je .none
        mov al, [es:bx]
        jmp quit
.none:  mov al, 0FEh
        jmp quit

stuff:  mov ah, 05h
        mov cx, 1E61h
        int 16h
        or al, al
        jnz .full
        xor ah, ah
        int 16h
        jmp quit
.full:  mov al, 0FDh
        jmp quit

hook9:  mov ax, 3509h
        int 21h
        mov [old9], bx
        mov [old9+2], es
        mov ax, 2509h
        mov dx, count9
        int 21h
        xor ah, ah
        int 16h
        call show
        xor ah, ah
        int 16h
        call show
        call unhook
        mov al, [makes]
        jmp quit
count9: push ax
        in al, 60h
        test al, 80h
        jnz .rel
        inc byte [cs:makes]
.rel:   pop ax
        jmp far [cs:old9]
unhook: push ds
        lds dx, [old9]
        mov ax, 2509h
        int 21h
        pop ds
        ret
old9:   dd 0
makes:  db 0

dosread:
        mov ax, 3509h
        int 21h
        mov [old9], bx
        mov [old9+2], es
        mov ax, 2509h
        mov dx, count9
        int 21h
        mov ah, 08h
        int 21h
        mov dx, linebuf
        mov ah, 0Ah
        int 21h
        mov ah, 3Fh
        xor bx, bx
        mov cx, 20
        mov dx, linebuf + 2
        int 21h
        push ax
        call unhook
        pop ax
        mov cl, 4
        shl al, cl
        add al, [makes]
        jmp quit
linebuf: db 10, 0
        times 22 db 0

endline:
        mov ax, 3509h
        int 21h
        mov [old9], bx
        mov [old9+2], es
        mov ax, 2509h
        mov dx, end9
        int 21h
        mov dx, linebuf
        mov ah, 0Ah
        int 21h
        call unhook
        mov al, [linebuf+1]
        jmp quit
end9:   push ax
        in al, 60h
        cmp al, 2Dh             ; the make code of X: the program ends here
        je .end
        pop ax
        jmp far [cs:old9]
.end:   mov al, 20h
        out 20h, al
        push cs
        pop ds
        call unhook
        mov ax, 4C63h
        int 21h

swallow:
        mov ax, 3509h
        int 21h
        mov [old9], bx
        mov [old9+2], es
        mov ax, 2509h
        mov dx, eat9
        int 21h
        xor ah, ah
        int 16h
        push ax
        call unhook
        pop ax
        jmp quit
eat9:   push ax
        in al, 60h
        cmp al, 2Dh             ; the make code of X: kept, as a game keeps its keys
        je .eat
        pop ax
        jmp far [cs:old9]
.eat:   mov al, 20h
        out 20h, al
        pop ax
        iret

timer:  mov ax, 351Ch
        int 21h
        mov [old9], bx
        mov [old9+2], es
        mov ax, 251Ch
        mov dx, tick1c
        int 21h
        mov ax, 40h
        mov es, ax
        mov si, [es:6Ch]
        sti
.wait:  hlt
        cmp byte [ticks], 3
        jb .wait
        push ds
        lds dx, [old9]
        mov ax, 251Ch
        int 21h
        pop ds
        mov ax, [es:6Ch]
        sub ax, si
        cmp ax, 3
        jb .bad
        xor al, al
        jmp quit
.bad:   mov al, 1
        jmp quit
tick1c: inc byte [cs:ticks]
        iret
ticks:  db 0

busy:   mov ax, 351Ch
        int 21h
        mov [old9], bx
        mov [old9+2], es
        mov ax, 251Ch
        mov dx, tick1c
        int 21h
        sti
        xor cx, cx              ; turns of channel 0 seen
        mov bp, 0FFFFh          ; its counter as last read
.loop:  xor al, al              ; latch channel 0, read it low byte first
        out 43h, al
        in al, 40h
        mov ah, al
        in al, 40h
        xchg al, ah
        cmp ax, bp
        mov bp, ax
        jbe .loop               ; it counts down: a rise is a new turn
        inc cx
        cmp cx, 18
        jb .loop
        push ds
        lds dx, [old9]
        mov ax, 251Ch
        int 21h
        pop ds
        mov al, [ticks]
        jmp quit

narrow: mov ax, 0001h
        int 10h
        mov ax, 0E41h
        int 10h
        mov ax, 0E42h
        int 10h
        mov ax, 0B800h
        mov es, ax
        mov word [es:80], 0758h     ; row 1, column 0 at 40 columns
        mov ah, 02h
        xor bh, bh
        mov dx, 1827h               ; row 24, column 39
        int 10h
        mov ax, 0957h
        mov bx, 0007h
        mov cx, 1
        int 10h
        mov ah, 02h
        xor bh, bh
        mov dx, 0227h               ; row 2, column 39: one more wraps to row 3
        int 10h
        mov ax, 0E59h
        int 10h
        mov ax, 0E5Ah
        int 10h
        mov ah, 0Fh
        int 10h
        mov al, ah
        push ax
        mov ax, 40h
        mov es, ax
        pop ax
        add al, [es:4Ah]
        jmp quit

graphics:
        mov ax, 0013h
        int 10h
        mov ax, 0C0Fh
        xor bh, bh
        mov cx, 10
        mov dx, 10
        int 10h
        mov ah, 0Fh
        int 10h
        jmp quit

speaker:
        mov al, 0B6h
        out 43h, al
        mov ax, 1193
        out 42h, al
        mov al, ah
        out 42h, al
        in al, 61h
        or al, 3
        out 61h, al
        and al, 0FCh
        out 61h, al
        xor al, al
        jmp quit

dac:    mov dx, 3C8h
        mov al, 1
        out dx, al
        inc dx
        mov al, 63
        out dx, al
        xor al, al
        out dx, al
        out dx, al
        mov ax, 1015h
        mov bx, 1
        int 10h
        mov al, dh
        jmp quit

poll:   mov ah, 01h
        int 16h
        jz poll
        xor ah, ah
        int 16h
        jmp quit

mouse:  xor ax, ax
        int 33h
        cmp ax, 0FFFFh
        jne .none
        mov ax, 1
        int 33h
        push cs
        pop es
        mov ax, 0Ch
        mov cx, 02h             ; the left button pressed
        mov dx, press
        int 33h
        xor ah, ah
        int 16h
        cmp word [px], 160
        jne .none
        cmp word [py], 24
        jne .none
        mov ax, 0B800h
        mov es, ax
        mov al, [es:(3*80+20)*2+1]
        jmp quit
.none:  mov al, 0EEh
        jmp quit
press:  mov [cs:px], cx
        mov [cs:py], dx
        retf
px:     dw 0
py:     dw 0
