// Two ROMs side by side, as a CPU's firmware beside a font: DEPTH x WIDTH
// from "rom.hex" and DEPTH2 x WIDTH2 from "rom2.hex", each built from a fill
// of its own seed and each read through its own address counter. A patch of
// one must leave the other's block RAMs as they were built.
module two_roms #(
    parameter DEPTH = 4096,
    parameter WIDTH = 8,
    parameter DEPTH2 = 1024,
    parameter WIDTH2 = 32
) (
    input  wire clk,
    output wire led,
    output wire led2
);
    wire [$clog2(DEPTH)-1:0] pc;
    rom_counter #(.DEPTH(DEPTH)) fetch (
        .clk(clk),
        .pc(pc)
    );
    wire [WIDTH-1:0] word;
    sized_rom #(
        .DEPTH(DEPTH),
        .WIDTH(WIDTH),
        .CONTENTS("rom.hex")
    ) rom (
        .clk(clk),
        .addr(pc),
        .data(word)
    );

    wire [$clog2(DEPTH2)-1:0] pc2;
    rom_counter #(.DEPTH(DEPTH2)) fetch2 (
        .clk(clk),
        .pc(pc2)
    );
    wire [WIDTH2-1:0] word2;
    sized_rom #(
        .DEPTH(DEPTH2),
        .WIDTH(WIDTH2),
        .CONTENTS("rom2.hex")
    ) rom2 (
        .clk(clk),
        .addr(pc2),
        .data(word2)
    );

    // Every data bit of both reaches a pin, so synthesis keeps every column.
    assign led = ^word;
    assign led2 = ^word2;
endmodule
