// A small writer of shader-model-4 and -5 programs: the token stream of declarations and
// instructions (each instruction's length filled in), the input and output signature chunks, and
// the shader container around them with its checksum. Enough for the engine's own plain programs;
// it knows no flow control and no operand modifiers; constants may be indexed by a temp. Model 5
// adds what compute programs and vertex programs writing buffers need: the thread-group size, the
// thread and vertex ids, structured and raw buffers read and written, and the append counter.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

// Program types of the version token.
constexpr uint32_t kSm4PixelProgram = 0;
constexpr uint32_t kSm4VertexProgram = 1;
constexpr uint32_t kSm4GeometryProgram = 2;
constexpr uint32_t kSm5ComputeProgram = 5;

// Operand types.
constexpr uint32_t kSm4Temp = 0;
constexpr uint32_t kSm4Input = 1;
constexpr uint32_t kSm4Output = 2;
constexpr uint32_t kSm4Immediate = 4;
constexpr uint32_t kSm4Sampler = 6;
constexpr uint32_t kSm4Resource = 7;
constexpr uint32_t kSm4ConstantBuffer = 8;
constexpr uint32_t kSm5UnorderedAccess = 30;
constexpr uint32_t kSm5ThreadId = 32;  // SV_DispatchThreadID

// Instruction opcodes.
constexpr uint32_t kSm4Add = 0;
constexpr uint32_t kSm4And = 1;
constexpr uint32_t kSm4Div = 14;
// Base-2 exponential and logarithm.
constexpr uint32_t kSm4Exp = 25;
constexpr uint32_t kSm4Log = 47;
constexpr uint32_t kSm4Ftoi = 27;
constexpr uint32_t kSm4Frc = 26;
constexpr uint32_t kSm4IMax = 36;
constexpr uint32_t kSm4IMin = 37;
// The dimensions of a resource (as floats): the mip level, then the resource.
constexpr uint32_t kSm4ResInfo = 61;
constexpr uint32_t kSm4Dp2 = 15;
constexpr uint32_t kSm4Dp3 = 16;
constexpr uint32_t kSm4IAdd = 30;
constexpr uint32_t kSm4IMad = 35;
constexpr uint32_t kSm4IShl = 41;
constexpr uint32_t kSm4Load = 45;
constexpr uint32_t kSm4Dp4 = 17;
constexpr uint32_t kSm4Discard = 13;
constexpr uint32_t kSm4Lt = 49;
constexpr uint32_t kSm4Mad = 50;
constexpr uint32_t kSm4Min = 51;
constexpr uint32_t kSm4Max = 52;
constexpr uint32_t kSm4Mov = 54;
constexpr uint32_t kSm4Movc = 55;
constexpr uint32_t kSm4Mul = 56;
constexpr uint32_t kSm4Ret = 62;
constexpr uint32_t kSm4RoundNi = 65;
constexpr uint32_t kSm4Rsq = 68;
constexpr uint32_t kSm4Sample = 69;
// A sample at an explicit level: address, resource, sampler, then the level.
constexpr uint32_t kSm4SampleLevel = 72;
constexpr uint32_t kSm4Or = 60;
// The sine and the cosine: two destinations, then the angle.
constexpr uint32_t kSm4Sincos = 77;
constexpr uint32_t kSm4Sqrt = 75;
constexpr uint32_t kSm4UShr = 85;
constexpr uint32_t kSm4UToF = 86;
// Model 5: buffer reads and writes (index and byte offset first) and the append counter's
// increment, which answers the slot.
constexpr uint32_t kSm5StoreRaw = 166;
constexpr uint32_t kSm5LoadStructured = 167;
constexpr uint32_t kSm5StoreStructured = 168;
constexpr uint32_t kSm5AtomicAlloc = 178;

// System values of signatures and output declarations.
// The opcode flag of a test instruction (discard) that acts where its operand is not zero.
constexpr uint32_t kSm4TestNonZero = 1u << 18;
constexpr uint32_t kSm4SystemPosition = 1;
constexpr uint32_t kSm4SystemVertexId = 6;

struct Sm4Operand {
  std::vector<uint32_t> tokens;
};

// A register with a write mask ("xyz") or a read swizzle ("yyyy", "xyzx"; shorter ones repeat their
// last component). 1-D index: r#, v#, o#, t#, s#.
Sm4Operand Sm4Destination(uint32_t type, uint32_t index, const char* mask);
Sm4Operand Sm4Source(uint32_t type, uint32_t index, const char* swizzle);
// A register named whole, without components (the view of an append-counter increment).
// entry point for tests' compute programs; no program game writes names a register whole.
Sm4Operand Sm4Register(uint32_t type, uint32_t index);
// A register without an index (the thread id) read with the swizzle.
// entry point for tests' compute programs; no program game writes reads an unindexed register.
Sm4Operand Sm4UnindexedSource(uint32_t type, const char* swizzle);
// cb<slot>[element] read with the swizzle.
Sm4Operand Sm4ConstantSource(uint32_t slot, uint32_t element, const char* swizzle);
// cb<slot>[r<temp>.<component> + base]: an array element picked by an integer in a temp, the
// element index written as an immediate plus the one-component temp operand.
Sm4Operand Sm4IndexedConstantSource(uint32_t slot, uint32_t base, uint32_t temp, char component, const char* swizzle);
// A one-component float or integer literal.
Sm4Operand Sm4Literal(float value);
Sm4Operand Sm4IntegerLiteral(uint32_t value);

// Resource dimensions of DeclareResource.
constexpr uint32_t kSm4ResourceBuffer = 1;
constexpr uint32_t kSm4ResourceTexture2D = 3;
constexpr uint32_t kSm4ResourceTexture2DArray = 8;
constexpr uint32_t kSm4ResourceTextureCube = 5;
// Component types of signature elements.
constexpr uint32_t kSm4ComponentUint = 1;
constexpr uint32_t kSm4ComponentFloat = 3;

struct Sm4SignatureElement {
  const char* semantic;
  uint32_t semanticIndex;
  uint32_t systemValue;  // 0 for values the stages pass themselves
  uint32_t reg;
  uint32_t mask;         // components present
  uint32_t usedMask;     // inputs: components read; outputs: 0
  uint32_t componentType = kSm4ComponentFloat;
};

class Sm4ProgramWriter {
 public:
  // Model 4.0, or 5.0 when major is 5.
  explicit Sm4ProgramWriter(uint32_t programType, uint32_t major = 4) : programType_(programType), major_(major) {}

  // Declarations.
  void DeclareConstantBuffer(uint32_t slot, uint32_t vectors);
  // A resource of float4 elements (t<slot>).
  void DeclareResource(uint32_t slot, uint32_t dimension);
  void DeclareSampler(uint32_t slot);
  // Vertex inputs and every output; with a system value, the declaration naming it.
  void DeclareInput(uint32_t reg, const char* mask);
  void DeclareOutput(uint32_t reg, const char* mask, uint32_t systemValue = 0);
  // Pixel inputs, interpolated linearly, or taken from the leading vertex when flat.
  void DeclarePixelInput(uint32_t reg, const char* mask, bool flat = false);
  // The pixel's window position (SV_Position: the pixel's centre, rows from the target's top) as
  // pixel input reg, not interpolated by perspective.
  void DeclarePixelPositionInput(uint32_t reg, const char* mask);
  void DeclareTemps(uint32_t count);
  // Model 5. Vertex input reg.x as SV_VertexID; the compute thread id (vThreadID) with the mask.
  void DeclareVertexIdInput(uint32_t reg);
  // entry point for tests' compute programs; no program game writes reads the thread id.
  void DeclareThreadIdInput(const char* mask);
  // entry point for tests' compute programs; no program game writes declares a thread group.
  void DeclareThreadGroup(uint32_t x, uint32_t y, uint32_t z);
  // t<slot> and u<slot> of elements of stride bytes; u<slot> with the append counter when counter
  // is set. Raw ones are addressed in bytes.
  void DeclareStructuredResource(uint32_t slot, uint32_t stride);
  void DeclareStructuredUnorderedAccess(uint32_t slot, uint32_t stride, bool counter);
  void DeclareRawUnorderedAccess(uint32_t slot);

  void Instruction(uint32_t opcode, std::initializer_list<Sm4Operand> operands);

  // The SHDR chunk's data: version, length, the tokens.
  std::vector<uint32_t> Finish() const;

 private:
  void Declare(uint32_t opcode, uint32_t controls, std::initializer_list<uint32_t> words);
  uint32_t programType_;
  uint32_t major_;
  std::vector<uint32_t> tokens_;
};

// The data of an ISGN or OSGN chunk.
std::vector<uint32_t> MakeSm4Signature(const std::vector<Sm4SignatureElement>& elements);

// The container of ISGN, OSGN and the program (SHDR, or SHEX for model 5) with its checksum.
std::vector<uint8_t> MakeSm4Container(const std::vector<Sm4SignatureElement>& inputs,
                                      const std::vector<Sm4SignatureElement>& outputs,
                                      const std::vector<uint32_t>& program);
