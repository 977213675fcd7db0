// A small writer of shader-model-2 token streams for the content tool: a version token, then
// instructions (an instruction token with its length, then destination and source parameter
// tokens), declarations of inputs and samplers, literal constants, and the end token. It knows the
// few opcodes and register types the engine's Direct3D 9 programs use, with constants indexed
// by the address register in vertex programs; it does not check what it
// is given beyond what its encoding needs (the layer's token checks do that).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

// Register types, as a parameter token carries them (bits 28-30, and 11-12 for the high bits).
enum Sm2Register : uint32_t {
  kSm2Temp = 0,
  kSm2Input = 1,      // vertex inputs; pixel colour inputs
  kSm2Constant = 2,
  kSm2Texture = 3,    // pixel texture-coordinate inputs
  kSm2Address = 3,    // vertex programs: the address register a0
  kSm2Position = 4,   // the vertex position output (register 0)
  kSm2ColorOut = 5,   // vertex colour outputs
  kSm2TexCoordOut = 6,  // model 3: every vertex output (o<n>)
  kSm2PixelColor = 8, // pixel colour outputs
  kSm2Sampler = 10,
};

enum Sm2Opcode : uint32_t {
  kSm2Mov = 1,
  kSm2Add = 2,
  kSm2Mad = 4,
  kSm2Mul = 5,
  kSm2Rcp = 6,
  kSm2Rsq = 7,
  kSm2Dp3 = 8,
  kSm2Dp4 = 9,
  kSm2Min = 10,
  kSm2Max = 11,
  kSm2Slt = 12,
  kSm2Sge = 13,
  kSm2Exp = 14,
  kSm2Log = 15,
  kSm2Frc = 19,
  // src0.x to the power src1.x (both one replicated component), in every written component.
  kSm2Pow = 32,
  // The cosine into x and the sine into y of src0 (one replicated component, within -pi to pi),
  // with the two constant registers of the series' coefficients as src1 and src2
  // (kSm2SinCosCoefficients).
  kSm2Sincos = 37,
  kSm2Mova = 46,
  kSm2Dcl = 31,
  kSm2Texkill = 65,
  kSm2Texld = 66,
  kSm2Def = 81,
  // Pixel programs: per component, src1 where src0 is at least 0, else src2.
  kSm2Cmp = 88,
  // Model 3: a texture read at the level in src0.w.
  kSm2Texldl = 95,
};

// Declaration usages of vertex inputs.
enum Sm2Usage : uint32_t {
  kSm2UsagePosition = 0,
  kSm2UsageNormal = 3,
  kSm2UsageTexCoord = 5,
  kSm2UsageTangent = 6,
  kSm2UsageColor = 10,
};

// The two constant registers shader model 2's sincos takes after its angle, as every device
// expects them.
constexpr float kSm2SinCosCoefficients[2][4] = {{-1.5500992e-6f, -2.1701389e-5f, 0.0026041667f, 0.00026041668f},
                                                {-0.020833334f, -0.125f, 1.0f, 0.5f}};

// A destination parameter: mask is the written components, "xyzw" or a subset in that order.
uint32_t Sm2Destination(Sm2Register type, uint32_t number, const char* mask);
// A source parameter: swizzle is four components ("xyzw", "wwww", ...), or one that is repeated.
uint32_t Sm2Source(Sm2Register type, uint32_t number, const char* swizzle, bool negate = false);
// A vertex program's constant array read, c<base>[a0.<component>]: the source parameter marked
// relative, then the address token that names a0's component (both go into the instruction).
struct Sm2IndexedSource {
  uint32_t source;
  uint32_t address;
};
Sm2IndexedSource Sm2IndexedConstant(uint32_t base, char component, const char* swizzle);

class Sm2ProgramWriter {
 public:
  // A vertex or a pixel program of shader model 2.0, or 2.x (minor 1: more instruction slots and
  // temporaries, on adapters that report model 2.x), or of major 3 (its outputs and pixel inputs
  // declared with their usages, texture reads at a level).
  explicit Sm2ProgramWriter(bool vertex, uint32_t minor = 0, uint32_t major = 2);
  void Instruction(Sm2Opcode opcode, std::initializer_list<uint32_t> parameters);
  // dcl_<usage><index> v<reg> of a vertex program.
  void DeclareVertexInput(Sm2Usage usage, uint32_t usageIndex, uint32_t reg, const char* mask);
  // dcl v<reg> or dcl t<reg> of a pixel program.
  void DeclarePixelInput(Sm2Register type, uint32_t reg, const char* mask);
  // Model 3: dcl_<usage><index> of an output (kSm2TexCoordOut, o<reg>) or a pixel input (kSm2Input).
  void DeclareWithUsage(Sm2Register type, Sm2Usage usage, uint32_t usageIndex, uint32_t reg, const char* mask);
  // dcl_2d s<reg>, dcl_cube s<reg>.
  void DeclareSampler2D(uint32_t reg);
  void DeclareSamplerCube(uint32_t reg);
  // def c<reg>, x, y, z, w.
  void DefineConstant(uint32_t reg, float x, float y, float z, float w);
  // The stream with its end token, as bytes in memory order.
  std::vector<uint8_t> Finish();

 private:
  std::vector<uint32_t> tokens_;
};
