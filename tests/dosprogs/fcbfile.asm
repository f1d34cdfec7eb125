; File control blocks: create, a sequential write of two records, close, find first by
; FCB, open, random read of the second record, the size in records, rename, delete.
        org 100h
%include "check.inc"
%macro fcbcall 2                    ; function, FCB
        mov ah, %1
        mov dx, %2
        int 21h
%endmacro
%macro expect_al0 1
        or al, al
        jz %%ok
        mov ax, 4C00h + %1
        int 21h
%%ok:
%endmacro
        mov ah, 1Ah                 ; the DTA: a record's buffer
        mov dx, rec
        int 21h
        fcbcall 16h, fcb            ; 1: create
        expect_al0 1
        mov word [fcb+0Eh], 16      ; records of 16 bytes
        mov di, rec                 ; 2: record 0 is 'A's, record 1 'B's
        mov al, 'A'
        mov cx, 16
        rep stosb
        fcbcall 15h, fcb
        expect_al0 2
        mov di, rec
        mov al, 'B'
        mov cx, 16
        rep stosb
        fcbcall 15h, fcb
        expect_al0 3
        fcbcall 10h, fcb            ; 4: close
        expect_al0 4
        mov ah, 1Ah                 ; 5: find it by its name, into another DTA
        mov dx, found
        int 21h
        fcbcall 11h, fcb
        expect_al0 5
        expect word [found+1], 'FC', 6
        expect word [found+1Dh], 32, 7   ; its size (bytes 1Dh-20h of the entry)
        mov ah, 1Ah
        mov dx, rec
        int 21h
        fcbcall 0Fh, fcb2           ; 8: open it again under a second FCB
        expect_al0 8
        expect word [fcb2+10h], 32, 9
        mov word [fcb2+0Eh], 16
        mov word [fcb2+21h], 1      ; 10: random read of record 1
        mov word [fcb2+23h], 0
        fcbcall 21h, fcb2
        expect_al0 10
        expect byte [rec], 'B', 11
        mov word [fcb2+0Eh], 16     ; 12: the size in records: 2
        fcbcall 23h, fcb2
        expect_al0 12
        expect word [fcb2+21h], 2, 13
        fcbcall 10h, fcb2
        fcbcall 17h, ren            ; 14: rename
        expect_al0 14
        fcbcall 13h, fcb3           ; 15: delete under the new name
        expect_al0 15
        fcbcall 0Fh, fcb3           ; 16: it is gone
        cmp al, 0FFh
        je .gone
        mov ax, 4C00h + 16
        int 21h
.gone:  done
fcb     db 0, 'FCBTEST TMP'
        times 25 db 0
fcb2    db 0, 'FCBTEST TMP'
        times 25 db 0
fcb3    db 0, 'FCBNEW  TMP'
        times 25 db 0
ren     db 0, 'FCBTEST TMP', 0, 0, 0, 0, 0, 'FCBNEW  TMP'
        times 20 db 0
rec     times 16 db 0
found   times 44 db 0
