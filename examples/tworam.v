// The boot ROM beside an unrelated 256 x 16-bit table in a block RAM of its
// own (a sine wave from "sine256.hex"): a patch of the ROM must leave the
// table's block RAM exactly as it was built.
module tworam (
    input  wire clk,
    output wire led,
    output wire wave
);
    rom2048 boot (
        .clk(clk),
        .led(led)
    );

    reg [7:0] phase = 8'd0;
    always @(posedge clk) phase <= phase + 8'd3;

    wire [15:0] sample;
    sync_rom #(
        .ADDR_BITS(8),
        .DATA_BITS(16),
        .CONTENTS("sine256.hex")
    ) sine (
        .clk(clk),
        .addr(phase),
        .data(sample)
    );

    // Every table bit reaches a pin, so the table stays a block RAM.
    assign wave = ^sample;
endmodule
