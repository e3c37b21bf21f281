; The demo cartridge's program. On reset it sums its own ROM, page by page in file order, through
; the board's map; fills its battery RAM with a known pattern; and leaves "TAVO" and the sum in
; work RAM at $0100 for a test to judge. The ROM builder (make_rom) places this code at 00:8000
; and writes the parameters below, the header and the vectors around it.
.p816
.smart -

; Parameters the ROM builder writes for the board: where the ROM and the battery RAM show.
ROM_BANK        = $00FFA0   ; bank of ROM offset 0 (1 byte); after bank $FF comes bank $40
ROM_START       = $00FFA1   ; offset of each bank's first ROM byte (2 bytes)
ROM_PAGES       = $00FFA3   ; 256-byte pages of ROM (2 bytes)
RAM_BANK        = $00FFA5   ; bank of RAM offset 0 (1 byte)
RAM_START       = $00FFA6   ; offset of each bank's first RAM byte (2 bytes)
RAM_BANK_PAGES  = $00FFA8   ; 256-byte pages of RAM a bank shows (1 byte)
RAM_PAGES       = $00FFA9   ; 256-byte pages of RAM (2 bytes)

RESULT          = $7E0100   ; "TAVO", then the sum: low word sum1, high word sum2

; Direct page
sum1            = $00       ; 16-bit sum of the words, each page's last carry folded in
sum2            = $02       ; 16-bit sum of sum1 after every page: the order counts
pages_left      = $04
bank            = $06
start           = $08
page            = $0A       ; the RAM page being filled
bank_pages_left = $0C

.segment "CODE"
interrupt:
        rti                 ; every vector but reset lands here (interrupts stay off)

reset:
        sei
        clc
        xce                 ; native mode
        rep #$38            ; 16-bit A and index, binary arithmetic
        .a16
        .i16
        ldx #$1FFF
        txs
        lda #$0000
        tcd
        sep #$20
        .a8
        stz $4200           ; no NMI, no timer IRQs, no auto-joypad
        lda #$80
        sta $2100           ; forced blank
        rep #$20
        .a16
        stz sum1
        stz sum2
        lda f:ROM_PAGES
        sta pages_left
        lda f:ROM_START
        sta start
        lda f:ROM_BANK
        and #$00FF
        sta bank

rom_bank:
        sep #$20
        .a8
        lda bank
        pha
        plb                 ; data bank: the ROM bank being summed
        rep #$20
        .a16
        ldx start
rom_page:
        lda sum1
        clc
.repeat 128, word
        adc a:word * 2, x
.endrepeat
        adc #0
        sta sum1
        clc
        adc sum2
        sta sum2
        dec pages_left
        beq fill_ram
        txa
        clc
        adc #$0100
        tax
        beq next_bank
        jmp rom_page        ; the bank goes on
next_bank:
        sep #$20
        .a8
        inc bank
        bne :+
        lda #$40            ; past bank $FF the ROM goes on at $40 (ExHiROM's upper part)
        sta bank
:       rep #$20
        .a16
        jmp rom_bank

; Byte i of the RAM gets (i & $FF) ^ (i >> 8 & $FF) ^ $A5.
fill_ram:
        stz page
        lda f:RAM_PAGES
        sta pages_left
        beq done
        lda f:RAM_START
        sta start
        lda f:RAM_BANK
        and #$00FF
        sta bank
ram_bank:
        sep #$20
        .a8
        lda bank
        pha
        plb
        lda f:RAM_BANK_PAGES
        sta bank_pages_left
        ldx start
ram_byte:
        txa                 ; the low byte of the offset in the window
        eor page
        eor #$A5
        sta a:$0000, x
        inx
        txa
        bne ram_byte
        rep #$20
        .a16
        inc page
        dec pages_left
        sep #$20
        .a8
        beq done
        dec bank_pages_left
        bne ram_byte
        inc bank
        bra ram_bank

done:
        rep #$20
        .a16
        lda sum1
        sta f:RESULT + 4
        lda sum2
        sta f:RESULT + 6
        lda #$4154          ; "TA"
        sta f:RESULT
        lda #$4F56          ; "VO"
        sta f:RESULT + 2
forever:
        bra forever
