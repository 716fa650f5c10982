#!/usr/bin/env bash
# Makes the firmware files of the image tests with binutils, from
# examples/sample-rom.bin: fw.elf (32-bit, two PT_LOAD segments at their ROM
# addresses 0x80000000 and 0x80001800, the second with a RAM address, and a
# .bss segment without file bytes), fw64.elf (the same as 64-bit ELF), and
# objcopy's Intel HEX and S-records of it, fw.ihex and fw.srec.
set -euo pipefail
cd "$(dirname "$0")"
tools=riscv64-unknown-elf
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp ../../../examples/sample-rom.bin fw.S fw.ld "$work/"
(cd "$work" && $tools-as -march=rv32i -mabi=ilp32 -o fw.o fw.S &&
    $tools-ld -m elf32lriscv -T fw.ld -o fw.elf fw.o)
cp "$work/fw.elf" fw.elf
$tools-objcopy -O elf64-littleriscv fw.elf fw64.elf
$tools-objcopy -O ihex fw.elf fw.ihex
$tools-objcopy -O srec fw.elf fw.srec
