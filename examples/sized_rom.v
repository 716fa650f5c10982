// A ROM of DEPTH words of WIDTH bits, any depth, with a synchronous read as
// the iCE40 block RAMs have: the address is taken at one clock edge and the
// word comes out of the output register, so synthesis maps it onto block RAM
// whole. Its contents are read from the $readmemh file CONTENTS (one word a
// line, as `fillgen --hex` writes) when the design is built.
module sized_rom #(
    parameter DEPTH = 1024,
    parameter WIDTH = 32,
    parameter CONTENTS = "rom.hex"
) (
    input  wire                     clk,
    input  wire [$clog2(DEPTH)-1:0] addr,
    output reg  [WIDTH-1:0]         data
);
    reg [WIDTH-1:0] words [0:DEPTH-1];
    initial $readmemh(CONTENTS, words);

    always @(posedge clk) data <= words[addr];
endmodule

// The fetch address of a small CPU, stood in for by a counter that steps
// through every word of a DEPTH-word ROM and starts again at 0.
module rom_counter #(
    parameter DEPTH = 1024
) (
    input  wire                     clk,
    output reg  [$clog2(DEPTH)-1:0] pc = 0
);
    always @(posedge clk) pc <= pc == DEPTH - 1 ? 0 : pc + 1;
endmodule
