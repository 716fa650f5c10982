// One ROM of any geometry, DEPTH words of WIDTH bits (set with yosys'
// chparam), initialised from "rom.hex" and read word after word.
module rom_any #(
    parameter DEPTH = 1024,
    parameter WIDTH = 32
) (
    input  wire clk,
    output wire led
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

    // Every data bit reaches the pin, so synthesis keeps every ROM column.
    assign led = ^word;
endmodule
