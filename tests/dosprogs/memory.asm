; Memory blocks: the program's own block cut down, a block taken, a request for more
; than there is (the largest block and error 8), a block grown and freed, a segment
; that starts no block refused.
        org 100h
%include "check.inc"
        mov sp, 0FFEh               ; the stack inside the first 4 KB
        mov ah, 4Ah                 ; 1: keep 4 KB of the program's block
        mov bx, 100h
        int 21h
        fail_if_carry 1
        mov ah, 48h                 ; 2: take 100 paragraphs
        mov bx, 100
        int 21h
        fail_if_carry 2
        mov [blk], ax
        mov es, ax                  ; it can be written
        mov word [es:0], 1234h
        mov ah, 48h                 ; 3: more than there is
        mov bx, 0FFFFh
        int 21h
        fail_unless_carry 3
        expect ax, 8, 4
        cmp bx, 100h                ; the largest block is still large
        ja .big
        mov ax, 4C00h + 5
        int 21h
.big:   mov ah, 4Ah                 ; 6: grow the block
        mov es, [blk]
        mov bx, 200
        int 21h
        fail_if_carry 6
        mov es, [blk]
        expect word [es:0], 1234h, 7
        mov ah, 49h                 ; 8: free it
        int 21h
        fail_if_carry 8
        mov ah, 49h                 ; 9: a segment that starts no block
        mov ax, [blk]
        inc ax
        mov es, ax
        mov ah, 49h
        int 21h
        fail_unless_carry 9
        done
blk     dw 0
