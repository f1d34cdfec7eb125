; Creates R:\NEW.TXT (a write-protected drive in the tests) and ends with return code 5
; when the call comes back; DOS's question decides first.
        org 100h
        mov ah, 3Ch
        xor cx, cx
        mov dx, name
        int 21h
        mov ax, 4C05h
        int 21h
name    db 'R:\NEW.TXT', 0
