# Firmware linked without a script of its own (ld -Ttext 0x80000000): the
# whole of examples/sample-rom.bin as code, and .bss after it. The linker
# puts the ELF and program headers in a PT_LOAD segment below the code.
    .text
    .globl _start
_start:
    .incbin "sample-rom.bin"
    .bss
    .space 256
