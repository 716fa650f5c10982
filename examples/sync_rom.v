// A ROM with a synchronous, registered read: the address is taken at one
// clock edge and the word comes out of the output register, which is how the
// iCE40 block RAMs read, so synthesis maps it onto them whole. Its contents
// are read from the $readmemh file CONTENTS when the design is built.
module sync_rom #(
    parameter ADDR_BITS = 11,
    parameter DATA_BITS = 32,
    parameter CONTENTS = "rom.hex"
) (
    input  wire                 clk,
    input  wire [ADDR_BITS-1:0] addr,
    output reg  [DATA_BITS-1:0] data
);
    reg [DATA_BITS-1:0] words [0:(1 << ADDR_BITS) - 1];
    initial $readmemh(CONTENTS, words);

    always @(posedge clk) data <= words[addr];
endmodule
