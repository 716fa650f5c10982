#!/usr/bin/env bash
# Makes the firmware files of the image tests with binutils, from
# examples/sample-rom.bin: fw.elf (32-bit, two PT_LOAD segments at their ROM
# addresses 0x80000000 and 0x80001800, the second with a RAM address, and a
# .bss segment without file bytes), fw64.elf (the same as 64-bit ELF), and
# objcopy's Intel HEX and S-records of it, fw.ihex and fw.srec. From fw-plain.S,
# linked with ld -Ttext 0x80000000 alone: fw-plain-rv32.elf (RISC-V, one
# PT_LOAD from 0x7ffff000 holding the headers and the code) and
# fw-plain-x86.elf (x86-64, the headers in a PT_LOAD of their own), each
# checked to be what objcopy -O binary makes the sample image of. And
# srec_cat's S-records of the sample image at 0x80000000, which end with a
# count and no end record: fw-cat.srec. Needs Debian's binutils,
# binutils-riscv64-unknown-elf and srecord.
set -euo pipefail
cd "$(dirname "$0")"
tools=riscv64-unknown-elf
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp ../../../examples/sample-rom.bin fw.S fw.ld fw-plain.S "$work/"
(cd "$work" && $tools-as -march=rv32i -mabi=ilp32 -o fw.o fw.S &&
    $tools-ld -m elf32lriscv -T fw.ld -o fw.elf fw.o)
cp "$work/fw.elf" fw.elf
$tools-objcopy -O elf64-littleriscv fw.elf fw64.elf
$tools-objcopy -O ihex fw.elf fw.ihex
$tools-objcopy -O srec fw.elf fw.srec
(cd "$work" && $tools-as -march=rv32i -mabi=ilp32 -o plain-rv32.o fw-plain.S &&
    $tools-ld -m elf32lriscv -Ttext 0x80000000 -o fw-plain-rv32.elf plain-rv32.o &&
    as --64 -o plain-x86.o fw-plain.S && ld -Ttext 0x80000000 -o fw-plain-x86.elf plain-x86.o &&
    $tools-objcopy -O binary fw-plain-rv32.elf rv32.bin && objcopy -O binary fw-plain-x86.elf x86.bin &&
    cmp rv32.bin sample-rom.bin && cmp x86.bin sample-rom.bin)
cp "$work/fw-plain-rv32.elf" "$work/fw-plain-x86.elf" .
srec_cat ../../../examples/sample-rom.bin -binary -offset 0x80000000 -o fw-cat.srec
