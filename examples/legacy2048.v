// The 2048 x 32-bit boot ROM kept in the older word order that brampatch
// searches for: word x of the image sits at ROM address 8 (x mod 256) +
// r(x div 256), r reversing three bits, so that each block RAM row holds
// words p, p + 256, ..., p + 1792. "rom-legacy.hex" is rom.hex in that order,
// and the fetch address goes through the same mapping, so the design still
// reads word x at step x.
module legacy2048 (
    input  wire clk,
    output wire led
);
    reg [10:0] pc = 11'd0;
    always @(posedge clk) pc <= pc + 11'd1;

    wire [31:0] word;
    sync_rom #(
        .ADDR_BITS(11),
        .DATA_BITS(32),
        .CONTENTS("rom-legacy.hex")
    ) boot_rom (
        .clk(clk),
        .addr({pc[7:0], pc[8], pc[9], pc[10]}),
        .data(word)
    );

    // Every data bit reaches the pin, so synthesis keeps all 32 ROM columns.
    assign led = ^word;
endmodule
