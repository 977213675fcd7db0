#include "tools/content/d3d9_programs.h"

#include <cmath>
#include <string>

#include "graphics/d3d9/d3d9_constant_shadows.h"
#include "graphics/d3d9/d3d9_gpu_programs.h"
#include "render/pipeline/shaders/gpu_program_blob.h"
#include "tools/content/program_blob_parameters.h"
#include "tools/content/sample_impostor_program.h"
#include "tools/content/sm2_program_writer.h"

using namespace content_tools;

namespace {

// The built-in matrices the device writes per draw go as rows: model-view-projection in c0-c3, the
// world in c4-c7.
constexpr uint32_t kWorldRegister = 4;

constexpr uint32_t kPixelCentre = static_cast<uint32_t>(kD3D9PixelCenterRegister);

uint32_t Temp(uint32_t n, const char* mask) { return Sm2Destination(kSm2Temp, n, mask); }
uint32_t TempIn(uint32_t n, const char* swizzle) { return Sm2Source(kSm2Temp, n, swizzle); }
uint32_t Constant(uint32_t n, const char* swizzle = "xyzw") { return Sm2Source(kSm2Constant, n, swizzle); }

// oPos = the model-view-projection rows by v0, moved by the pixel-centre constant times w.
void WritePosition(Sm2ProgramWriter& w) {
  const char* const rows[4] = {"x", "y", "z", "w"};
  for (uint32_t row = 0; row < 4; ++row) {
    w.Instruction(kSm2Dp4, {Temp(0, rows[row]), Sm2Source(kSm2Input, 0, "xyzw"), Constant(row)});
  }
  w.Instruction(kSm2Mad, {Temp(0, "xy"), Constant(kPixelCentre), TempIn(0, "w"), TempIn(0, "xyzw")});
  w.Instruction(kSm2Mov, {Sm2Destination(kSm2Position, 0, "xyzw"), TempIn(0, "xyzw")});
}

// A vertex program reading the position at v0 and the further inputs, then body for the outputs.
std::vector<uint8_t> VertexProgram(std::initializer_list<Sm2Usage> further, void (*body)(Sm2ProgramWriter&)) {
  Sm2ProgramWriter w(true);
  w.DeclareVertexInput(kSm2UsagePosition, 0, 0, "xyzw");
  uint32_t reg = 1;
  for (Sm2Usage usage : further) w.DeclareVertexInput(usage, 0, reg++, "xyzw");
  WritePosition(w);
  if (body != nullptr) body(w);
  return w.Finish();
}

// Colour at v1 and the first texture set at v2, passed on in oD0 and oT0.
std::vector<uint8_t> TexturedColorVertexProgram() {
  return VertexProgram({kSm2UsageColor, kSm2UsageTexCoord}, [](Sm2ProgramWriter& w) {
    w.Instruction(kSm2Mov, {Sm2Destination(kSm2ColorOut, 0, "xyzw"), Sm2Source(kSm2Input, 1, "xyzw")});
    w.Instruction(kSm2Mov, {Sm2Destination(kSm2TexCoordOut, 0, "xy"), Sm2Source(kSm2Input, 2, "xyyy")});
  });
}

// The pixel program of a textured colour: r0 = the texture at t0, then body leaves the colour in r1.
std::vector<uint8_t> TexturedColorPixelProgram(void (*body)(Sm2ProgramWriter&)) {
  Sm2ProgramWriter w(false);
  w.DeclarePixelInput(kSm2Input, 0, "xyzw");
  w.DeclarePixelInput(kSm2Texture, 0, "xy");
  w.DeclareSampler2D(0);
  w.Instruction(kSm2Texld, {Temp(0, "xyzw"), Sm2Source(kSm2Texture, 0, "xyzw"), Sm2Source(kSm2Sampler, 0, "xyzw")});
  body(w);
  w.Instruction(kSm2Mov, {Sm2Destination(kSm2PixelColor, 0, "xyzw"), TempIn(1, "xyzw")});
  return w.Finish();
}

// The normal at v1 through the world matrix's upper 3 x 3 into oT1; the texture set at v2 into oT0.
std::vector<uint8_t> SampleLitVertexProgram() {
  return VertexProgram({kSm2UsageNormal, kSm2UsageTexCoord}, [](Sm2ProgramWriter& w) {
    const char* const rows[3] = {"x", "y", "z"};
    for (uint32_t row = 0; row < 3; ++row) {
      w.Instruction(kSm2Dp3, {Temp(1, rows[row]), Constant(kWorldRegister + row), Sm2Source(kSm2Input, 1, "xyzw")});
    }
    w.Instruction(kSm2Mov, {Sm2Destination(kSm2TexCoordOut, 1, "xyz"), TempIn(1, "xyzz")});
    w.Instruction(kSm2Mov, {Sm2Destination(kSm2TexCoordOut, 0, "xy"), Sm2Source(kSm2Input, 2, "xyyy")});
  });
}

// r2.xyz = the light reaching a surface of the normal read by normal (normalized here into
// r0.xyz, w 1): the ambient harmonics and the main light's Lambert term. c0: the main light's
// position (towards the light for w 0), c1 its colour, c2-c8 the seven harmonics vectors Ar Ag Ab
// Br Bg Bb C; c<literals> holds (1, 0, -1, 0). Uses r0 to r4; the normal is read from a register
// past them.
void WriteAmbientAndMainLight(Sm2ProgramWriter& w, uint32_t normal, uint32_t literals) {
  // n = normalize(the normal), with w 1 for the linear harmonics.
  w.Instruction(kSm2Dp3, {Temp(0, "w"), normal, normal});
  w.Instruction(kSm2Rsq, {Temp(0, "w"), TempIn(0, "w")});
  w.Instruction(kSm2Mul, {Temp(0, "xyz"), TempIn(0, "w"), normal});
  w.Instruction(kSm2Mov, {Temp(0, "w"), Constant(literals, "x")});
  // Lambert term with the normalized light direction.
  w.Instruction(kSm2Dp3, {Temp(1, "w"), Constant(0), Constant(0)});
  w.Instruction(kSm2Rsq, {Temp(1, "w"), TempIn(1, "w")});
  w.Instruction(kSm2Mul, {Temp(1, "xyz"), TempIn(1, "w"), Constant(0)});
  w.Instruction(kSm2Dp3, {Temp(1, "x"), TempIn(0, "xyzw"), TempIn(1, "xyzw")});
  w.Instruction(kSm2Max, {Temp(1, "x"), TempIn(1, "x"), Constant(literals, "y")});
  // Ambient: linear, quadratic and the last term by n.x^2 - n.y^2.
  w.Instruction(kSm2Dp4, {Temp(2, "x"), Constant(2), TempIn(0, "xyzw")});
  w.Instruction(kSm2Dp4, {Temp(2, "y"), Constant(3), TempIn(0, "xyzw")});
  w.Instruction(kSm2Dp4, {Temp(2, "z"), Constant(4), TempIn(0, "xyzw")});
  w.Instruction(kSm2Mul, {Temp(3, "xyzw"), TempIn(0, "xyzz"), TempIn(0, "yzzx")});
  w.Instruction(kSm2Dp4, {Temp(4, "x"), Constant(5), TempIn(3, "xyzw")});
  w.Instruction(kSm2Dp4, {Temp(4, "y"), Constant(6), TempIn(3, "xyzw")});
  w.Instruction(kSm2Dp4, {Temp(4, "z"), Constant(7), TempIn(3, "xyzw")});
  w.Instruction(kSm2Add, {Temp(2, "xyz"), TempIn(2, "xyzw"), TempIn(4, "xyzw")});
  w.Instruction(kSm2Mul, {Temp(4, "xy"), TempIn(0, "xyzw"), TempIn(0, "xyzw")});
  w.Instruction(kSm2Mad, {Temp(4, "x"), TempIn(4, "y"), Constant(literals, "z"), TempIn(4, "x")});
  w.Instruction(kSm2Mad, {Temp(2, "xyz"), Constant(8), TempIn(4, "x"), TempIn(2, "xyzw")});
  // Plus the main light's colour by the Lambert term.
  w.Instruction(kSm2Mad, {Temp(2, "xyz"), Constant(1), TempIn(1, "x"), TempIn(2, "xyzw")});
}

std::vector<uint8_t> SampleLitPixelProgram() {
  // c0-c8 the light (WriteAmbientAndMainLight); c9 the literals the program needs.
  Sm2ProgramWriter w(false);
  w.DefineConstant(9, 1.0f, 0.0f, -1.0f, 0.0f);
  w.DeclarePixelInput(kSm2Texture, 0, "xy");
  w.DeclarePixelInput(kSm2Texture, 1, "xyz");
  w.DeclareSampler2D(0);
  WriteAmbientAndMainLight(w, Sm2Source(kSm2Texture, 1, "xyzz"), 9);
  // The texture's colour lit by it, alpha 1.
  w.Instruction(kSm2Texld, {Temp(3, "xyzw"), Sm2Source(kSm2Texture, 0, "xyzw"), Sm2Source(kSm2Sampler, 0, "xyzw")});
  w.Instruction(kSm2Mul, {Temp(3, "xyz"), TempIn(3, "xyzw"), TempIn(2, "xyzw")});
  w.Instruction(kSm2Mov, {Temp(3, "w"), Constant(9, "x")});
  w.Instruction(kSm2Mov, {Sm2Destination(kSm2PixelColor, 0, "xyzw"), TempIn(3, "xyzw")});
  return w.Finish();
}

// The impostor vectors from c4: _ImpostorRight, _ImpostorCamera, _ImpostorViewCount,
// _ImpostorSize, then the views from c8; c24 the literals the program needs.
constexpr uint32_t kImpostorRegister = 4;
// The tree billboard batch's right axis, after the draw matrix (its literals follow it).
constexpr uint32_t kTreeBatchRegister = 4;
constexpr uint32_t kImpostorViewsRegister = kImpostorRegister + 4;

std::vector<uint8_t> SampleImpostorVertexProgram() {
  const uint32_t right = kImpostorRegister, camera = right + 1, count = right + 2, size = right + 3;
  const uint32_t literals = kImpostorViewsRegister + kSampleImpostorMaxViews;
  Sm2ProgramWriter w(true);
  w.DefineConstant(literals, 1.0f, 0.5f, 0.0f, static_cast<float>(kSampleImpostorMaxViews - 1));
  w.DeclareVertexInput(kSm2UsagePosition, 0, 0, "xyzw");
  w.DeclareVertexInput(kSm2UsageTexCoord, 0, 1, "xyzw");
  w.DeclareVertexInput(kSm2UsageTexCoord, 1, 2, "xyzw");
  const auto in = [](uint32_t n, const char* swizzle) { return Sm2Source(kSm2Input, n, swizzle); };
  // r1 = the position plus the right axis by x * width * width scale, plus the rise on y, w 1.
  w.Instruction(kSm2Mul, {Temp(2, "x"), in(1, "x"), Constant(size, "x")});
  w.Instruction(kSm2Mul, {Temp(2, "x"), TempIn(2, "x"), in(2, "x")});
  w.Instruction(kSm2Mad, {Temp(1, "xyz"), Constant(right), TempIn(2, "x"), in(0, "xyzw")});
  w.Instruction(kSm2Mad, {Temp(2, "y"), in(1, "y"), Constant(size, "y"), Constant(size, "z")});
  w.Instruction(kSm2Mad, {Temp(1, "y"), TempIn(2, "y"), in(2, "y"), TempIn(1, "y")});
  w.Instruction(kSm2Mov, {Temp(1, "w"), Constant(literals, "x")});
  const char* const rows[4] = {"x", "y", "z", "w"};
  for (uint32_t row = 0; row < 4; ++row) {
    w.Instruction(kSm2Dp4, {Temp(0, rows[row]), TempIn(1, "xyzw"), Constant(row)});
  }
  w.Instruction(kSm2Mad, {Temp(0, "xy"), Constant(kPixelCentre), TempIn(0, "w"), TempIn(0, "xyzw")});
  w.Instruction(kSm2Mov, {Sm2Destination(kSm2Position, 0, "xyzw"), TempIn(0, "xyzw")});
  // count = max(floor(count), 1); view = floor((angle + instance angle) * steps + 0.5) modulo
  // count as view - count * floor((view + 0.5) / count) (never negative), at most the last view
  // the array holds. floor(x) is x - frc(x); the address register takes the whole number.
  w.Instruction(kSm2Frc, {Temp(3, "x"), Constant(count, "x")});
  w.Instruction(kSm2Add, {Temp(2, "x"), Constant(count, "x"), Sm2Source(kSm2Temp, 3, "x", true)});
  w.Instruction(kSm2Max, {Temp(2, "x"), TempIn(2, "x"), Constant(literals, "x")});
  w.Instruction(kSm2Add, {Temp(2, "y"), Constant(camera, "w"), in(2, "z")});
  w.Instruction(kSm2Mad, {Temp(2, "y"), TempIn(2, "y"), Constant(count, "y"), Constant(literals, "y")});
  w.Instruction(kSm2Frc, {Temp(3, "y"), TempIn(2, "y")});
  w.Instruction(kSm2Add, {Temp(2, "y"), TempIn(2, "y"), Sm2Source(kSm2Temp, 3, "y", true)});
  w.Instruction(kSm2Rcp, {Temp(2, "w"), TempIn(2, "x")});
  w.Instruction(kSm2Add, {Temp(2, "z"), TempIn(2, "y"), Constant(literals, "y")});
  w.Instruction(kSm2Mul, {Temp(2, "z"), TempIn(2, "z"), TempIn(2, "w")});
  w.Instruction(kSm2Frc, {Temp(3, "x"), TempIn(2, "z")});
  w.Instruction(kSm2Add, {Temp(2, "z"), TempIn(2, "z"), Sm2Source(kSm2Temp, 3, "x", true)});
  w.Instruction(kSm2Mad, {Temp(2, "y"), Sm2Source(kSm2Temp, 2, "z", true), TempIn(2, "x"), TempIn(2, "y")});
  w.Instruction(kSm2Min, {Temp(2, "y"), TempIn(2, "y"), Constant(literals, "w")});
  w.Instruction(kSm2Mova, {Sm2Destination(kSm2Address, 0, "x"), TempIn(2, "y")});
  const Sm2IndexedSource view = Sm2IndexedConstant(kImpostorViewsRegister, 'x', "xyzw");
  w.Instruction(kSm2Mov, {Sm2Destination(kSm2TexCoordOut, 0, "xyzw"), view.source, view.address});
  return w.Finish();
}

// The view at t0 (the same at every corner of a card): the colour each GLSL fragment makes of it.
std::vector<uint8_t> SampleImpostorPixelProgram(bool treeCard) {
  Sm2ProgramWriter w(false);
  w.DeclarePixelInput(kSm2Texture, 0, "xyzw");
  if (treeCard) {
    // (0.2, 0.5 - 0.2 view.x, 0.15, 1).
    w.DefineConstant(0, 0.2f, 0.5f, 0.15f, 1.0f);
    w.DefineConstant(1, -0.2f, 0.0f, 0.0f, 0.0f);
    w.Instruction(kSm2Mov, {Temp(0, "xyzw"), Constant(0)});
    w.Instruction(kSm2Mad, {Temp(0, "y"), Sm2Source(kSm2Texture, 0, "x"), Constant(1, "x"), Constant(0, "y")});
  } else {
    // place = clamp(2 view.xy, 0, 1); (place.x, place.y, 1 - place.x) * 0.8 + 0.1, alpha 1.
    w.DefineConstant(0, 2.0f, 0.0f, 1.0f, 0.0f);
    w.DefineConstant(1, 0.8f, 0.1f, 0.0f, 0.0f);
    w.Instruction(kSm2Mul, {Temp(0, "xy"), Sm2Source(kSm2Texture, 0, "xyyy"), Constant(0, "x")});
    w.Instruction(kSm2Max, {Temp(0, "xy"), TempIn(0, "xyyy"), Constant(0, "y")});
    w.Instruction(kSm2Min, {Temp(0, "xy"), TempIn(0, "xyyy"), Constant(0, "z")});
    w.Instruction(kSm2Add, {Temp(0, "z"), Sm2Source(kSm2Temp, 0, "x", true), Constant(0, "z")});
    w.Instruction(kSm2Mad, {Temp(0, "xyz"), TempIn(0, "xyzw"), Constant(1, "x"), Constant(1, "y")});
    w.Instruction(kSm2Mov, {Temp(0, "w"), Constant(0, "z")});
  }
  w.Instruction(kSm2Mov, {Sm2Destination(kSm2PixelColor, 0, "xyzw"), TempIn(0, "xyzw")});
  return w.Finish();
}

// ---- The terrain material set -------------------------------------------------------------------

// The terrain patch's and the lit extra-light pass's vertex: v0 the local position, v1 the normal,
// v2 the UV set; oT0 the UV set, oT1 the world normal, oT2 the world position with the local height
// in w.
std::vector<uint8_t> WorldPositionVertexProgram() {
  return VertexProgram({kSm2UsageNormal, kSm2UsageTexCoord}, [](Sm2ProgramWriter& w) {
    const char* const rows[3] = {"x", "y", "z"};
    for (uint32_t row = 0; row < 3; ++row) {
      w.Instruction(kSm2Dp3, {Temp(1, rows[row]), Constant(kWorldRegister + row), Sm2Source(kSm2Input, 1, "xyzw")});
      w.Instruction(kSm2Dp4, {Temp(2, rows[row]), Constant(kWorldRegister + row), Sm2Source(kSm2Input, 0, "xyzw")});
    }
    w.Instruction(kSm2Mov, {Temp(2, "w"), Sm2Source(kSm2Input, 0, "y")});
    w.Instruction(kSm2Mov, {Sm2Destination(kSm2TexCoordOut, 0, "xy"), Sm2Source(kSm2Input, 2, "xyyy")});
    w.Instruction(kSm2Mov, {Sm2Destination(kSm2TexCoordOut, 1, "xyz"), TempIn(1, "xyzz")});
    w.Instruction(kSm2Mov, {Sm2Destination(kSm2TexCoordOut, 2, "xyzw"), TempIn(2, "xyzw")});
  });
}

// r8.xyz = the main light's highlight on the unit normal r0.xyz (as WriteAmbientAndMainLight leaves
// it) of the tint and the sharpness (0 to 1, one replicated component): the light's colour (c1) by
// the tint where the surface faces the light (c0), by max(0, n.h) to the power 2 + 126 sharpness, h
// the half vector of the light and the view (c9 towards t2). c<ones> holds (1, 0, ...),
// c<powers> (.., 126, 2, ..). Uses r5 to r8.
void WriteTerrainHighlight(Sm2ProgramWriter& w, uint32_t tint, uint32_t sharpness, uint32_t ones, uint32_t powers) {
  w.Instruction(kSm2Dp3, {Temp(5, "w"), Constant(0), Constant(0)});
  w.Instruction(kSm2Rsq, {Temp(5, "w"), TempIn(5, "w")});
  w.Instruction(kSm2Mul, {Temp(5, "xyz"), TempIn(5, "w"), Constant(0)});
  w.Instruction(kSm2Add, {Temp(6, "xyz"), Constant(9), Sm2Source(kSm2Texture, 2, "xyzw", true)});
  for (int twice = 0; twice < 2; ++twice) {
    w.Instruction(kSm2Dp3, {Temp(6, "w"), TempIn(6, "xyzw"), TempIn(6, "xyzw")});
    w.Instruction(kSm2Rsq, {Temp(6, "w"), TempIn(6, "w")});
    w.Instruction(kSm2Mul, {Temp(6, "xyz"), TempIn(6, "xyzw"), TempIn(6, "w")});
    if (twice == 0) w.Instruction(kSm2Add, {Temp(6, "xyz"), TempIn(6, "xyzw"), TempIn(5, "xyzw")});
  }
  // Facing: 0 where the light is behind the surface.
  w.Instruction(kSm2Dp3, {Temp(7, "x"), TempIn(0, "xyzw"), TempIn(5, "xyzw")});
  w.Instruction(kSm2Cmp, {Temp(7, "x"), TempIn(7, "x"), Constant(ones, "x"), Constant(ones, "y")});
  w.Instruction(kSm2Dp3, {Temp(7, "y"), TempIn(0, "xyzw"), TempIn(6, "xyzw")});
  w.Instruction(kSm2Max, {Temp(7, "y"), TempIn(7, "y"), Constant(ones, "y")});
  w.Instruction(kSm2Mad, {Temp(7, "z"), sharpness, Constant(powers, "y"), Constant(powers, "z")});
  w.Instruction(kSm2Pow, {Temp(7, "y"), TempIn(7, "y"), TempIn(7, "z")});
  w.Instruction(kSm2Mul, {Temp(7, "x"), TempIn(7, "x"), TempIn(7, "y")});
  w.Instruction(kSm2Mul, {Temp(8, "xyz"), Constant(1), tint});
  w.Instruction(kSm2Mul, {Temp(8, "xyz"), TempIn(8, "xyzw"), TempIn(7, "x")});
}

// Pixel registers of the terrain passes: c0-c8 the light, c9 _ViewPosition; the splat pass's
// layers' scale-offsets from c10, colours from c14, w from c18 and scalars from c22 (in x), its
// literals from c26.
constexpr uint32_t kTerrainScaleOffsets = 10;
constexpr uint32_t kTerrainLayerColors = 14;
constexpr uint32_t kTerrainLayerWs = 18;
constexpr uint32_t kTerrainLayerScalars = 22;

// The splat pass: s0 the control texture, s1-s4 the layers, s5-s8 their normal maps. Four layers
// with their normal maps and highlights take more than the 64 arithmetic slots of model 2.0: the
// stream is of model 2.x.
std::vector<uint8_t> TerrainSplatPixelProgram() {
  constexpr uint32_t kBend = 26, kOnes = 27, kUp = 28, kPowers = 29;
  Sm2ProgramWriter w(false, 1);
  w.DefineConstant(kBend, 2.0f, -1.0f, 0.04f, 1.0f);
  w.DefineConstant(kOnes, 1.0f, 0.0f, -1.0f, 0.0f);
  w.DefineConstant(kUp, 0.0f, 0.0f, 1.0f, 0.0f);
  w.DefineConstant(kPowers, 1e-8f, 126.0f, 2.0f, 0.0f);
  w.DeclarePixelInput(kSm2Texture, 0, "xy");
  w.DeclarePixelInput(kSm2Texture, 1, "xyz");
  w.DeclarePixelInput(kSm2Texture, 2, "xyz");
  for (uint32_t s = 0; s < 9; ++s) w.DeclareSampler2D(s);
  // r9 the weights; r10 the albedo, r11 the bend, r12 the tint (xyz) and the sharpness (w).
  w.Instruction(kSm2Texld, {Temp(9, "xyzw"), Sm2Source(kSm2Texture, 0, "xyzw"), Sm2Source(kSm2Sampler, 0, "xyzw")});
  for (uint32_t sum : {10u, 11u, 12u}) w.Instruction(kSm2Mov, {Temp(sum, "xyzw"), Constant(kOnes, "y")});
  const char* const weights[4] = {"x", "y", "z", "w"};
  for (uint32_t k = 0; k < 4; ++k) {
    const uint32_t weight = TempIn(9, weights[k]);
    w.Instruction(kSm2Mov, {Temp(0, "xyzw"), Constant(kTerrainScaleOffsets + k)});
    w.Instruction(kSm2Mad, {Temp(0, "xy"), Sm2Source(kSm2Texture, 0, "xyyy"), TempIn(0, "xyyy"), TempIn(0, "zwww")});
    w.Instruction(kSm2Texld, {Temp(1, "xyzw"), TempIn(0, "xyzw"), Sm2Source(kSm2Sampler, 1 + k, "xyzw")});
    w.Instruction(kSm2Texld, {Temp(2, "xyzw"), TempIn(0, "xyzw"), Sm2Source(kSm2Sampler, 5 + k, "xyzw")});
    // The map's normal, or straight up where it decodes to no unit vector (|length - 1| > 0.2).
    w.Instruction(kSm2Mad, {Temp(2, "xyz"), TempIn(2, "xyzw"), Constant(kBend, "x"), Constant(kBend, "y")});
    w.Instruction(kSm2Dp3, {Temp(3, "x"), TempIn(2, "xyzw"), TempIn(2, "xyzw")});
    w.Instruction(kSm2Rsq, {Temp(3, "y"), TempIn(3, "x")});
    w.Instruction(kSm2Rcp, {Temp(3, "y"), TempIn(3, "y")});
    w.Instruction(kSm2Add, {Temp(3, "y"), TempIn(3, "y"), Constant(kBend, "y")});
    w.Instruction(kSm2Mul, {Temp(3, "y"), TempIn(3, "y"), TempIn(3, "y")});
    w.Instruction(kSm2Add, {Temp(3, "y"), Sm2Source(kSm2Temp, 3, "y", true), Constant(kBend, "z")});
    w.Instruction(kSm2Cmp, {Temp(2, "xyz"), TempIn(3, "y"), TempIn(2, "xyzw"), Constant(kUp)});
    w.Instruction(kSm2Mad, {Temp(10, "xyz"), weight, TempIn(1, "xyzw"), TempIn(10, "xyzw")});
    w.Instruction(kSm2Mad, {Temp(11, "xyz"), weight, TempIn(2, "xyzw"), TempIn(11, "xyzw")});
    w.Instruction(kSm2Mul, {Temp(3, "z"), weight, Constant(kTerrainLayerWs + k, "x")});
    w.Instruction(kSm2Mad, {Temp(12, "xyz"), Constant(kTerrainLayerColors + k), TempIn(3, "z"), TempIn(12, "xyzw")});
    w.Instruction(kSm2Mul, {Temp(3, "w"), weight, Constant(kTerrainLayerScalars + k, "x")});
    w.Instruction(kSm2Mad, {Temp(12, "w"), TempIn(3, "w"), TempIn(1, "w"), TempIn(12, "w")});
  }
  // The tangent frame about the surface normal n0 (r5): t (r6) along x, b = t x n0 (r7); the bent
  // normal (r8), or n0 where the layers bend it by nothing.
  const uint32_t normal = Sm2Source(kSm2Texture, 1, "xyzz");
  w.Instruction(kSm2Dp3, {Temp(5, "w"), normal, normal});
  w.Instruction(kSm2Rsq, {Temp(5, "w"), TempIn(5, "w")});
  w.Instruction(kSm2Mul, {Temp(5, "xyz"), TempIn(5, "w"), normal});
  w.Instruction(kSm2Mul, {Temp(6, "xyz"), TempIn(5, "xyzw"), Sm2Source(kSm2Temp, 5, "x", true)});
  w.Instruction(kSm2Add, {Temp(6, "x"), TempIn(6, "x"), Constant(kOnes, "x")});
  w.Instruction(kSm2Dp3, {Temp(6, "w"), TempIn(6, "xyzw"), TempIn(6, "xyzw")});
  w.Instruction(kSm2Rsq, {Temp(6, "w"), TempIn(6, "w")});
  w.Instruction(kSm2Mul, {Temp(6, "xyz"), TempIn(6, "xyzw"), TempIn(6, "w")});
  w.Instruction(kSm2Mul, {Temp(7, "xyz"), TempIn(6, "zxyw"), TempIn(5, "yzxw")});
  w.Instruction(kSm2Mad, {Temp(7, "xyz"), TempIn(6, "yzxw"), TempIn(5, "zxyw"), Sm2Source(kSm2Temp, 7, "xyzw", true)});
  w.Instruction(kSm2Mul, {Temp(8, "xyz"), TempIn(6, "xyzw"), TempIn(11, "x")});
  w.Instruction(kSm2Mad, {Temp(8, "xyz"), TempIn(7, "xyzw"), TempIn(11, "y"), TempIn(8, "xyzw")});
  w.Instruction(kSm2Mad, {Temp(8, "xyz"), TempIn(5, "xyzw"), TempIn(11, "z"), TempIn(8, "xyzw")});
  w.Instruction(kSm2Dp3, {Temp(8, "w"), TempIn(8, "xyzw"), TempIn(8, "xyzw")});
  w.Instruction(kSm2Rsq, {Temp(8, "w"), TempIn(8, "w")});
  w.Instruction(kSm2Mul, {Temp(8, "xyz"), TempIn(8, "xyzw"), TempIn(8, "w")});
  w.Instruction(kSm2Dp3, {Temp(3, "x"), TempIn(11, "xyzw"), TempIn(11, "xyzw")});
  w.Instruction(kSm2Add, {Temp(3, "x"), TempIn(3, "x"), Sm2Source(kSm2Constant, kPowers, "x", true)});
  w.Instruction(kSm2Cmp, {Temp(8, "xyz"), TempIn(3, "x"), TempIn(8, "xyzw"), TempIn(5, "xyzw")});
  WriteAmbientAndMainLight(w, TempIn(8, "xyzz"), kOnes);
  w.Instruction(kSm2Max, {Temp(12, "w"), TempIn(12, "w"), Constant(kOnes, "y")});
  w.Instruction(kSm2Min, {Temp(12, "w"), TempIn(12, "w"), Constant(kOnes, "x")});
  WriteTerrainHighlight(w, TempIn(12, "xyzw"), TempIn(12, "w"), kOnes, kPowers);
  w.Instruction(kSm2Mad, {Temp(10, "xyz"), TempIn(10, "xyzw"), TempIn(2, "xyzw"), TempIn(8, "xyzw")});
  w.Instruction(kSm2Mov, {Temp(10, "w"), Constant(kOnes, "x")});
  w.Instruction(kSm2Mov, {Sm2Destination(kSm2PixelColor, 0, "xyzw"), TempIn(10, "xyzw")});
  return w.Finish();
}

// The base-map pass: s0 the base map, s1 the grey surface map; literals in c10 and c11.
std::vector<uint8_t> TerrainBaseMapPixelProgram() {
  constexpr uint32_t kOnes = 10, kPowers = 11;
  Sm2ProgramWriter w(false);
  w.DefineConstant(kOnes, 1.0f, 0.0f, -1.0f, 0.0f);
  w.DefineConstant(kPowers, 0.0f, 126.0f, 2.0f, 0.0f);
  w.DeclarePixelInput(kSm2Texture, 0, "xy");
  w.DeclarePixelInput(kSm2Texture, 1, "xyz");
  w.DeclarePixelInput(kSm2Texture, 2, "xyz");
  w.DeclareSampler2D(0);
  w.DeclareSampler2D(1);
  w.Instruction(kSm2Texld, {Temp(9, "xyzw"), Sm2Source(kSm2Texture, 0, "xyzw"), Sm2Source(kSm2Sampler, 0, "xyzw")});
  w.Instruction(kSm2Texld, {Temp(10, "xyzw"), Sm2Source(kSm2Texture, 0, "xyzw"), Sm2Source(kSm2Sampler, 1, "xyzw")});
  WriteAmbientAndMainLight(w, Sm2Source(kSm2Texture, 1, "xyzz"), kOnes);
  WriteTerrainHighlight(w, TempIn(10, "xyzw"), TempIn(9, "w"), kOnes, kPowers);
  w.Instruction(kSm2Mad, {Temp(9, "xyz"), TempIn(9, "xyzw"), TempIn(2, "xyzw"), TempIn(8, "xyzw")});
  w.Instruction(kSm2Mov, {Temp(9, "w"), Constant(kOnes, "x")});
  w.Instruction(kSm2Mov, {Sm2Destination(kSm2PixelColor, 0, "xyzw"), TempIn(9, "xyzw")});
  return w.Finish();
}

// The height-grey pass: the local height (t2.w) over c0.x (_TerrainHeightRange, at least 1e-6)
// within [0, 1] as grey, opaque.
std::vector<uint8_t> TerrainHeightGreyPixelProgram() {
  Sm2ProgramWriter w(false);
  w.DefineConstant(1, 1e-6f, 0.0f, 1.0f, 0.0f);
  w.DeclarePixelInput(kSm2Texture, 2, "xyzw");
  w.Instruction(kSm2Mov, {Temp(0, "xyzw"), Constant(1)});
  w.Instruction(kSm2Max, {Temp(1, "x"), Constant(0, "x"), TempIn(0, "x")});
  w.Instruction(kSm2Rcp, {Temp(1, "x"), TempIn(1, "x")});
  w.Instruction(kSm2Mul, {Temp(1, "x"), Sm2Source(kSm2Texture, 2, "w"), TempIn(1, "x")});
  w.Instruction(kSm2Max, {Temp(1, "x"), TempIn(1, "x"), TempIn(0, "y")});
  w.Instruction(kSm2Min, {Temp(1, "xyz"), TempIn(1, "x"), TempIn(0, "z")});
  w.Instruction(kSm2Mov, {Temp(1, "w"), TempIn(0, "z")});
  w.Instruction(kSm2Mov, {Sm2Destination(kSm2PixelColor, 0, "xyzw"), TempIn(1, "xyzw")});
  return w.Finish();
}

// A vertex program placing a texture set (of usage index placed: 0 the first, 1 the second) by c4
// (a scale-offset) on the plane z 0 through the model-view-projection, the first set passed into
// oT0 when passFirst; v0 the position, unread but for the layout, then the sets in order.
std::vector<uint8_t> PlacedVertexProgram(uint32_t placed, bool passFirst) {
  Sm2ProgramWriter w(true);
  w.DefineConstant(5, 0.0f, 1.0f, 0.0f, 0.0f);
  w.DeclareVertexInput(kSm2UsagePosition, 0, 0, "xyzw");
  uint32_t reg = 1;
  if (passFirst || placed == 0) w.DeclareVertexInput(kSm2UsageTexCoord, 0, reg++, "xyzw");
  if (placed == 1) w.DeclareVertexInput(kSm2UsageTexCoord, 1, reg++, "xyzw");
  const uint32_t place = placed == 1 ? reg - 1 : 1;
  w.Instruction(kSm2Mad, {Temp(1, "xy"), Sm2Source(kSm2Input, place, "xyyy"), Constant(4, "xyyy"), Constant(4, "zwww")});
  w.Instruction(kSm2Mov, {Temp(1, "zw"), Constant(5, "xxxy")});
  const char* const rows[4] = {"x", "y", "z", "w"};
  for (uint32_t row = 0; row < 4; ++row) {
    w.Instruction(kSm2Dp4, {Temp(0, rows[row]), TempIn(1, "xyzw"), Constant(row)});
  }
  w.Instruction(kSm2Mad, {Temp(0, "xy"), Constant(kPixelCentre), TempIn(0, "w"), TempIn(0, "xyzw")});
  w.Instruction(kSm2Mov, {Sm2Destination(kSm2Position, 0, "xyzw"), TempIn(0, "xyzw")});
  if (passFirst) w.Instruction(kSm2Mov, {Sm2Destination(kSm2TexCoordOut, 0, "xy"), Sm2Source(kSm2Input, 1, "xyyy")});
  return w.Finish();
}

// A GI input pass's pixel stream: c<request>.y (_GiInputPassRequest) above one half asks for the
// emission image, c<emission> (the emission colour; black for a negative register), else the
// texel at t0, opaque.
std::vector<uint8_t> GiInputPixelProgram(int32_t emission, uint32_t request) {
  const uint32_t literals = request + 1;
  Sm2ProgramWriter p(false);
  p.DefineConstant(literals, 0.5f, 0.0f, 1.0f, 0.0f);
  p.DeclarePixelInput(kSm2Texture, 0, "xy");
  p.DeclareSampler2D(0);
  p.Instruction(kSm2Texld, {Temp(0, "xyzw"), Sm2Source(kSm2Texture, 0, "xyzw"), Sm2Source(kSm2Sampler, 0, "xyzw")});
  p.Instruction(kSm2Mov, {Temp(1, "xyzw"), Constant(literals)});
  p.Instruction(kSm2Add, {Temp(2, "x"), TempIn(1, "x"), Sm2Source(kSm2Constant, request, "y", true)});
  p.Instruction(kSm2Mov, {Temp(3, "xyzw"), emission < 0 ? TempIn(1, "y") : Constant(static_cast<uint32_t>(emission))});
  p.Instruction(kSm2Cmp, {Temp(0, "xyz"), TempIn(2, "x"), TempIn(0, "xyzw"), TempIn(3, "xyzw")});
  p.Instruction(kSm2Mov, {Temp(0, "w"), TempIn(1, "z")});
  p.Instruction(kSm2Mov, {Sm2Destination(kSm2PixelColor, 0, "xyzw"), TempIn(0, "xyzw")});
  return p.Finish();
}

// The GI input pass: the UV set placed by c4 (_TerrainBaseMap_ScaleOffset) and passed on; the
// albedo image takes the base map's colour, the emission image (c0.y) black.
D3D9ProgramPair TerrainGiInputProgram() { return {PlacedVertexProgram(0, true), GiInputPixelProgram(-1, 0)}; }
// ---- Ground cover -----------------------------------------------------------------------------

// The ground-cover shapes as the cover renderer numbers them.
constexpr int32_t kDetailKindBillboard = 0;
constexpr int32_t kDetailKindGrass = 2;
// Vertex registers after the two matrices: _DetailCamera, _DetailWind, _DetailRight, _DetailUp,
// then the literals.
constexpr uint32_t kDetailValues = 8;

bool IsDetailFallback(int32_t kind) { return kind < kDetailKindBillboard || kind > kDetailKindGrass; }

// v0 the terrain-local position, v1 the normal, v2 the colour (alpha: how far the wind moves it),
// v3 the atlas UV set, v4 a billboard's corner offset. oD0 the colour, oT0 the UV set, oT1 the
// world normal, oT3.x the fade.
std::vector<uint8_t> DetailVertexProgram(int32_t kind) {
  const uint32_t camera = kDetailValues, wind = camera + 1, right = camera + 2, up = camera + 3;
  const uint32_t sway = camera + 4, wrap = camera + 5, sincos = camera + 6, zero = camera + 8;
  Sm2ProgramWriter w(true);
  w.DefineConstant(sway, 0.37f, 0.23f, 0.8f, 0.5f / 3.14159265f);
  w.DefineConstant(wrap, 0.5f, 2.0f * 3.14159265f, -3.14159265f, 1.0f);
  for (uint32_t k = 0; k < 2; ++k) {
    const float* c = kSm2SinCosCoefficients[k];
    w.DefineConstant(sincos + k, c[0], c[1], c[2], c[3]);
  }
  w.DefineConstant(zero, 0.0f, 0.0f, 0.0f, 0.0f);
  w.DeclareVertexInput(kSm2UsagePosition, 0, 0, "xyzw");
  w.DeclareVertexInput(kSm2UsageNormal, 0, 1, "xyzw");
  w.DeclareVertexInput(kSm2UsageColor, 0, 2, "xyzw");
  w.DeclareVertexInput(kSm2UsageTexCoord, 0, 3, "xyzw");
  if (kind == kDetailKindBillboard) w.DeclareVertexInput(kSm2UsageTangent, 0, 4, "xyzw");
  const auto in = [](uint32_t n, const char* swizzle) { return Sm2Source(kSm2Input, n, swizzle); };
  // r6 the wrap literals; r0.xyz where the vertex is drawn.
  w.Instruction(kSm2Mov, {Temp(6, "xyzw"), Constant(wrap)});
  if (kind == kDetailKindBillboard) {
    // Stood up from the foot along the right and up axes by the corner offset.
    w.Instruction(kSm2Mad, {Temp(0, "xyz"), Constant(right), in(4, "x"), in(0, "xyzw")});
    w.Instruction(kSm2Mad, {Temp(0, "xyz"), Constant(up), in(4, "y"), TempIn(0, "xyzw")});
  } else if (IsDetailFallback(kind)) {
    w.Instruction(kSm2Mov, {Temp(0, "xyz"), in(0, "xyzw")});
  } else {
    // The sway: phase = wind phase + x 0.37 + z 0.23; moved by (sin phase, 0, cos 0.8 phase) times
    // the kind's sway times the colour's alpha. The angles are brought within -pi to pi first, as
    // sincos takes them: frc(a / 2 pi + 1/2) 2 pi - pi.
    w.Instruction(kSm2Mov, {Temp(5, "xyzw"), Constant(sway)});
    w.Instruction(kSm2Mad, {Temp(1, "x"), in(0, "x"), TempIn(5, "x"), Constant(wind, "x")});
    w.Instruction(kSm2Mad, {Temp(1, "x"), in(0, "z"), TempIn(5, "y"), TempIn(1, "x")});
    w.Instruction(kSm2Mul, {Temp(1, "y"), TempIn(1, "x"), TempIn(5, "z")});
    w.Instruction(kSm2Mad, {Temp(1, "xy"), TempIn(1, "xyyy"), TempIn(5, "w"), TempIn(6, "x")});
    w.Instruction(kSm2Frc, {Temp(1, "xy"), TempIn(1, "xyyy")});
    w.Instruction(kSm2Mad, {Temp(1, "xy"), TempIn(1, "xyyy"), TempIn(6, "y"), TempIn(6, "z")});
    w.Instruction(kSm2Sincos, {Temp(2, "xy"), TempIn(1, "x"), Constant(sincos), Constant(sincos + 1)});
    w.Instruction(kSm2Sincos, {Temp(3, "xy"), TempIn(1, "y"), Constant(sincos), Constant(sincos + 1)});
    w.Instruction(kSm2Mul, {Temp(1, "z"), Constant(wind, kind == kDetailKindGrass ? "y" : "z"), in(2, "w")});
    w.Instruction(kSm2Mad, {Temp(0, "x"), TempIn(2, "y"), TempIn(1, "z"), in(0, "x")});
    w.Instruction(kSm2Mov, {Temp(0, "y"), in(0, "y")});
    w.Instruction(kSm2Mad, {Temp(0, "z"), TempIn(3, "x"), TempIn(1, "z"), in(0, "z")});
  }
  w.Instruction(kSm2Mov, {Temp(0, "w"), TempIn(6, "w")});
  const char* const rows[4] = {"x", "y", "z", "w"};
  for (uint32_t row = 0; row < 4; ++row) {
    w.Instruction(kSm2Dp4, {Temp(4, rows[row]), TempIn(0, "xyzw"), Constant(row)});
  }
  w.Instruction(kSm2Mad, {Temp(4, "xy"), Constant(kPixelCentre), TempIn(4, "w"), TempIn(4, "xyzw")});
  w.Instruction(kSm2Mov, {Sm2Destination(kSm2Position, 0, "xyzw"), TempIn(4, "xyzw")});
  // The normal through the world matrix's upper 3 x 3; colour and UV set passed.
  for (uint32_t row = 0; row < 3; ++row) {
    w.Instruction(kSm2Dp3, {Temp(7, rows[row]), Constant(kWorldRegister + row), in(1, "xyzw")});
  }
  w.Instruction(kSm2Mov, {Sm2Destination(kSm2TexCoordOut, 1, "xyz"), TempIn(7, "xyzz")});
  w.Instruction(kSm2Mov, {Sm2Destination(kSm2ColorOut, 0, "xyzw"), in(2, "xyzw")});
  w.Instruction(kSm2Mov, {Sm2Destination(kSm2TexCoordOut, 0, "xy"), in(3, "xyyy")});
  // The fade, from where the vertex stands: 1 - |p - camera|^2 / fade distance^2, within [0, 1].
  w.Instruction(kSm2Add, {Temp(8, "xyz"), in(0, "xyzw"), Sm2Source(kSm2Constant, camera, "xyzw", true)});
  w.Instruction(kSm2Dp3, {Temp(8, "w"), TempIn(8, "xyzw"), TempIn(8, "xyzw")});
  w.Instruction(kSm2Mad, {Temp(8, "w"), Sm2Source(kSm2Temp, 8, "w", true), Constant(camera, "w"), TempIn(6, "w")});
  w.Instruction(kSm2Max, {Temp(8, "w"), TempIn(8, "w"), Constant(zero, "x")});
  w.Instruction(kSm2Min, {Sm2Destination(kSm2TexCoordOut, 3, "x"), TempIn(8, "w"), TempIn(6, "w")});
  return w.Finish();
}

// v0 the colour, t0 the UV set, t1 the normal, t3.x the fade. The lit kinds: c0-c8 the light, c9
// the motion tint, c10 and c11 the literals; the atlas texel times the colour (grass tinted by its
// sway), killed below half alpha or where faded out, lit by the ambient and the main light. The
// fallback: the colour, unlit, killed where faded out.
std::vector<uint8_t> DetailPixelProgram(int32_t kind) {
  const bool fallback = IsDetailFallback(kind);
  const uint32_t ones = fallback ? 0 : 10, cut = 11;
  Sm2ProgramWriter w(false);
  w.DefineConstant(ones, 1.0f, 0.0f, -1.0f, 0.0f);
  if (!fallback) w.DefineConstant(cut, -0.5f, 2.0f, -1.0f, 0.0f);
  w.DeclarePixelInput(kSm2Input, 0, "xyzw");
  if (!fallback) {
    w.DeclarePixelInput(kSm2Texture, 0, "xy");
    w.DeclarePixelInput(kSm2Texture, 1, "xyz");
  }
  w.DeclarePixelInput(kSm2Texture, 3, "x");
  if (!fallback) w.DeclareSampler2D(0);
  // r7 the kill test: x the alpha's margin (lit kinds), y -1 where faded out.
  w.Instruction(kSm2Mov, {Temp(8, "xyzw"), Constant(ones)});
  w.Instruction(kSm2Mov, {Temp(7, "xyzw"), TempIn(8, "y")});
  w.Instruction(kSm2Cmp, {Temp(7, "y"), Sm2Source(kSm2Texture, 3, "x", true), TempIn(8, "z"), TempIn(8, "x")});
  if (fallback) {
    w.Instruction(kSm2Texkill, {Temp(7, "xyzw")});
    w.Instruction(kSm2Mov, {Temp(5, "xyz"), Sm2Source(kSm2Input, 0, "xyzw")});
    w.Instruction(kSm2Mov, {Temp(5, "w"), TempIn(8, "x")});
    w.Instruction(kSm2Mov, {Sm2Destination(kSm2PixelColor, 0, "xyzw"), TempIn(5, "xyzw")});
    return w.Finish();
  }
  w.Instruction(kSm2Texld, {Temp(5, "xyzw"), Sm2Source(kSm2Texture, 0, "xyzw"), Sm2Source(kSm2Sampler, 0, "xyzw")});
  w.Instruction(kSm2Mul, {Temp(5, "xyz"), TempIn(5, "xyzw"), Sm2Source(kSm2Input, 0, "xyzw")});
  if (kind == kDetailKindGrass) {
    // Towards the texel times twice the tint by the sway and the tint's alpha:
    // texel (1 + (2 tint - 1) alpha tint.a).
    w.Instruction(kSm2Mov, {Temp(6, "xyzw"), Constant(9)});
    w.Instruction(kSm2Mad, {Temp(6, "xyz"), TempIn(6, "xyzw"), Constant(cut, "y"), Constant(cut, "z")});
    w.Instruction(kSm2Mul, {Temp(6, "w"), Sm2Source(kSm2Input, 0, "w"), TempIn(6, "w")});
    w.Instruction(kSm2Mad, {Temp(6, "xyz"), TempIn(6, "xyzw"), TempIn(6, "w"), TempIn(8, "x")});
    w.Instruction(kSm2Mul, {Temp(5, "xyz"), TempIn(5, "xyzw"), TempIn(6, "xyzw")});
  }
  w.Instruction(kSm2Add, {Temp(7, "x"), TempIn(5, "w"), Constant(cut, "x")});
  w.Instruction(kSm2Texkill, {Temp(7, "xyzw")});
  WriteAmbientAndMainLight(w, Sm2Source(kSm2Texture, 1, "xyzz"), ones);
  w.Instruction(kSm2Mul, {Temp(5, "xyz"), TempIn(5, "xyzw"), TempIn(2, "xyzw")});
  w.Instruction(kSm2Mov, {Temp(5, "w"), TempIn(8, "x")});
  w.Instruction(kSm2Mov, {Sm2Destination(kSm2PixelColor, 0, "xyzw"), TempIn(5, "xyzw")});
  return w.Finish();
}

// ---- The sample lit shader under GI ---------------------------------------------------------------

// v3 the second UV set placed by c8 (_DynamicLightmapScaleOffset) into oT2; the lit vertex's
// outputs besides.
std::vector<uint8_t> SampleLitGiVertexProgram() {
  Sm2ProgramWriter w(true);
  w.DeclareVertexInput(kSm2UsagePosition, 0, 0, "xyzw");
  w.DeclareVertexInput(kSm2UsageNormal, 0, 1, "xyzw");
  w.DeclareVertexInput(kSm2UsageTexCoord, 0, 2, "xyzw");
  w.DeclareVertexInput(kSm2UsageTexCoord, 1, 3, "xyzw");
  WritePosition(w);
  const char* const rows[3] = {"x", "y", "z"};
  for (uint32_t row = 0; row < 3; ++row) {
    w.Instruction(kSm2Dp3, {Temp(1, rows[row]), Constant(kWorldRegister + row), Sm2Source(kSm2Input, 1, "xyzw")});
  }
  w.Instruction(kSm2Mov, {Sm2Destination(kSm2TexCoordOut, 1, "xyz"), TempIn(1, "xyzz")});
  w.Instruction(kSm2Mov, {Sm2Destination(kSm2TexCoordOut, 0, "xy"), Sm2Source(kSm2Input, 2, "xyyy")});
  w.Instruction(kSm2Mad, {Sm2Destination(kSm2TexCoordOut, 2, "xy"), Sm2Source(kSm2Input, 3, "xyyy"), Constant(8, "xyyy"),
                          Constant(8, "zwww")});
  return w.Finish();
}

// The lit colour plus the texture's colour times the realtime lightmap's light. The lightmap (s1)
// is point-filtered, so its texel at the coordinate (t2) is the one the coordinate times its size
// falls in; its RGB9E5 word in the texel's four bytes b0..b3 decodes, with f the fractions of
// (b0, b1 / 2, b2 / 4, b3 / 8) and l their whole parts, to the mantissas (b0, l1, l2) +
// 512 (f1, f2, f3) and the scale 2^(l3 - 24). c0-c8 the light, c9-c11 the literals.
std::vector<uint8_t> SampleLitGiPixelProgram() {
  constexpr uint32_t kOnes = 9, kBytes = 10, kSteps = 11;
  Sm2ProgramWriter w(false);
  w.DefineConstant(kOnes, 1.0f, 0.0f, -1.0f, 0.0f);
  w.DefineConstant(kBytes, 255.0f, 0.5f, 512.0f, -24.0f);
  w.DefineConstant(kSteps, 1.0f, 0.5f, 0.25f, 0.125f);
  w.DeclarePixelInput(kSm2Texture, 0, "xy");
  w.DeclarePixelInput(kSm2Texture, 1, "xyz");
  w.DeclarePixelInput(kSm2Texture, 2, "xy");
  w.DeclareSampler2D(0);
  w.DeclareSampler2D(1);
  w.Instruction(kSm2Texld, {Temp(6, "xyzw"), Sm2Source(kSm2Texture, 2, "xyzw"), Sm2Source(kSm2Sampler, 1, "xyzw")});
  w.Instruction(kSm2Mov, {Temp(7, "xyzw"), Constant(kBytes)});
  w.Instruction(kSm2Mad, {Temp(6, "xyzw"), TempIn(6, "xyzw"), TempIn(7, "x"), TempIn(7, "y")});
  w.Instruction(kSm2Frc, {Temp(8, "xyzw"), TempIn(6, "xyzw")});
  w.Instruction(kSm2Add, {Temp(6, "xyzw"), TempIn(6, "xyzw"), Sm2Source(kSm2Temp, 8, "xyzw", true)});
  w.Instruction(kSm2Mul, {Temp(6, "xyzw"), TempIn(6, "xyzw"), Constant(kSteps)});
  w.Instruction(kSm2Frc, {Temp(8, "xyzw"), TempIn(6, "xyzw")});
  w.Instruction(kSm2Add, {Temp(9, "xyzw"), TempIn(6, "xyzw"), Sm2Source(kSm2Temp, 8, "xyzw", true)});
  w.Instruction(kSm2Mad, {Temp(9, "xyz"), TempIn(8, "yzww"), TempIn(7, "z"), TempIn(9, "xyzw")});
  w.Instruction(kSm2Add, {Temp(9, "w"), TempIn(9, "w"), TempIn(7, "w")});
  w.Instruction(kSm2Exp, {Temp(9, "w"), TempIn(9, "w")});
  w.Instruction(kSm2Mul, {Temp(9, "xyz"), TempIn(9, "xyzw"), TempIn(9, "w")});
  WriteAmbientAndMainLight(w, Sm2Source(kSm2Texture, 1, "xyzz"), kOnes);
  w.Instruction(kSm2Add, {Temp(2, "xyz"), TempIn(2, "xyzw"), TempIn(9, "xyzw")});
  w.Instruction(kSm2Texld, {Temp(3, "xyzw"), Sm2Source(kSm2Texture, 0, "xyzw"), Sm2Source(kSm2Sampler, 0, "xyzw")});
  w.Instruction(kSm2Mul, {Temp(3, "xyz"), TempIn(3, "xyzw"), TempIn(2, "xyzw")});
  w.Instruction(kSm2Mov, {Temp(3, "w"), Constant(kOnes, "x")});
  w.Instruction(kSm2Mov, {Sm2Destination(kSm2PixelColor, 0, "xyzw"), TempIn(3, "xyzw")});
  return w.Finish();
}

// The GI input pass: the second UV set placed by c4 (_DynamicLightmapScaleOffset), the first passed
// on; the emission image (c1.y) takes c0 (_EmissionColor), the albedo image the texture's colour.
D3D9ProgramPair SampleLitGiInputProgram() { return {PlacedVertexProgram(1, true), GiInputPixelProgram(0, 1)}; }
// ---- The GI debug view ----------------------------------------------------------------------------

// The preview: c0.x _GiPreviewDecode, c1 _GiPreviewRange, c2.x _GiPreviewGamma, c3 the literals.
std::vector<uint8_t> GiPreviewPixelProgram() {
  Sm2ProgramWriter w(false);
  w.DefineConstant(3, 0.5f, 0.0f, 1.0f / 2.2f, 1.0f);
  w.DeclarePixelInput(kSm2Texture, 0, "xy");
  w.DeclareSampler2D(0);
  w.Instruction(kSm2Texld, {Temp(0, "xyzw"), Sm2Source(kSm2Texture, 0, "xyzw"), Sm2Source(kSm2Sampler, 0, "xyzw")});
  w.Instruction(kSm2Mov, {Temp(5, "xyzw"), Constant(3)});
  // Each choice by cmp: the first value where its test is at least 0, the changed one else.
  w.Instruction(kSm2Mul, {Temp(1, "xyz"), TempIn(0, "xyzw"), TempIn(0, "w")});
  w.Instruction(kSm2Add, {Temp(2, "x"), Sm2Source(kSm2Constant, 0, "x", true), TempIn(5, "x")});
  w.Instruction(kSm2Cmp, {Temp(0, "xyz"), TempIn(2, "x"), TempIn(0, "xyzw"), TempIn(1, "xyzw")});
  w.Instruction(kSm2Mul, {Temp(1, "xyz"), TempIn(0, "xyzw"), Constant(1, "x")});
  w.Instruction(kSm2Cmp, {Temp(0, "xyz"), Sm2Source(kSm2Constant, 1, "x", true), TempIn(0, "xyzw"), TempIn(1, "xyzw")});
  w.Instruction(kSm2Max, {Temp(1, "xyz"), TempIn(0, "xyzw"), TempIn(5, "y")});
  const char* const channels[3] = {"x", "y", "z"};
  for (const char* c : channels) w.Instruction(kSm2Pow, {Temp(1, c), TempIn(1, c), TempIn(5, "z")});
  w.Instruction(kSm2Add, {Temp(2, "x"), Sm2Source(kSm2Constant, 2, "x", true), TempIn(5, "x")});
  w.Instruction(kSm2Cmp, {Temp(0, "xyz"), TempIn(2, "x"), TempIn(0, "xyzw"), TempIn(1, "xyzw")});
  w.Instruction(kSm2Mov, {Temp(0, "w"), TempIn(5, "w")});
  w.Instruction(kSm2Mov, {Sm2Destination(kSm2PixelColor, 0, "xyzw"), TempIn(0, "xyzw")});
  return w.Finish();
}

// The chart overlay's vertex: the second UV set placed by c4 (_DynamicLightmapScaleOffset).
std::vector<uint8_t> GiChartOverlayVertexProgram() { return PlacedVertexProgram(1, false); }
// ---- The cube-map passes --------------------------------------------------------------------------

// Reading a cube map at a given level takes model 3 (texldl); its vertex program is of model 3 too,
// as the two stages' models match. v1 the direction, into o1; o0 the position.
std::vector<uint8_t> CubePassVertexProgram() {
  Sm2ProgramWriter w(true, 0, 3);
  w.DeclareVertexInput(kSm2UsagePosition, 0, 0, "xyzw");
  w.DeclareVertexInput(kSm2UsageTexCoord, 0, 1, "xyzw");
  w.DeclareWithUsage(kSm2TexCoordOut, kSm2UsagePosition, 0, 0, "xyzw");
  w.DeclareWithUsage(kSm2TexCoordOut, kSm2UsageTexCoord, 0, 1, "xyz");
  const char* const rows[4] = {"x", "y", "z", "w"};
  for (uint32_t row = 0; row < 4; ++row) {
    w.Instruction(kSm2Dp4, {Temp(0, rows[row]), Sm2Source(kSm2Input, 0, "xyzw"), Constant(row)});
  }
  w.Instruction(kSm2Mad, {Temp(0, "xy"), Constant(kPixelCentre), TempIn(0, "w"), TempIn(0, "xyzw")});
  w.Instruction(kSm2Mov, {Sm2Destination(kSm2TexCoordOut, 0, "xyzw"), TempIn(0, "xyzw")});
  w.Instruction(kSm2Mov, {Sm2Destination(kSm2TexCoordOut, 1, "xyz"), Sm2Source(kSm2Input, 1, "xyzw")});
  return w.Finish();
}

// v0 the direction. The down-sampler: c0.x _CubeSourceLevel, c1.x _CubeTexelSize, c2.x
// _CubeFilterWeight, c3.x _CubeFilterParameter; the copy: c0.x the level; the blend: c0.x
// _CubeBlendFactor, c1.x the level. Literals from c4.
std::vector<uint8_t> CubePassPixelProgram(EngineProgram program) {
  const bool blend = program == EngineProgram::kCubeBlend;
  Sm2ProgramWriter w(false, 0, 3);
  w.DefineConstant(4, 0.0f, 1.0f, 0.25f, 0.0f);
  w.DefineConstant(5, 1.0f, 0.0f, 0.0f, 0.0f);
  w.DefineConstant(6, 0.0f, 0.0f, 1.0f, 0.0f);
  w.DeclareWithUsage(kSm2Input, kSm2UsageTexCoord, 0, 0, "xyz");
  w.DeclareSamplerCube(0);
  if (blend) w.DeclareSamplerCube(1);
  const uint32_t direction = Sm2Source(kSm2Input, 0, "xyzw");
  // r8: the direction with the level in w.
  w.Instruction(kSm2Mov, {Temp(8, "xyz"), direction});
  w.Instruction(kSm2Mov, {Temp(8, "w"), Constant(blend ? 1 : 0, "x")});
  if (program == EngineProgram::kCubeCopy) {
    w.Instruction(kSm2Texldl, {Temp(0, "xyzw"), TempIn(8, "xyzw"), Sm2Source(kSm2Sampler, 0, "xyzw")});
  } else if (blend) {
    // first + factor (second - first).
    w.Instruction(kSm2Texldl, {Temp(0, "xyzw"), TempIn(8, "xyzw"), Sm2Source(kSm2Sampler, 0, "xyzw")});
    w.Instruction(kSm2Texldl, {Temp(1, "xyzw"), TempIn(8, "xyzw"), Sm2Source(kSm2Sampler, 1, "xyzw")});
    w.Instruction(kSm2Add, {Temp(1, "xyzw"), TempIn(1, "xyzw"), Sm2Source(kSm2Temp, 0, "xyzw", true)});
    w.Instruction(kSm2Mad, {Temp(0, "xyzw"), TempIn(1, "xyzw"), Constant(0, "x"), TempIn(0, "xyzw")});
  } else {
    // The face's in-plane axes u (r3) and v (r4): with t1 = min(|x| - |y|, |x| - |z|) and
    // t2 = |y| - |z|, u = y where t1 is at least 0, else x; v = z where t1 or t2 is, else y.
    w.Instruction(kSm2Max, {Temp(1, "xyz"), direction, Sm2Source(kSm2Input, 0, "xyzw", true)});
    w.Instruction(kSm2Add, {Temp(2, "x"), TempIn(1, "x"), Sm2Source(kSm2Temp, 1, "y", true)});
    w.Instruction(kSm2Add, {Temp(2, "y"), TempIn(1, "x"), Sm2Source(kSm2Temp, 1, "z", true)});
    w.Instruction(kSm2Min, {Temp(2, "x"), TempIn(2, "x"), TempIn(2, "y")});
    w.Instruction(kSm2Add, {Temp(2, "z"), TempIn(1, "y"), Sm2Source(kSm2Temp, 1, "z", true)});
    w.Instruction(kSm2Max, {Temp(2, "w"), TempIn(2, "x"), TempIn(2, "z")});
    w.Instruction(kSm2Mov, {Temp(5, "xyzw"), Constant(4, "xyxx")});
    w.Instruction(kSm2Mov, {Temp(6, "xyzw"), Constant(5)});
    w.Instruction(kSm2Mov, {Temp(7, "xyzw"), Constant(6)});
    w.Instruction(kSm2Cmp, {Temp(3, "xyz"), TempIn(2, "x"), TempIn(5, "xyzw"), TempIn(6, "xyzw")});
    w.Instruction(kSm2Cmp, {Temp(4, "xyz"), TempIn(2, "w"), TempIn(7, "xyzw"), TempIn(5, "xyzw")});
    // h = texel size by the filter parameter; the four texels at d +- h (u + v) and d +- h (u - v).
    w.Instruction(kSm2Mov, {Temp(5, "xyzw"), Constant(1)});
    w.Instruction(kSm2Mul, {Temp(5, "x"), TempIn(5, "x"), Constant(3, "x")});
    w.Instruction(kSm2Add, {Temp(6, "xyz"), TempIn(3, "xyzw"), TempIn(4, "xyzw")});
    w.Instruction(kSm2Add, {Temp(7, "xyz"), TempIn(3, "xyzw"), Sm2Source(kSm2Temp, 4, "xyzw", true)});
    const struct {
      uint32_t axes;
      bool negate;
    } corners[4] = {{6, false}, {7, false}, {7, true}, {6, true}};
    for (uint32_t k = 0; k < 4; ++k) {
      w.Instruction(kSm2Mad, {Temp(8, "xyz"), Sm2Source(kSm2Temp, corners[k].axes, "xyzw", corners[k].negate),
                              TempIn(5, "x"), direction});
      w.Instruction(kSm2Texldl, {Temp(k == 0 ? 0 : 9, "xyzw"), TempIn(8, "xyzw"), Sm2Source(kSm2Sampler, 0, "xyzw")});
      if (k > 0) w.Instruction(kSm2Add, {Temp(0, "xyzw"), TempIn(0, "xyzw"), TempIn(9, "xyzw")});
    }
    w.Instruction(kSm2Mov, {Temp(5, "xyzw"), Constant(2)});
    w.Instruction(kSm2Mul, {Temp(5, "x"), TempIn(5, "x"), Constant(4, "z")});
    w.Instruction(kSm2Mul, {Temp(0, "xyzw"), TempIn(0, "xyzw"), TempIn(5, "x")});
  }
  w.Instruction(kSm2Mov, {Sm2Destination(kSm2PixelColor, 0, "xyzw"), TempIn(0, "xyzw")});
  return w.Finish();
}

// The sample lit shader's extra-light pass: c0 _MainLightPosition (the light's position, w 1, or its
// direction, w 0), c1 _MainLightColor, c2-c5 _LightMatrix's rows, c6 and c7 the literals; s0 the
// texture, s1 the falloff ramp (a spot's cone), s2 a spot's ramp. Each choice by cmp.
std::vector<uint8_t> SampleLitExtraLightPixelProgram() {
  constexpr uint32_t kLiterals = 6, kLastRow = 7;
  Sm2ProgramWriter w(false);
  w.DefineConstant(kLiterals, 0.5f, 0.0f, 1.0f, -1.0f);
  w.DefineConstant(kLastRow, 0.0f, 0.0f, 0.0f, 1.0f);
  w.DeclarePixelInput(kSm2Texture, 0, "xy");
  w.DeclarePixelInput(kSm2Texture, 1, "xyz");
  w.DeclarePixelInput(kSm2Texture, 2, "xyz");
  for (uint32_t s = 0; s < 3; ++s) w.DeclareSampler2D(s);
  const auto normalize = [&w](uint32_t n) {
    w.Instruction(kSm2Dp3, {Temp(n, "w"), TempIn(n, "xyzw"), TempIn(n, "xyzw")});
    w.Instruction(kSm2Rsq, {Temp(n, "w"), TempIn(n, "w")});
    w.Instruction(kSm2Mul, {Temp(n, "xyz"), TempIn(n, "xyzw"), TempIn(n, "w")});
  };
  const auto texld = [&w](uint32_t into, uint32_t at, uint32_t sampler) {
    w.Instruction(kSm2Texld, {Temp(into, "xyzw"), TempIn(at, "xyzw"), Sm2Source(kSm2Sampler, sampler, "xyzw")});
  };
  // r0 the normal, r1 towards a directional light, r2 towards a local one.
  w.Instruction(kSm2Mov, {Temp(0, "xyz"), Sm2Source(kSm2Texture, 1, "xyzz")});
  normalize(0);
  w.Instruction(kSm2Mov, {Temp(1, "xyz"), Constant(0)});
  normalize(1);
  w.Instruction(kSm2Add, {Temp(2, "xyz"), Constant(0), Sm2Source(kSm2Texture, 2, "xyzw", true)});
  normalize(2);
  // l = the light matrix by the world point (r4); the ramps at its squared length (r5.xy).
  w.Instruction(kSm2Mov, {Temp(3, "xyz"), Sm2Source(kSm2Texture, 2, "xyzz")});
  w.Instruction(kSm2Mov, {Temp(3, "w"), Constant(kLiterals, "z")});
  const char* const rows[4] = {"x", "y", "z", "w"};
  for (uint32_t row = 0; row < 4; ++row) w.Instruction(kSm2Dp4, {Temp(4, rows[row]), Constant(2 + row), TempIn(3, "xyzw")});
  w.Instruction(kSm2Dp3, {Temp(5, "x"), TempIn(4, "xyzw"), TempIn(4, "xyzw")});
  w.Instruction(kSm2Mov, {Temp(5, "y"), Constant(kLiterals, "x")});
  texld(6, 5, 1);
  texld(7, 5, 2);
  // The cone at l.xy / l.w + 1/2.
  w.Instruction(kSm2Rcp, {Temp(8, "x"), TempIn(4, "w")});
  w.Instruction(kSm2Mul, {Temp(8, "xy"), TempIn(4, "xyyy"), TempIn(8, "x")});
  w.Instruction(kSm2Add, {Temp(8, "xy"), TempIn(8, "xyyy"), Constant(kLiterals, "x")});
  texld(9, 8, 1);
  // r10.x a point light's attenuation, r10.y a spot's (nothing where l.z is not above 0).
  w.Instruction(kSm2Min, {Temp(10, "x"), TempIn(6, "x"), TempIn(6, "w")});
  w.Instruction(kSm2Min, {Temp(10, "y"), TempIn(7, "x"), TempIn(7, "w")});
  w.Instruction(kSm2Mul, {Temp(10, "y"), TempIn(10, "y"), TempIn(9, "w")});
  w.Instruction(kSm2Cmp, {Temp(10, "z"), Sm2Source(kSm2Temp, 4, "z", true), Constant(kLiterals, "y"),
                          Constant(kLiterals, "z")});
  w.Instruction(kSm2Mul, {Temp(10, "y"), TempIn(10, "y"), TempIn(10, "z")});
  // A spot's matrix has a last row other than (0, 0, 0, 1).
  w.Instruction(kSm2Mov, {Temp(11, "xyzw"), Constant(kLastRow)});
  w.Instruction(kSm2Add, {Temp(8, "xyzw"), Constant(5), Sm2Source(kSm2Temp, 11, "xyzw", true)});
  w.Instruction(kSm2Dp4, {Temp(8, "x"), TempIn(8, "xyzw"), TempIn(8, "xyzw")});
  w.Instruction(kSm2Cmp, {Temp(10, "w"), Sm2Source(kSm2Temp, 8, "x", true), TempIn(10, "x"), TempIn(10, "y")});
  // A local light (position w above one half): towards it, attenuated; else the direction, 1.
  w.Instruction(kSm2Add, {Temp(8, "y"), Sm2Source(kSm2Constant, 0, "w", true), Constant(kLiterals, "x")});
  w.Instruction(kSm2Cmp, {Temp(1, "xyz"), TempIn(8, "y"), TempIn(1, "xyzw"), TempIn(2, "xyzw")});
  w.Instruction(kSm2Cmp, {Temp(10, "w"), TempIn(8, "y"), Constant(kLiterals, "z"), TempIn(10, "w")});
  w.Instruction(kSm2Dp3, {Temp(1, "w"), TempIn(0, "xyzw"), TempIn(1, "xyzw")});
  w.Instruction(kSm2Max, {Temp(1, "w"), TempIn(1, "w"), Constant(kLiterals, "y")});
  w.Instruction(kSm2Mul, {Temp(1, "w"), TempIn(1, "w"), TempIn(10, "w")});
  w.Instruction(kSm2Texld, {Temp(11, "xyzw"), Sm2Source(kSm2Texture, 0, "xyzw"), Sm2Source(kSm2Sampler, 0, "xyzw")});
  w.Instruction(kSm2Mul, {Temp(11, "xyz"), TempIn(11, "xyzw"), Constant(1)});
  w.Instruction(kSm2Mul, {Temp(11, "xyz"), TempIn(11, "xyzw"), TempIn(1, "w")});
  w.Instruction(kSm2Mov, {Temp(11, "w"), Constant(kLiterals, "z")});
  w.Instruction(kSm2Mov, {Sm2Destination(kSm2PixelColor, 0, "xyzw"), TempIn(11, "xyzw")});
  return w.Finish();
}

// A program blob: the token stream as the code; every parameter is a loose one (register w6).
std::vector<uint8_t> Blob(uint32_t type, const std::vector<uint8_t>& tokens, GpuProgramBlobContents contents) {
  contents.type = type;
  contents.code.assign(tokens.begin(), tokens.end());
  if (contents.buffers.empty()) contents.buffers.push_back({"", 0, {}});
  std::vector<uint8_t> out;
  WriteGpuProgramBlob(contents, out);
  return out;
}

GpuProgramBlobContents VertexContents(const std::vector<uint32_t>& channels, bool withWorld) {
  GpuProgramBlobContents contents;
  AddChannelPairs(contents, channels);
  GpuProgramBlobBuffer loose{"", 0, {MatrixParameter(kModelViewProjection, 0)}};
  if (withWorld) loose.parameters.push_back(MatrixParameter(kWorld, kWorldRegister));
  contents.buffers.push_back(loose);
  return contents;
}

}  // namespace

D3D9ProgramPair MakeD3D9Program(EngineProgram program) {
  D3D9ProgramPair pair;
  switch (program) {
    case EngineProgram::kDefault: {
      pair.vertex = VertexProgram({}, nullptr);
      Sm2ProgramWriter pixel(false);
      pixel.Instruction(kSm2Mov, {Sm2Destination(kSm2PixelColor, 0, "xyzw"), Constant(0)});
      pair.pixel = pixel.Finish();
      break;
    }
    case EngineProgram::kSampleSky: {
      pair.vertex = VertexProgram({}, nullptr);
      Sm2ProgramWriter pixel(false);
      pixel.DefineConstant(0, kSampleSkyColor[0], kSampleSkyColor[1], kSampleSkyColor[2], 1.0f);
      pixel.Instruction(kSm2Mov, {Sm2Destination(kSm2PixelColor, 0, "xyzw"), Constant(0)});
      pair.pixel = pixel.Finish();
      break;
    }
    case EngineProgram::kVertexColor: {
      pair.vertex = VertexProgram({kSm2UsageColor}, [](Sm2ProgramWriter& w) {
        w.Instruction(kSm2Mov, {Sm2Destination(kSm2ColorOut, 0, "xyzw"), Sm2Source(kSm2Input, 1, "xyzw")});
      });
      Sm2ProgramWriter pixel(false);
      pixel.DeclarePixelInput(kSm2Input, 0, "xyzw");
      pixel.Instruction(kSm2Mov, {Sm2Destination(kSm2PixelColor, 0, "xyzw"), Sm2Source(kSm2Input, 0, "xyzw")});
      pair.pixel = pixel.Finish();
      break;
    }
    // Direct3D 9's GUI programs are the screen-space ones: they do not cut at the GUI clip rectangle.
    case EngineProgram::kScreenTexture:
    case EngineProgram::kGuiTexture:
      pair.vertex = TexturedColorVertexProgram();
      // The texture times the vertex colour.
      pair.pixel = TexturedColorPixelProgram([](Sm2ProgramWriter& w) {
        w.Instruction(kSm2Mul, {Temp(1, "xyzw"), TempIn(0, "xyzw"), Sm2Source(kSm2Input, 0, "xyzw")});
      });
      break;
    case EngineProgram::kSampleHalo: {
      // fall = clamp(1 - 2 |t0 - 0.5|, 0, 1) (the length as the reciprocal of its reciprocal square
      // root: 0 at the centre); the colour's rgb times its alpha times fall, alpha 0.
      pair.vertex = TexturedColorVertexProgram();
      Sm2ProgramWriter w(false);
      w.DefineConstant(0, -0.5f, -2.0f, 1.0f, 0.0f);
      w.DeclarePixelInput(kSm2Input, 0, "xyzw");
      w.DeclarePixelInput(kSm2Texture, 0, "xy");
      w.Instruction(kSm2Add, {Temp(0, "xy"), Sm2Source(kSm2Texture, 0, "xyyy"), Constant(0, "x")});
      w.Instruction(kSm2Mul, {Temp(1, "x"), TempIn(0, "x"), TempIn(0, "x")});
      w.Instruction(kSm2Mad, {Temp(1, "x"), TempIn(0, "y"), TempIn(0, "y"), TempIn(1, "x")});
      w.Instruction(kSm2Rsq, {Temp(1, "y"), TempIn(1, "x")});
      w.Instruction(kSm2Rcp, {Temp(1, "z"), TempIn(1, "y")});
      w.Instruction(kSm2Mad, {Temp(1, "w"), TempIn(1, "z"), Constant(0, "y"), Constant(0, "z")});
      w.Instruction(kSm2Max, {Temp(1, "w"), TempIn(1, "w"), Constant(0, "w")});
      w.Instruction(kSm2Min, {Temp(1, "w"), TempIn(1, "w"), Constant(0, "z")});
      w.Instruction(kSm2Mul, {Temp(2, "xyz"), Sm2Source(kSm2Input, 0, "xyzw"), Sm2Source(kSm2Input, 0, "w")});
      w.Instruction(kSm2Mul, {Temp(2, "xyz"), TempIn(2, "xyzw"), TempIn(1, "w")});
      w.Instruction(kSm2Mov, {Temp(2, "w"), Constant(0, "w")});
      w.Instruction(kSm2Mov, {Sm2Destination(kSm2PixelColor, 0, "xyzw"), TempIn(2, "xyzw")});
      pair.pixel = w.Finish();
      break;
    }
    case EngineProgram::kFont:
    case EngineProgram::kGuiText:
      pair.vertex = TexturedColorVertexProgram();
      // The vertex colour with its alpha by the atlas's alpha.
      pair.pixel = TexturedColorPixelProgram([](Sm2ProgramWriter& w) {
        w.Instruction(kSm2Mov, {Temp(1, "xyz"), Sm2Source(kSm2Input, 0, "xyzw")});
        w.Instruction(kSm2Mul, {Temp(1, "w"), TempIn(0, "w"), Sm2Source(kSm2Input, 0, "w")});
      });
      break;
    case EngineProgram::kUnlitTexture: {
      // The first texture set at v1 into oT0; the texture's colour as it is.
      pair.vertex = VertexProgram({kSm2UsageTexCoord}, [](Sm2ProgramWriter& w) {
        w.Instruction(kSm2Mov, {Sm2Destination(kSm2TexCoordOut, 0, "xy"), Sm2Source(kSm2Input, 1, "xyyy")});
      });
      Sm2ProgramWriter pixel(false);
      pixel.DeclarePixelInput(kSm2Texture, 0, "xy");
      pixel.DeclareSampler2D(0);
      pixel.Instruction(kSm2Texld, {Temp(0, "xyzw"), Sm2Source(kSm2Texture, 0, "xyzw"), Sm2Source(kSm2Sampler, 0, "xyzw")});
      pixel.Instruction(kSm2Mov, {Sm2Destination(kSm2PixelColor, 0, "xyzw"), TempIn(0, "xyzw")});
      pair.pixel = pixel.Finish();
      break;
    }
    case EngineProgram::kSampleImpostor:
    case EngineProgram::kSampleTreeCard:
      pair.vertex = SampleImpostorVertexProgram();
      pair.pixel = SampleImpostorPixelProgram(program == EngineProgram::kSampleTreeCard);
      break;
    case EngineProgram::kImageInvert:
    case EngineProgram::kTreeBillboardPass: {
      pair.vertex = VertexProgram({kSm2UsageTexCoord}, [](Sm2ProgramWriter& w) {
        w.Instruction(kSm2Mov, {Sm2Destination(kSm2TexCoordOut, 0, "xy"), Sm2Source(kSm2Input, 1, "xyyy")});
      });
      // The invert: (1 - rgb, 1) from c1's literals; the atlas pass: the texel times the tint in c0.
      Sm2ProgramWriter pixel(false);
      const bool invert = program == EngineProgram::kImageInvert;
      if (invert) pixel.DefineConstant(1, 1.0f, -1.0f, 0.0f, 0.0f);
      pixel.DeclarePixelInput(kSm2Texture, 0, "xy");
      pixel.DeclareSampler2D(0);
      pixel.Instruction(kSm2Texld, {Temp(0, "xyzw"), Sm2Source(kSm2Texture, 0, "xyzw"), Sm2Source(kSm2Sampler, 0, "xyzw")});
      if (invert) {
        // One constant read an instruction: the literals go through r1.
        pixel.Instruction(kSm2Mov, {Temp(1, "xyzw"), Constant(1)});
        pixel.Instruction(kSm2Mad, {Temp(0, "xyz"), TempIn(0, "xyzw"), TempIn(1, "y"), TempIn(1, "x")});
        pixel.Instruction(kSm2Mov, {Temp(0, "w"), TempIn(1, "x")});
      } else {
        pixel.Instruction(kSm2Mul, {Temp(0, "xyzw"), TempIn(0, "xyzw"), Constant(0)});
      }
      pixel.Instruction(kSm2Mov, {Sm2Destination(kSm2PixelColor, 0, "xyzw"), TempIn(0, "xyzw")});
      pair.pixel = pixel.Finish();
      break;
    }
    case EngineProgram::kTreeBillboardBatch: {
      // c4 the atlas camera's right axis; c5 the literals. v0 the foot, v1 the colour, v2 the atlas
      // column and edge, v3 the corner offset.
      Sm2ProgramWriter w(true);
      w.DefineConstant(kTreeBatchRegister + 1, 1e-8f, 1.0f, 0.0f, 0.0f);
      w.DeclareVertexInput(kSm2UsagePosition, 0, 0, "xyzw");
      w.DeclareVertexInput(kSm2UsageColor, 0, 1, "xyzw");
      w.DeclareVertexInput(kSm2UsageTexCoord, 0, 2, "xyzw");
      w.DeclareVertexInput(kSm2UsageTexCoord, 1, 3, "xyzw");
      const auto in = [](uint32_t n, const char* swizzle) { return Sm2Source(kSm2Input, n, swizzle); };
      const uint32_t axis = kTreeBatchRegister, literals = kTreeBatchRegister + 1;
      // m = 1 when the axis is not zero; right = axis m + (1, 0, 0)(1 - m).
      w.Instruction(kSm2Dp3, {Temp(1, "x"), Constant(axis), Constant(axis)});
      w.Instruction(kSm2Slt, {Temp(1, "x"), Constant(literals, "x"), TempIn(1, "x")});
      w.Instruction(kSm2Mul, {Temp(2, "xyz"), Constant(axis), TempIn(1, "x")});
      w.Instruction(kSm2Add, {Temp(1, "y"), Constant(literals, "y"), Sm2Source(kSm2Temp, 1, "x", true)});
      w.Instruction(kSm2Add, {Temp(2, "x"), TempIn(2, "x"), TempIn(1, "y")});
      // The corner: the foot plus right by the offset's x, raised by its y, w 1.
      w.Instruction(kSm2Mad, {Temp(3, "xyz"), TempIn(2, "xyzw"), in(3, "x"), in(0, "xyzw")});
      w.Instruction(kSm2Add, {Temp(3, "y"), TempIn(3, "y"), in(3, "y")});
      w.Instruction(kSm2Mov, {Temp(3, "w"), Constant(literals, "y")});
      const char* const rows[4] = {"x", "y", "z", "w"};
      for (uint32_t row = 0; row < 4; ++row) {
        w.Instruction(kSm2Dp4, {Temp(0, rows[row]), TempIn(3, "xyzw"), Constant(row)});
      }
      w.Instruction(kSm2Mad, {Temp(0, "xy"), Constant(kPixelCentre), TempIn(0, "w"), TempIn(0, "xyzw")});
      w.Instruction(kSm2Mov, {Sm2Destination(kSm2Position, 0, "xyzw"), TempIn(0, "xyzw")});
      w.Instruction(kSm2Mov, {Sm2Destination(kSm2ColorOut, 0, "xyzw"), in(1, "xyzw")});
      // The atlas v: 0 at the bottom edge (y below 0), else 1.
      w.Instruction(kSm2Mov, {Temp(4, "x"), in(2, "x")});
      w.Instruction(kSm2Sge, {Temp(4, "y"), in(2, "y"), Constant(literals, "z")});
      w.Instruction(kSm2Mov, {Sm2Destination(kSm2TexCoordOut, 0, "xy"), TempIn(4, "xyyy")});
      pair.vertex = w.Finish();
      // The texel times the colour, killed below half alpha (c0 the literal).
      Sm2ProgramWriter pixel(false);
      pixel.DefineConstant(0, -0.5f, 0.0f, 0.0f, 0.0f);
      pixel.DeclarePixelInput(kSm2Input, 0, "xyzw");
      pixel.DeclarePixelInput(kSm2Texture, 0, "xy");
      pixel.DeclareSampler2D(0);
      pixel.Instruction(kSm2Texld, {Temp(0, "xyzw"), Sm2Source(kSm2Texture, 0, "xyzw"), Sm2Source(kSm2Sampler, 0, "xyzw")});
      pixel.Instruction(kSm2Mul, {Temp(0, "xyzw"), TempIn(0, "xyzw"), Sm2Source(kSm2Input, 0, "xyzw")});
      pixel.Instruction(kSm2Add, {Temp(1, "xyzw"), TempIn(0, "w"), Constant(0, "x")});
      pixel.Instruction(kSm2Texkill, {Temp(1, "xyzw")});
      pixel.Instruction(kSm2Mov, {Sm2Destination(kSm2PixelColor, 0, "xyzw"), TempIn(0, "xyzw")});
      pair.pixel = pixel.Finish();
      break;
    }
    case EngineProgram::kSampleTreeBox: {
      pair.vertex = SampleLitVertexProgram();
      // c0 the fixed light's unit direction, c1 the shade's two terms, 0 and 1.
      Sm2ProgramWriter pixel(false);
      const float* l = kSampleTreeBoxLight;
      const float length = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
      pixel.DefineConstant(0, l[0] / length, l[1] / length, l[2] / length, 0.0f);
      pixel.DefineConstant(1, kSampleTreeBoxShade[1], kSampleTreeBoxShade[0], 0.0f, 1.0f);
      pixel.DeclarePixelInput(kSm2Texture, 0, "xy");
      pixel.DeclarePixelInput(kSm2Texture, 1, "xyz");
      pixel.DeclareSampler2D(0);
      const uint32_t normal = Sm2Source(kSm2Texture, 1, "xyzz");
      pixel.Instruction(kSm2Dp3, {Temp(0, "w"), normal, normal});
      pixel.Instruction(kSm2Rsq, {Temp(0, "w"), TempIn(0, "w")});
      pixel.Instruction(kSm2Mul, {Temp(0, "xyz"), TempIn(0, "w"), normal});
      pixel.Instruction(kSm2Dp3, {Temp(1, "x"), TempIn(0, "xyzw"), Constant(0)});
      pixel.Instruction(kSm2Max, {Temp(1, "x"), TempIn(1, "x"), Constant(1, "z")});
      pixel.Instruction(kSm2Mov, {Temp(3, "xyzw"), Constant(1)});
      pixel.Instruction(kSm2Mad, {Temp(1, "x"), TempIn(1, "x"), TempIn(3, "x"), TempIn(3, "y")});
      pixel.Instruction(kSm2Texld, {Temp(2, "xyzw"), Sm2Source(kSm2Texture, 0, "xyzw"), Sm2Source(kSm2Sampler, 0, "xyzw")});
      pixel.Instruction(kSm2Mul, {Temp(2, "xyz"), TempIn(2, "xyzw"), TempIn(1, "x")});
      pixel.Instruction(kSm2Mov, {Temp(2, "w"), TempIn(3, "w")});
      pixel.Instruction(kSm2Mov, {Sm2Destination(kSm2PixelColor, 0, "xyzw"), TempIn(2, "xyzw")});
      pair.pixel = pixel.Finish();
      break;
    }
    case EngineProgram::kDeferredLight:
    case EngineProgram::kDeferredFinal:
    case EngineProgram::kPrePassLight:
    case EngineProgram::kPrePassLightHdr:
    case EngineProgram::kReflectionsProbe:
    case EngineProgram::kReflectionsComposite:
    case EngineProgram::kStencilMark:
    case EngineProgram::kDepthNormals:
      break;
    // Model 2 cannot name a pixel's own position, so the deferred paths' passes of the lit shader
    // draw with its main-light program here, and the paths' own shaders have no programs.
    case EngineProgram::kSampleLitGBuffer:
    case EngineProgram::kSampleLitPrePassBase:
    case EngineProgram::kSampleLitPrePassFinal:
    case EngineProgram::kSampleLit:
      // The normal through the world matrix's upper 3 x 3 into oT1; the texture set into oT0.
      pair.vertex = SampleLitVertexProgram();
      pair.pixel = SampleLitPixelProgram();
      break;
    case EngineProgram::kTerrainSplat:
    case EngineProgram::kTerrainBaseMap:
    case EngineProgram::kTerrainHeightGrey:
      pair.vertex = WorldPositionVertexProgram();
      pair.pixel = program == EngineProgram::kTerrainSplat     ? TerrainSplatPixelProgram()
                   : program == EngineProgram::kTerrainBaseMap ? TerrainBaseMapPixelProgram()
                                                               : TerrainHeightGreyPixelProgram();
      break;
    case EngineProgram::kTerrainGiInput: pair = TerrainGiInputProgram(); break;
    case EngineProgram::kSampleLitGi:
      pair.vertex = SampleLitGiVertexProgram();
      pair.pixel = SampleLitGiPixelProgram();
      break;
    case EngineProgram::kSampleLitGiInput: pair = SampleLitGiInputProgram(); break;
    case EngineProgram::kSampleLitExtraLight:
      pair.vertex = WorldPositionVertexProgram();
      pair.pixel = SampleLitExtraLightPixelProgram();
      break;
    case EngineProgram::kGiPreview:
      pair = MakeD3D9Program(EngineProgram::kUnlitTexture);
      pair.pixel = GiPreviewPixelProgram();
      break;
    case EngineProgram::kGiChartOverlay:
      pair = MakeD3D9Program(EngineProgram::kDefault);
      pair.vertex = GiChartOverlayVertexProgram();
      break;
    case EngineProgram::kCubeDownsample:
    case EngineProgram::kCubeCopy:
    case EngineProgram::kCubeBlend:
      pair.vertex = CubePassVertexProgram();
      pair.pixel = CubePassPixelProgram(program);
      break;
  }
  return pair;
}

std::vector<uint8_t> MakeD3D9ProgramTable(EngineProgram program, const char* texture) {
  return MakeGpuProgramBlobTable(MakeD3D9ProgramBlobs(program, texture));
}

std::vector<std::vector<uint8_t>> MakeD3D9ProgramBlobs(EngineProgram program, const char* texture) {
  GpuProgramBlobContents vertex;
  GpuProgramBlobContents fragment;
  const GpuProgramBlobBinding mainTexture{texture, kBlobBindingTexture, 0, kTextureDimension2D};
  switch (program) {
    case EngineProgram::kDefault:
      vertex = VertexContents({kPositionChannel}, false);
      fragment.buffers.push_back({"", 0, {VectorParameter("_Color", 0)}});
      break;
    case EngineProgram::kVertexColor:
      vertex = VertexContents({kPositionChannel, kColorChannel}, false);
      break;
    case EngineProgram::kSampleSky:
      vertex = VertexContents({kPositionChannel}, false);
      break;
    case EngineProgram::kScreenTexture:
    case EngineProgram::kFont:
    case EngineProgram::kGuiTexture:
    case EngineProgram::kGuiText:
      vertex = VertexContents({kPositionChannel, kColorChannel, kFirstUVChannel}, false);
      fragment.bindings.push_back(mainTexture);
      break;
    case EngineProgram::kSampleHalo:
      vertex = VertexContents({kPositionChannel, kColorChannel, kFirstUVChannel}, false);
      break;
    case EngineProgram::kUnlitTexture:
      vertex = VertexContents({kPositionChannel, kFirstUVChannel}, false);
      fragment.bindings.push_back(mainTexture);
      break;
    case EngineProgram::kSampleImpostor:
    case EngineProgram::kSampleTreeCard: {
      vertex = VertexContents({kPositionChannel, kFirstUVChannel, kFirstUVChannel + 1}, false);
      const GpuProgramBlobBuffer impostor = content_tools::SampleImpostorValues("", 1);
      for (GpuProgramBlobParameter parameter : impostor.parameters) {
        parameter.words[5] += kImpostorRegister;
        vertex.buffers[0].parameters.push_back(parameter);
      }
      break;
    }
    case EngineProgram::kImageInvert:
      vertex = VertexContents({kPositionChannel, kFirstUVChannel}, false);
      fragment.bindings.push_back(mainTexture);
      break;
    case EngineProgram::kTreeBillboardPass:
      vertex = VertexContents({kPositionChannel, kFirstUVChannel}, false);
      fragment.buffers.push_back({"", 0, {VectorParameter("_TreeBillboardTint", 0)}});
      fragment.bindings.push_back(mainTexture);
      break;
    case EngineProgram::kTreeBillboardBatch:
      vertex = VertexContents({kPositionChannel, kColorChannel, kFirstUVChannel, kFirstUVChannel + 1}, false);
      vertex.buffers[0].parameters.push_back(VectorParameter("_TreeAtlasAxis0", kTreeBatchRegister));
      fragment.bindings.push_back(mainTexture);
      break;
    case EngineProgram::kSampleTreeBox:
      vertex = VertexContents({kPositionChannel, kNormalChannel, kFirstUVChannel}, true);
      fragment.bindings.push_back(mainTexture);
      break;
    case EngineProgram::kDeferredLight:
    case EngineProgram::kDeferredFinal:
    case EngineProgram::kPrePassLight:
    case EngineProgram::kPrePassLightHdr:
    case EngineProgram::kReflectionsProbe:
    case EngineProgram::kReflectionsComposite:
    case EngineProgram::kStencilMark:
    case EngineProgram::kDepthNormals:
      break;
    case EngineProgram::kSampleLitGBuffer:
    case EngineProgram::kSampleLitPrePassBase:
    case EngineProgram::kSampleLitPrePassFinal:
    case EngineProgram::kSampleLit: {
      vertex = VertexContents({kPositionChannel, kNormalChannel, kFirstUVChannel}, true);
      fragment.buffers.push_back(content_tools::SampleLitLightValues("", 0, 1));
      fragment.bindings.push_back(mainTexture);
      break;
    }
    case EngineProgram::kTerrainSplat:
    case EngineProgram::kTerrainBaseMap:
    case EngineProgram::kTerrainHeightGrey: {
      vertex = VertexContents({kPositionChannel, kNormalChannel, kFirstUVChannel}, true);
      std::vector<std::string> textures;
      if (program == EngineProgram::kTerrainHeightGrey) {
        fragment.buffers.push_back({"", 0, {content_tools::FloatParameter("_TerrainHeightRange", 0)}});
        break;
      }
      GpuProgramBlobBuffer values = content_tools::SampleLitLightValues("", 0, 1);
      values.parameters.push_back(VectorParameter("_ViewPosition", 9));
      if (program == EngineProgram::kTerrainBaseMap) {
        textures = {"_TerrainBaseMap", "_TerrainSurfaceGrey"};
      } else {
        textures.push_back("_TerrainControl");
        for (uint32_t k = 0; k < 4; ++k) {
          const std::string index = std::to_string(k);
          values.parameters.push_back(VectorParameter(("_TerrainSplat" + index + "_ScaleOffset").c_str(),
                                                      kTerrainScaleOffsets + k));
          values.parameters.push_back(VectorParameter(("_TerrainLayerColor" + index).c_str(), kTerrainLayerColors + k));
          values.parameters.push_back(
              content_tools::FloatParameter(("_TerrainLayerW" + index).c_str(), kTerrainLayerWs + k));
          values.parameters.push_back(
              content_tools::FloatParameter(("_TerrainLayerScalar" + index).c_str(), kTerrainLayerScalars + k));
          textures.push_back("_TerrainSplat" + index);
        }
        for (uint32_t k = 0; k < 4; ++k) textures.push_back("_TerrainNormal" + std::to_string(k));
      }
      fragment.buffers.push_back(values);
      for (uint32_t k = 0; k < textures.size(); ++k) {
        fragment.bindings.push_back({textures[k], kBlobBindingTexture, k, kTextureDimension2D});
      }
      break;
    }
    case EngineProgram::kSampleLitGi:
      vertex = VertexContents({kPositionChannel, kNormalChannel, kFirstUVChannel, kFirstUVChannel + 1}, true);
      vertex.buffers[0].parameters.push_back(VectorParameter("_DynamicLightmapScaleOffset", 8));
      fragment.buffers.push_back(content_tools::SampleLitLightValues("", 0, 1));
      fragment.bindings.push_back(mainTexture);
      fragment.bindings.push_back({"_DynamicLightmap", kBlobBindingTexture, 1, kTextureDimension2D});
      break;
    case EngineProgram::kSampleLitExtraLight:
      vertex = VertexContents({kPositionChannel, kNormalChannel, kFirstUVChannel}, true);
      fragment.buffers.push_back({"",
                                  0,
                                  {VectorParameter("_MainLightPosition", 0), VectorParameter("_MainLightColor", 1),
                                   MatrixParameter("_LightMatrix", 2)}});
      fragment.bindings.push_back(mainTexture);
      fragment.bindings.push_back({"_LightTexture", kBlobBindingTexture, 1, kTextureDimension2D});
      fragment.bindings.push_back({"_LightTextureB", kBlobBindingTexture, 2, kTextureDimension2D});
      break;
    case EngineProgram::kSampleLitGiInput:
      vertex = VertexContents({kPositionChannel, kFirstUVChannel, kFirstUVChannel + 1}, false);
      vertex.buffers[0].parameters.push_back(VectorParameter("_DynamicLightmapScaleOffset", 4));
      fragment.buffers.push_back(
          {"", 0, {VectorParameter("_EmissionColor", 0), VectorParameter("_GiInputPassRequest", 1)}});
      fragment.bindings.push_back(mainTexture);
      break;
    case EngineProgram::kGiPreview:
      vertex = VertexContents({kPositionChannel, kFirstUVChannel}, false);
      fragment.buffers.push_back({"",
                                  0,
                                  {content_tools::FloatParameter("_GiPreviewDecode", 0),
                                   VectorParameter("_GiPreviewRange", 1),
                                   content_tools::FloatParameter("_GiPreviewGamma", 2)}});
      fragment.bindings.push_back(mainTexture);
      break;
    case EngineProgram::kGiChartOverlay:
      vertex = VertexContents({kPositionChannel, kFirstUVChannel + 1}, false);
      vertex.buffers[0].parameters.push_back(VectorParameter("_DynamicLightmapScaleOffset", 4));
      fragment.buffers.push_back({"", 0, {VectorParameter("_Color", 0)}});
      break;
    case EngineProgram::kCubeDownsample:
    case EngineProgram::kCubeCopy:
    case EngineProgram::kCubeBlend: {
      vertex = VertexContents({kPositionChannel, kFirstUVChannel}, false);
      const uint32_t cube = content_tools::kTextureDimensionCube;
      if (program == EngineProgram::kCubeBlend) {
        fragment.buffers.push_back({"",
                                    0,
                                    {content_tools::FloatParameter("_CubeBlendFactor", 0),
                                     content_tools::FloatParameter("_CubeSourceLevel", 1)}});
        fragment.bindings.push_back({"_CubeBlendFirst", kBlobBindingTexture, 0, cube});
        fragment.bindings.push_back({"_CubeBlendSecond", kBlobBindingTexture, 1, cube});
        break;
      }
      GpuProgramBlobBuffer values{"", 0, {content_tools::FloatParameter("_CubeSourceLevel", 0)}};
      if (program == EngineProgram::kCubeDownsample) {
        values.parameters.push_back(content_tools::FloatParameter("_CubeTexelSize", 1));
        values.parameters.push_back(content_tools::FloatParameter("_CubeFilterWeight", 2));
        values.parameters.push_back(content_tools::FloatParameter("_CubeFilterParameter", 3));
      }
      fragment.buffers.push_back(values);
      fragment.bindings.push_back({"_CubeSource", kBlobBindingTexture, 0, cube});
      break;
    }
    case EngineProgram::kTerrainGiInput:
      vertex = VertexContents({kPositionChannel, kFirstUVChannel}, false);
      vertex.buffers[0].parameters.push_back(VectorParameter("_TerrainBaseMap_ScaleOffset", 4));
      fragment.buffers.push_back({"", 0, {VectorParameter("_GiInputPassRequest", 0)}});
      fragment.bindings.push_back({"_TerrainBaseMap", kBlobBindingTexture, 0, kTextureDimension2D});
      break;
  }
  const D3D9ProgramPair pair = MakeD3D9Program(program);
  // The cube-map passes are of model 3 (types of their own); every other program of model 2.
  const bool model3 = program == EngineProgram::kCubeDownsample || program == EngineProgram::kCubeCopy ||
                      program == EngineProgram::kCubeBlend;
  return {Blob(model3 ? kD3D9ProgramTypeVertex3 : kD3D9ProgramTypeVertex2, pair.vertex, vertex),
          Blob(model3 ? kD3D9ProgramTypeFragment3 : kD3D9ProgramTypeFragment2, pair.pixel, fragment)};
}

D3D9ProgramPair MakeDetailD3D9Program(int32_t kind) { return {DetailVertexProgram(kind), DetailPixelProgram(kind)}; }

std::vector<uint8_t> MakeDetailD3D9ProgramTable(int32_t kind) {
  std::vector<uint32_t> channels = {kPositionChannel, kNormalChannel, kColorChannel, kFirstUVChannel};
  if (kind == kDetailKindBillboard) channels.push_back(content_tools::kTangentChannel);
  GpuProgramBlobContents vertex = VertexContents(channels, true);
  const char* const values[4] = {"_DetailCamera", "_DetailWind", "_DetailRight", "_DetailUp"};
  for (uint32_t k = 0; k < 4; ++k) vertex.buffers[0].parameters.push_back(VectorParameter(values[k], kDetailValues + k));
  GpuProgramBlobContents fragment;
  if (!IsDetailFallback(kind)) {
    GpuProgramBlobBuffer light = content_tools::SampleLitLightValues("", 0, 1);
    light.parameters.push_back(VectorParameter("_DetailTint", 9));
    fragment.buffers.push_back(light);
    fragment.bindings.push_back({"_DetailTexture", kBlobBindingTexture, 0, kTextureDimension2D});
  }
  const D3D9ProgramPair pair = MakeDetailD3D9Program(kind);
  return MakeGpuProgramBlobTable({Blob(kD3D9ProgramTypeVertex2, pair.vertex, vertex),
                                  Blob(kD3D9ProgramTypeFragment2, pair.pixel, fragment)});
}
