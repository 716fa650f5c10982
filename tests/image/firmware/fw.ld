/* A soft CPU's memory map: the ROM at 0x80000000, RAM at 0x10000000. */
MEMORY {
    rom (rx) : ORIGIN = 0x80000000, LENGTH = 8K
    ram (rw) : ORIGIN = 0x10000000, LENGTH = 4K
}
SECTIONS {
    .text : { *(.text) } > rom
    .data : { *(.data) } > ram AT > rom
    .bss : { *(.bss) } > ram
}
