// A design without any block RAM: a counter that blinks a LED. Beside the ROM
// designs in one warm boot file it is an image that holds no ROM and must come
// through a patch of the others unchanged.
module blink (
    input  wire clk,
    output wire led
);
    reg [23:0] count = 24'd0;
    always @(posedge clk) count <= count + 24'd1;

    assign led = count[23];
endmodule
