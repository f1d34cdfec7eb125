; 20 million instructions of a CPU-bound loop (10,000 x 1,000 x DEC/JNZ), then the end.
        org 100h
        mov cx, 10000
outer:  mov dx, 1000
inner:  dec dx
        jnz inner
        loop outer
        mov ax, 4C00h
        int 21h
