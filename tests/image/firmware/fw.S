# Firmware as a soft CPU's toolchain leaves it: code in .text and
# initialised data in .data, both in the ROM at 0x80000000, the data to be
# copied to RAM at 0x10000000 at start-up, and .bss in RAM. Together the two
# ROM sections hold examples/sample-rom.bin, the image the example pairs
# were rebuilt with.
    .section .text
    .incbin "sample-rom.bin", 0, 6144
    .section .data
    .incbin "sample-rom.bin", 6144, 2048
    .section .bss
    .space 256
