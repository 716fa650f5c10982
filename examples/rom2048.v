// A 2048 x 32-bit boot ROM, read the way a small soft CPU fetches its
// program: an 11-bit word address in, the word out one clock later. Its
// contents come from "rom.hex", the $readmemh form of the ROM image.
module rom2048 (
    input  wire clk,
    output wire led
);
    // A free-running fetch address stands in for the CPU's program counter.
    reg [10:0] pc = 11'd0;
    always @(posedge clk) pc <= pc + 11'd1;

    wire [31:0] word;
    sync_rom #(
        .ADDR_BITS(11),
        .DATA_BITS(32),
        .CONTENTS("rom.hex")
    ) boot_rom (
        .clk(clk),
        .addr(pc),
        .data(word)
    );

    // Every data bit reaches the pin, so synthesis keeps all 32 ROM columns.
    assign led = ^word;
endmodule
