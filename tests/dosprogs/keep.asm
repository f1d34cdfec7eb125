; Stays resident keeping 64 KB (INT 21h 31h, 1000h paragraphs from its prefix).
        org 100h
        mov ax, 3100h
        mov dx, 1000h
        int 21h
