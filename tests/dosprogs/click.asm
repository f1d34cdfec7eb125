; The mouse as a program that draws menus uses it: the driver reset (INT 33h 00h), its
; cursor shown, the buttons polled (33h 03h) until the left one is pressed; then the
; place of the press in the driver's pixels (640 x 200) and in character cells, as
; "x,y col,row", the cursor hidden and the program ends once the button is let go.
; Without a driver (00h answers 0) it prints "no mouse" and ends with code 1.
        org 100h
        xor ax, ax
        int 33h
        cmp ax, 0FFFFh
        jne nomouse
        mov ax, 1
        int 33h
press:  mov ax, 3
        int 33h
        test bx, 1
        jz press
        mov [px], cx
        mov [py], dx
        mov ax, cx
        call putdec
        mov dl, ','
        call putch
        mov ax, [py]
        call putdec
        mov dl, ' '
        call putch
        mov ax, [px]
        mov cl, 3
        shr ax, cl
        call putdec
        mov dl, ','
        call putch
        mov ax, [py]
        mov cl, 3
        shr ax, cl
        call putdec
        mov dl, 13
        call putch
        mov dl, 10
        call putch
release:
        mov ax, 3
        int 33h
        test bx, 1
        jnz release
        mov ax, 2
        int 33h
        mov ax, 4C00h
        int 21h

nomouse:
        mov ah, 9
        mov dx, none
        int 21h
        mov ax, 4C01h
        int 21h

; AX in decimal.
putdec: mov bx, 10
        xor cx, cx
.div:   xor dx, dx
        div bx
        push dx
        inc cx
        test ax, ax
        jnz .div
.out:   pop dx
        add dl, '0'
        call putch
        loop .out
        ret

putch:  mov ah, 2
        int 21h
        ret

px:     dw 0
py:     dw 0
none:   db 'no mouse', 13, 10, '$'
