// A small soft CPU that runs its program from a ROM: DEPTH words of WIDTH
// bits (set with yosys' chparam) from "rom.hex", one instruction a clock,
// fetched through a synchronous read as the block RAMs have. The top two bits
// choose an accumulator operation or a jump; every instruction bit reaches
// the accumulator or the program counter, so synthesis keeps every ROM column
// in block RAM, and the jumps make the fetch order the program's own.
module cpu #(
    parameter DEPTH = 1024,
    parameter WIDTH = 32
) (
    input  wire clk,
    output wire led
);
    localparam ADDR = $clog2(DEPTH);

    reg [WIDTH-1:0] program [0:DEPTH-1];
    initial $readmemh("rom.hex", program);

    reg [ADDR-1:0] pc = 0;
    reg [WIDTH-1:0] insn = 0;
    reg [WIDTH-1:0] acc = 0;

    always @(posedge clk) insn <= program[pc];

    wire [1:0] op = insn[WIDTH-1:WIDTH-2];
    always @(posedge clk) begin
        pc <= pc + 1;
        case (op)
            2'd0: acc <= acc + insn;
            2'd1: acc <= acc ^ insn;
            2'd2: acc <= {acc[WIDTH-2:0], acc[WIDTH-1]} - insn;
            2'd3: if (acc[0]) pc <= insn[ADDR-1:0] ^ acc[ADDR-1:0];
        endcase
    end

    assign led = ^acc;
endmodule
