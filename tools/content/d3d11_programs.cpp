#include "tools/content/d3d11_programs.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "graphics/device/programs/gpu_programs.h"
#include "render/pipeline/shaders/gpu_program_blob.h"
#include "tools/content/program_blob_parameters.h"
#include "tools/content/sample_impostor_program.h"
#include "platform/d3d11/dxbc_container.h"
#include "platform/d3d11/sm4_program_writer.h"

using namespace content_tools;

namespace {

using Elements = std::vector<Sm4SignatureElement>;
// The ground-cover shapes as the cover renderer numbers them.
constexpr int32_t kDetailKindBillboard = 0;
constexpr int32_t kDetailKindGrass = 2;
const Sm4SignatureElement kPositionIn{"POSITION", 0, 0, 0, 0x7, 0x7};
const Sm4SignatureElement kPositionOut{"SV_POSITION", 0, kSm4SystemPosition, 0, 0xF, 0};
const Sm4SignatureElement kTargetOut{"SV_TARGET", 0, 0, 0, 0xF, 0};

// o0 = the matrix in cb0[0..3] (columns) times (v0.xyz, 1).
void WritePositionTransform(Sm4ProgramWriter& writer) {
  const Sm4Operand r0 = Sm4Destination(kSm4Temp, 0, "xyzw");
  const Sm4Operand r0Read = Sm4Source(kSm4Temp, 0, "xyzw");
  writer.Instruction(kSm4Mul, {r0, Sm4Source(kSm4Input, 0, "yyyy"), Sm4ConstantSource(0, 1, "xyzw")});
  writer.Instruction(kSm4Mad, {r0, Sm4ConstantSource(0, 0, "xyzw"), Sm4Source(kSm4Input, 0, "xxxx"), r0Read});
  writer.Instruction(kSm4Mad, {r0, Sm4ConstantSource(0, 2, "xyzw"), Sm4Source(kSm4Input, 0, "zzzz"), r0Read});
  writer.Instruction(kSm4Add, {Sm4Destination(kSm4Output, 0, "xyzw"), r0Read, Sm4ConstantSource(0, 3, "xyzw")});
}

// A vertex program that transforms the position and copies the extra inputs (v1...) to o1...;
// with valueVectors, it reads a buffer of that many vectors in slot 1 too.
std::vector<uint8_t> PassingVertexProgram(const Elements& inputs, const Elements& outputs, uint32_t drawVectors,
                                          void (*body)(Sm4ProgramWriter&), uint32_t valueVectors = 0) {
  Sm4ProgramWriter writer(kSm4VertexProgram);
  writer.DeclareConstantBuffer(0, drawVectors);
  if (valueVectors != 0) writer.DeclareConstantBuffer(1, valueVectors);
  writer.DeclareInput(0, "xyz");
  for (size_t i = 1; i < inputs.size(); ++i) {
    writer.DeclareInput(inputs[i].reg, inputs[i].mask == 0x3 ? "xy" : inputs[i].mask == 0x7 ? "xyz" : "xyzw");
  }
  writer.DeclareOutput(0, "xyzw", kSm4SystemPosition);
  for (size_t i = 1; i < outputs.size(); ++i) {
    writer.DeclareOutput(outputs[i].reg, outputs[i].mask == 0x3 ? "xy" : outputs[i].mask == 0x7 ? "xyz" : "xyzw");
  }
  writer.DeclareTemps(1);
  WritePositionTransform(writer);
  if (body != nullptr) body(writer);
  writer.Instruction(kSm4Ret, {});
  return MakeSm4Container(inputs, outputs, writer.Finish());
}

// A program blob: the six-byte header Direct3D 12 reads for its root signature (version 1, then the
// counts of shader-resource views, constant buffers, unordered-access views and samplers the
// program declares, and no flags; Direct3D 11 skips it), then the container.
std::vector<uint8_t> Blob(uint32_t type, const std::vector<uint8_t>& container, GpuProgramBlobContents contents) {
  contents.type = type;
  uint32_t views = 0, constantBuffers = 0;
  for (GpuProgramBlobBinding& binding : contents.bindings) {
    if (binding.kind == kBlobBindingTexture) {
      views = std::max(views, binding.index + 1);
      // Each texture is sampled through the sampler of its own register, so its binding names that
      // sampler (the extra word's bits above the dimension): the device then gives every register
      // its own texture's filter and wrap, not the last bound texture's.
      if (binding.extra < 0x100u) binding.extra |= binding.index << 8;
    }
    if (binding.kind == kBlobBindingConstantBuffer) constantBuffers = std::max(constantBuffers, binding.index + 1);
  }
  const char header[6] = {1, static_cast<char>(views), static_cast<char>(constantBuffers), 0, static_cast<char>(views), 0};
  contents.code.assign(header, sizeof header);
  contents.code.append(container.begin(), container.end());
  if (contents.buffers.empty() || !contents.buffers[0].name.empty()) contents.buffers.insert(contents.buffers.begin(), {"", 0, {}});
  std::vector<uint8_t> out;
  WriteGpuProgramBlob(contents, out);
  return out;
}

GpuProgramBlobContents VertexContents(const std::vector<uint32_t>& channels, bool withWorld) {
  GpuProgramBlobContents contents;
  AddChannelPairs(contents, channels);
  GpuProgramBlobBuffer draw{"DrawValues", withWorld ? 128u : 64u, {MatrixParameter(kModelViewProjection, 0)}};
  if (withWorld) draw.parameters.push_back(MatrixParameter(kWorld, 64));
  contents.buffers.push_back(draw);
  contents.bindings.push_back({"DrawValues", kBlobBindingConstantBuffer, 0, 0});
  return contents;
}

// Position, colour and the first texture set in; the colour and the set passed on.
D3D11ProgramPair TexturedColorVertexProgram() {
  D3D11ProgramPair pair;
  const Elements inputs = {kPositionIn, {"COLOR", 0, 0, 1, 0xF, 0xF}, {"TEXCOORD", 0, 0, 2, 0x3, 0x3}};
  const Elements outputs = {kPositionOut, {"COLOR", 0, 0, 1, 0xF, 0}, {"TEXCOORD", 0, 0, 2, 0x3, 0}};
  pair.vertex = PassingVertexProgram(inputs, outputs, 4, [](Sm4ProgramWriter& w) {
    w.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 1, "xyzw"), Sm4Source(kSm4Input, 1, "xyzw")});
    w.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 2, "xy"), Sm4Source(kSm4Input, 2, "xyxx")});
  });
  return pair;
}

// The pixel program of a textured colour: r0 = the texture at v2, then body writes o0.
std::vector<uint8_t> TexturedColorPixelProgram(void (*body)(Sm4ProgramWriter&)) {
  Sm4ProgramWriter w(kSm4PixelProgram);
  w.DeclareSampler(0);
  w.DeclareResource(0, kSm4ResourceTexture2D);
  w.DeclarePixelInput(1, "xyzw");
  w.DeclarePixelInput(2, "xy");
  w.DeclareOutput(0, "xyzw");
  w.DeclareTemps(1);
  w.Instruction(kSm4Sample, {Sm4Destination(kSm4Temp, 0, "xyzw"), Sm4Source(kSm4Input, 2, "xyxx"),
                             Sm4Source(kSm4Resource, 0, "xyzw"), Sm4Source(kSm4Sampler, 0, "")});
  body(w);
  w.Instruction(kSm4Ret, {});
  return MakeSm4Container({kPositionOut, {"COLOR", 0, 0, 1, 0xF, 0xF}, {"TEXCOORD", 0, 0, 2, 0x3, 0x3}}, {kTargetOut},
                          w.Finish());
}

// r0.xyz = the normal read by normal (its xyz) normalized, and r2.xyz = the ambient light on it from
// the seven harmonics vectors Ar Ag Ab Br Bg Bb C in cb0[2..8]. Uses r0 and r2 to r4; the normal is
// read from a register past them.
void WriteAmbient(Sm4ProgramWriter& w, const Sm4Operand& normal) {
  auto r = [](uint32_t index, const char* mask) { return Sm4Destination(kSm4Temp, index, mask); };
  auto t = [](uint32_t index, const char* swizzle) { return Sm4Source(kSm4Temp, index, swizzle); };
  auto cb = [](uint32_t element, const char* swizzle) { return Sm4ConstantSource(0, element, swizzle); };
  // n = normalize(the normal), with w 1 for the linear harmonics.
  w.Instruction(kSm4Dp3, {r(0, "w"), normal, normal});
  w.Instruction(kSm4Rsq, {r(0, "w"), t(0, "wwww")});
  w.Instruction(kSm4Mul, {r(0, "xyz"), t(0, "wwww"), normal});
  w.Instruction(kSm4Mov, {r(0, "w"), Sm4Literal(1.0f)});
  // Linear, quadratic and the last term by n.x^2 - n.y^2.
  w.Instruction(kSm4Dp4, {r(2, "x"), cb(2, "xyzw"), t(0, "xyzw")});
  w.Instruction(kSm4Dp4, {r(2, "y"), cb(3, "xyzw"), t(0, "xyzw")});
  w.Instruction(kSm4Dp4, {r(2, "z"), cb(4, "xyzw"), t(0, "xyzw")});
  w.Instruction(kSm4Mul, {r(3, "xyzw"), t(0, "xyzz"), t(0, "yzzx")});
  w.Instruction(kSm4Dp4, {r(4, "x"), cb(5, "xyzw"), t(3, "xyzw")});
  w.Instruction(kSm4Dp4, {r(4, "y"), cb(6, "xyzw"), t(3, "xyzw")});
  w.Instruction(kSm4Dp4, {r(4, "z"), cb(7, "xyzw"), t(3, "xyzw")});
  w.Instruction(kSm4Add, {r(2, "xyz"), t(2, "xyzx"), t(4, "xyzx")});
  w.Instruction(kSm4Mul, {r(4, "xy"), t(0, "xyxx"), t(0, "xyxx")});
  w.Instruction(kSm4Mul, {r(4, "y"), t(4, "yyyy"), Sm4Literal(-1.0f)});
  w.Instruction(kSm4Add, {r(4, "x"), t(4, "xxxx"), t(4, "yyyy")});
  w.Instruction(kSm4Mad, {r(2, "xyz"), cb(8, "xyzx"), t(4, "xxxx"), t(2, "xyzx")});
}

// r2.xyz = the light reaching a surface of the normal read by normal (its xyz; normalized here
// into r0.xyz): the ambient harmonics (WriteAmbient) and the main light's Lambert term, from cb0:
// the main light's position (towards the light for w 0) and colour, then the harmonics. Uses r0 to
// r4; the normal is read from a register past them.
void WriteAmbientAndMainLight(Sm4ProgramWriter& w, const Sm4Operand& normal) {
  auto r = [](uint32_t index, const char* mask) { return Sm4Destination(kSm4Temp, index, mask); };
  auto t = [](uint32_t index, const char* swizzle) { return Sm4Source(kSm4Temp, index, swizzle); };
  auto cb = [](uint32_t element, const char* swizzle) { return Sm4ConstantSource(0, element, swizzle); };
  WriteAmbient(w, normal);
  // Lambert term with the normalized light direction.
  w.Instruction(kSm4Dp3, {r(1, "w"), cb(0, "xyzx"), cb(0, "xyzx")});
  w.Instruction(kSm4Rsq, {r(1, "w"), t(1, "wwww")});
  w.Instruction(kSm4Mul, {r(1, "xyz"), t(1, "wwww"), cb(0, "xyzx")});
  w.Instruction(kSm4Dp3, {r(1, "x"), t(0, "xyzx"), t(1, "xyzx")});
  w.Instruction(kSm4Max, {r(1, "x"), t(1, "xxxx"), Sm4Literal(0.0f)});
  // Plus the main light's colour by the Lambert term.
  w.Instruction(kSm4Mad, {r(2, "xyz"), cb(1, "xyzx"), t(1, "xxxx"), t(2, "xyzx")});
}

}  // namespace

D3D11ProgramPair MakeScreenTextureD3D11Program() {
  D3D11ProgramPair pair = TexturedColorVertexProgram();
  // The texture times the vertex colour.
  pair.pixel = TexturedColorPixelProgram([](Sm4ProgramWriter& w) {
    w.Instruction(kSm4Mul, {Sm4Destination(kSm4Output, 0, "xyzw"), Sm4Source(kSm4Temp, 0, "xyzw"),
                            Sm4Source(kSm4Input, 1, "xyzw")});
  });
  return pair;
}

D3D11ProgramPair MakeFontD3D11Program() {
  D3D11ProgramPair pair = TexturedColorVertexProgram();
  // The vertex colour with its alpha by the atlas's alpha.
  pair.pixel = TexturedColorPixelProgram([](Sm4ProgramWriter& w) {
    w.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 0, "xyz"), Sm4Source(kSm4Input, 1, "xyzx")});
    w.Instruction(kSm4Mul, {Sm4Destination(kSm4Output, 0, "w"), Sm4Source(kSm4Temp, 0, "wwww"),
                            Sm4Source(kSm4Input, 1, "wwww")});
  });
  return pair;
}

D3D11ProgramPair MakeGuiD3D11Program(bool text) {
  D3D11ProgramPair pair;
  const Sm4SignatureElement colorIn{"COLOR", 0, 0, 1, 0xF, 0xF};
  const Sm4SignatureElement texCoordIn{"TEXCOORD", 0, 0, 2, 0x3, 0x3};
  const Sm4SignatureElement clipCoordIn{"TEXCOORD", 1, 0, 3, 0x3, 0x3};
  // cb0: the model-view-projection (0..3), the model-view (4..7) and the GUI clip matrix (8..11),
  // all as columns.
  Sm4ProgramWriter w(kSm4VertexProgram);
  w.DeclareConstantBuffer(0, 12);
  w.DeclareInput(0, "xyz");
  w.DeclareInput(1, "xyzw");
  w.DeclareInput(2, "xy");
  w.DeclareOutput(0, "xyzw", kSm4SystemPosition);
  w.DeclareOutput(1, "xyzw");
  w.DeclareOutput(2, "xy");
  w.DeclareOutput(3, "xy");
  w.DeclareTemps(2);
  WritePositionTransform(w);
  w.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 1, "xyzw"), Sm4Source(kSm4Input, 1, "xyzw")});
  w.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 2, "xy"), Sm4Source(kSm4Input, 2, "xyxx")});
  const auto r = [](uint32_t index, const char* mask) { return Sm4Destination(kSm4Temp, index, mask); };
  const auto t = [](uint32_t index, const char* swizzle) { return Sm4Source(kSm4Temp, index, swizzle); };
  const auto cb = [](uint32_t element, const char* swizzle) { return Sm4ConstantSource(0, element, swizzle); };
  // r0 = the model-view times (v0.xyz, 1); o3.xy = the clip matrix times r0: the position in the
  // clip rectangle's unit square.
  w.Instruction(kSm4Mul, {r(0, "xyzw"), Sm4Source(kSm4Input, 0, "yyyy"), cb(5, "xyzw")});
  w.Instruction(kSm4Mad, {r(0, "xyzw"), cb(4, "xyzw"), Sm4Source(kSm4Input, 0, "xxxx"), t(0, "xyzw")});
  w.Instruction(kSm4Mad, {r(0, "xyzw"), cb(6, "xyzw"), Sm4Source(kSm4Input, 0, "zzzz"), t(0, "xyzw")});
  w.Instruction(kSm4Add, {r(0, "xyzw"), t(0, "xyzw"), cb(7, "xyzw")});
  w.Instruction(kSm4Mul, {r(1, "xy"), t(0, "yyyy"), cb(9, "xyxx")});
  w.Instruction(kSm4Mad, {r(1, "xy"), cb(8, "xyxx"), t(0, "xxxx"), t(1, "xyxx")});
  w.Instruction(kSm4Mad, {r(1, "xy"), cb(10, "xyxx"), t(0, "zzzz"), t(1, "xyxx")});
  w.Instruction(kSm4Mad, {Sm4Destination(kSm4Output, 3, "xy"), cb(11, "xyxx"), t(0, "wwww"), t(1, "xyxx")});
  w.Instruction(kSm4Ret, {});
  const Sm4SignatureElement colorOut{"COLOR", 0, 0, 1, 0xF, 0};
  const Sm4SignatureElement texCoordOut{"TEXCOORD", 0, 0, 2, 0x3, 0};
  const Sm4SignatureElement clipCoordOut{"TEXCOORD", 1, 0, 3, 0x3, 0};
  pair.vertex = MakeSm4Container({kPositionIn, colorIn, texCoordIn}, {kPositionOut, colorOut, texCoordOut, clipCoordOut},
                                 w.Finish());

  // t0 the texture at v2, t1 the clip texture at v3 spread over its inner texels (the unit square
  // over 14 of its 16), each through the sampler of its register.
  Sm4ProgramWriter p(kSm4PixelProgram);
  p.DeclareSampler(0);
  p.DeclareSampler(1);
  p.DeclareResource(0, kSm4ResourceTexture2D);
  p.DeclareResource(1, kSm4ResourceTexture2D);
  p.DeclarePixelInput(1, "xyzw");
  p.DeclarePixelInput(2, "xy");
  p.DeclarePixelInput(3, "xy");
  p.DeclareOutput(0, "xyzw");
  p.DeclareTemps(2);
  p.Instruction(kSm4Sample, {r(0, "xyzw"), Sm4Source(kSm4Input, 2, "xyxx"), Sm4Source(kSm4Resource, 0, "xyzw"),
                             Sm4Source(kSm4Sampler, 0, "")});
  p.Instruction(kSm4Mad, {r(1, "xy"), Sm4Source(kSm4Input, 3, "xyxx"), Sm4Literal(14.0f / 16.0f), Sm4Literal(1.0f / 16.0f)});
  p.Instruction(kSm4Sample, {r(1, "xyzw"), t(1, "xyxx"), Sm4Source(kSm4Resource, 1, "xyzw"), Sm4Source(kSm4Sampler, 1, "")});
  if (text) {
    // The vertex colour, its alpha by the atlas's alpha.
    p.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 0, "xyz"), Sm4Source(kSm4Input, 1, "xyzx")});
    p.Instruction(kSm4Mul, {r(0, "w"), t(0, "wwww"), Sm4Source(kSm4Input, 1, "wwww")});
  } else {
    // The texture times the vertex colour.
    p.Instruction(kSm4Mul, {r(0, "xyzw"), t(0, "xyzw"), Sm4Source(kSm4Input, 1, "xyzw")});
    p.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 0, "xyz"), t(0, "xyzx")});
  }
  p.Instruction(kSm4Mul, {Sm4Destination(kSm4Output, 0, "w"), t(0, "wwww"), t(1, "wwww")});
  p.Instruction(kSm4Ret, {});
  pair.pixel = MakeSm4Container({kPositionOut, colorIn, texCoordIn, clipCoordIn}, {kTargetOut}, p.Finish());
  return pair;
}

// Position and the first texture set in; the texture as it is out.
D3D11ProgramPair MakeUnlitTextureD3D11Program() {
  D3D11ProgramPair pair;
  const Sm4SignatureElement texCoordIn{"TEXCOORD", 0, 0, 1, 0x3, 0x3};
  const Sm4SignatureElement texCoordOut{"TEXCOORD", 0, 0, 1, 0x3, 0};
  pair.vertex = PassingVertexProgram({kPositionIn, texCoordIn}, {kPositionOut, texCoordOut}, 4, [](Sm4ProgramWriter& w) {
    w.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 1, "xy"), Sm4Source(kSm4Input, 1, "xyxx")});
  });
  Sm4ProgramWriter pixel(kSm4PixelProgram);
  pixel.DeclareSampler(0);
  pixel.DeclareResource(0, kSm4ResourceTexture2D);
  pixel.DeclarePixelInput(1, "xy");
  pixel.DeclareOutput(0, "xyzw");
  pixel.Instruction(kSm4Sample, {Sm4Destination(kSm4Output, 0, "xyzw"), Sm4Source(kSm4Input, 1, "xyxx"),
                                 Sm4Source(kSm4Resource, 0, "xyzw"), Sm4Source(kSm4Sampler, 0, "")});
  pixel.Instruction(kSm4Ret, {});
  pair.pixel = MakeSm4Container({kPositionOut, {"TEXCOORD", 0, 0, 1, 0x3, 0x3}}, {kTargetOut}, pixel.Finish());
  return pair;
}

D3D11ProgramPair MakeEngineDefaultD3D11Program() {
  D3D11ProgramPair pair;
  pair.vertex = PassingVertexProgram({kPositionIn}, {kPositionOut}, 4, nullptr);
  Sm4ProgramWriter pixel(kSm4PixelProgram);
  pixel.DeclareConstantBuffer(0, 1);
  pixel.DeclareOutput(0, "xyzw");
  pixel.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 0, "xyzw"), Sm4ConstantSource(0, 0, "xyzw")});
  pixel.Instruction(kSm4Ret, {});
  pair.pixel = MakeSm4Container({kPositionOut}, {kTargetOut}, pixel.Finish());
  return pair;
}

D3D11ProgramPair MakeSampleSkyD3D11Program() {
  D3D11ProgramPair pair;
  pair.vertex = PassingVertexProgram({kPositionIn}, {kPositionOut}, 4, nullptr);
  Sm4ProgramWriter pixel(kSm4PixelProgram);
  pixel.DeclareOutput(0, "xyzw");
  const char* const channels[3] = {"x", "y", "z"};
  for (int c = 0; c < 3; ++c) {
    pixel.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 0, channels[c]), Sm4Literal(kSampleSkyColor[c])});
  }
  pixel.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 0, "w"), Sm4Literal(1.0f)});
  pixel.Instruction(kSm4Ret, {});
  pair.pixel = MakeSm4Container({kPositionOut}, {kTargetOut}, pixel.Finish());
  return pair;
}

D3D11ProgramPair MakeSampleHaloD3D11Program() {
  D3D11ProgramPair pair = TexturedColorVertexProgram();
  // fall = clamp(1 - 2 |uv - 0.5|, 0, 1); the colour's rgb times its alpha times fall, alpha 0.
  Sm4ProgramWriter w(kSm4PixelProgram);
  w.DeclarePixelInput(1, "xyzw");
  w.DeclarePixelInput(2, "xy");
  w.DeclareOutput(0, "xyzw");
  w.DeclareTemps(2);
  const Sm4Operand fall = Sm4Destination(kSm4Temp, 0, "x");
  const Sm4Operand fallRead = Sm4Source(kSm4Temp, 0, "xxxx");
  w.Instruction(kSm4Add, {Sm4Destination(kSm4Temp, 0, "xy"), Sm4Source(kSm4Input, 2, "xyxx"), Sm4Literal(-0.5f)});
  w.Instruction(kSm4Dp2, {fall, Sm4Source(kSm4Temp, 0, "xyxx"), Sm4Source(kSm4Temp, 0, "xyxx")});
  w.Instruction(kSm4Sqrt, {fall, fallRead});
  w.Instruction(kSm4Mad, {fall, fallRead, Sm4Literal(-2.0f), Sm4Literal(1.0f)});
  w.Instruction(kSm4Max, {fall, fallRead, Sm4Literal(0.0f)});
  w.Instruction(kSm4Min, {fall, fallRead, Sm4Literal(1.0f)});
  w.Instruction(kSm4Mul, {Sm4Destination(kSm4Temp, 1, "xyz"), Sm4Source(kSm4Input, 1, "xyzx"),
                          Sm4Source(kSm4Input, 1, "wwww")});
  w.Instruction(kSm4Mul, {Sm4Destination(kSm4Output, 0, "xyz"), Sm4Source(kSm4Temp, 1, "xyzx"), fallRead});
  w.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 0, "w"), Sm4Literal(0.0f)});
  w.Instruction(kSm4Ret, {});
  pair.pixel = MakeSm4Container({kPositionOut, {"COLOR", 0, 0, 1, 0xF, 0xF}, {"TEXCOORD", 0, 0, 2, 0x3, 0x3}},
                                {kTargetOut}, w.Finish());
  return pair;
}

D3D11ProgramPair MakeSampleImpostorD3D11Program(bool treeCard) {
  D3D11ProgramPair pair;
  // cb1: _ImpostorRight, _ImpostorCamera, _ImpostorViewCount, _ImpostorSize, then the views.
  const Elements inputs = {kPositionIn, {"TEXCOORD", 0, 0, 1, 0x3, 0x3}, {"TEXCOORD", 1, 0, 2, 0xF, 0x7}};
  const Elements outputs = {kPositionOut, {"TEXCOORD", 0, 0, 1, 0xF, 0}};
  Sm4ProgramWriter w(kSm4VertexProgram);
  w.DeclareConstantBuffer(0, 4);
  w.DeclareConstantBuffer(1, 4 + kSampleImpostorMaxViews);
  w.DeclareInput(0, "xyz");
  w.DeclareInput(1, "xy");
  w.DeclareInput(2, "xyzw");
  w.DeclareOutput(0, "xyzw", kSm4SystemPosition);
  w.DeclareOutput(1, "xyzw");
  w.DeclareTemps(3);
  auto r = [](uint32_t index, const char* mask) { return Sm4Destination(kSm4Temp, index, mask); };
  auto t = [](uint32_t index, const char* swizzle) { return Sm4Source(kSm4Temp, index, swizzle); };
  auto in = [](uint32_t index, const char* swizzle) { return Sm4Source(kSm4Input, index, swizzle); };
  auto cb = [](uint32_t element, const char* swizzle) { return Sm4ConstantSource(1, element, swizzle); };
  // r1 = the position plus the right axis by x * width * width scale, plus the rise on y.
  w.Instruction(kSm4Mul, {r(2, "x"), in(1, "xxxx"), cb(3, "xxxx")});
  w.Instruction(kSm4Mul, {r(2, "x"), t(2, "xxxx"), in(2, "xxxx")});
  w.Instruction(kSm4Mad, {r(1, "xyz"), cb(0, "xyzx"), t(2, "xxxx"), in(0, "xyzx")});
  w.Instruction(kSm4Mad, {r(2, "y"), in(1, "yyyy"), cb(3, "yyyy"), cb(3, "zzzz")});
  w.Instruction(kSm4Mad, {r(1, "y"), t(2, "yyyy"), in(2, "yyyy"), t(1, "yyyy")});
  // o0 = the matrix in cb0[0..3] (columns) times (r1.xyz, 1).
  w.Instruction(kSm4Mul, {r(0, "xyzw"), t(1, "yyyy"), Sm4ConstantSource(0, 1, "xyzw")});
  w.Instruction(kSm4Mad, {r(0, "xyzw"), Sm4ConstantSource(0, 0, "xyzw"), t(1, "xxxx"), t(0, "xyzw")});
  w.Instruction(kSm4Mad, {r(0, "xyzw"), Sm4ConstantSource(0, 2, "xyzw"), t(1, "zzzz"), t(0, "xyzw")});
  w.Instruction(kSm4Add, {Sm4Destination(kSm4Output, 0, "xyzw"), t(0, "xyzw"), Sm4ConstantSource(0, 3, "xyzw")});
  // count = max(floor(count), 1); view = floor((angle + instance angle) * steps + 0.5), taken
  // modulo count as view - count * floor((view + 0.5) / count) (never negative), at most the last
  // view the array holds, then as an integer.
  w.Instruction(kSm4RoundNi, {r(2, "x"), cb(2, "xxxx")});
  w.Instruction(kSm4Max, {r(2, "x"), t(2, "xxxx"), Sm4Literal(1.0f)});
  w.Instruction(kSm4Add, {r(2, "y"), cb(1, "wwww"), in(2, "zzzz")});
  w.Instruction(kSm4Mad, {r(2, "y"), t(2, "yyyy"), cb(2, "yyyy"), Sm4Literal(0.5f)});
  w.Instruction(kSm4RoundNi, {r(2, "y"), t(2, "yyyy")});
  w.Instruction(kSm4Add, {r(2, "z"), t(2, "yyyy"), Sm4Literal(0.5f)});
  w.Instruction(kSm4Div, {r(2, "z"), t(2, "zzzz"), t(2, "xxxx")});
  w.Instruction(kSm4RoundNi, {r(2, "z"), t(2, "zzzz")});
  w.Instruction(kSm4Mul, {r(2, "z"), t(2, "zzzz"), Sm4Literal(-1.0f)});
  w.Instruction(kSm4Mad, {r(2, "y"), t(2, "zzzz"), t(2, "xxxx"), t(2, "yyyy")});
  w.Instruction(kSm4Min, {r(2, "y"), t(2, "yyyy"), Sm4Literal(static_cast<float>(kSampleImpostorMaxViews - 1))});
  w.Instruction(kSm4Ftoi, {r(2, "y"), t(2, "yyyy")});
  w.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 1, "xyzw"), Sm4IndexedConstantSource(1, 4, 2, 'y', "xyzw")});
  w.Instruction(kSm4Ret, {});
  pair.vertex = MakeSm4Container(inputs, outputs, w.Finish());

  Sm4ProgramWriter pixel(kSm4PixelProgram);
  pixel.DeclarePixelInput(1, "xyzw", true);
  pixel.DeclareOutput(0, "xyzw");
  pixel.DeclareTemps(1);
  if (treeCard) {
    // (0.2, 0.5 - 0.2 view.x, 0.15, 1).
    pixel.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 0, "x"), Sm4Literal(0.2f)});
    pixel.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 0, "z"), Sm4Literal(0.15f)});
    pixel.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 0, "w"), Sm4Literal(1.0f)});
    pixel.Instruction(kSm4Mad, {Sm4Destination(kSm4Output, 0, "y"), Sm4Source(kSm4Input, 1, "xxxx"), Sm4Literal(-0.2f),
                                Sm4Literal(0.5f)});
  } else {
    // place = clamp(2 view.xy, 0, 1); (place.x, place.y, 1 - place.x) * 0.8 + 0.1, alpha 1.
    pixel.Instruction(kSm4Mul, {r(0, "xy"), Sm4Source(kSm4Input, 1, "xyxx"), Sm4Literal(2.0f)});
    pixel.Instruction(kSm4Max, {r(0, "xy"), t(0, "xyxx"), Sm4Literal(0.0f)});
    pixel.Instruction(kSm4Min, {r(0, "xy"), t(0, "xyxx"), Sm4Literal(1.0f)});
    pixel.Instruction(kSm4Mad, {r(0, "z"), t(0, "xxxx"), Sm4Literal(-1.0f), Sm4Literal(1.0f)});
    pixel.Instruction(kSm4Mad, {Sm4Destination(kSm4Output, 0, "xyz"), t(0, "xyzx"), Sm4Literal(0.8f), Sm4Literal(0.1f)});
    pixel.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 0, "w"), Sm4Literal(1.0f)});
  }
  pixel.Instruction(kSm4Ret, {});
  pair.pixel = MakeSm4Container({kPositionOut, {"TEXCOORD", 0, 0, 1, 0xF, treeCard ? 0x1u : 0x3u}}, {kTargetOut},
                                pixel.Finish());
  return pair;
}

D3D11ProgramPair MakeVertexColorD3D11Program() {
  D3D11ProgramPair pair;
  const Sm4SignatureElement colorIn{"COLOR", 0, 0, 1, 0xF, 0xF};
  const Sm4SignatureElement colorOut{"COLOR", 0, 0, 1, 0xF, 0};
  pair.vertex = PassingVertexProgram({kPositionIn, colorIn}, {kPositionOut, colorOut}, 4, [](Sm4ProgramWriter& w) {
    w.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 1, "xyzw"), Sm4Source(kSm4Input, 1, "xyzw")});
  });
  Sm4ProgramWriter pixel(kSm4PixelProgram);
  pixel.DeclarePixelInput(1, "xyzw");
  pixel.DeclareOutput(0, "xyzw");
  pixel.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 0, "xyzw"), Sm4Source(kSm4Input, 1, "xyzw")});
  pixel.Instruction(kSm4Ret, {});
  pair.pixel = MakeSm4Container({kPositionOut, Sm4SignatureElement{"COLOR", 0, 0, 1, 0xF, 0xF}}, {kTargetOut},
                                pixel.Finish());
  return pair;
}

namespace {
// o1 = the normal at v1 through the world matrix's upper 3 x 3 (cb0[4..6]); o2 the texture set at v2.
void WriteWorldNormalAndFirstSet(Sm4ProgramWriter& w) {
  const Sm4Operand r0 = Sm4Destination(kSm4Temp, 0, "xyz");
  const Sm4Operand r0Read = Sm4Source(kSm4Temp, 0, "xyzx");
  w.Instruction(kSm4Mul, {r0, Sm4Source(kSm4Input, 1, "yyyy"), Sm4ConstantSource(0, 5, "xyzx")});
  w.Instruction(kSm4Mad, {r0, Sm4ConstantSource(0, 4, "xyzx"), Sm4Source(kSm4Input, 1, "xxxx"), r0Read});
  w.Instruction(kSm4Mad,
                {Sm4Destination(kSm4Output, 1, "xyz"), Sm4ConstantSource(0, 6, "xyzx"), Sm4Source(kSm4Input, 1, "zzzz"), r0Read});
  w.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 2, "xy"), Sm4Source(kSm4Input, 2, "xyxx")});
}
}  // namespace

D3D11ProgramPair MakeSampleLitD3D11Program() {
  D3D11ProgramPair pair;
  const Elements inputs = {kPositionIn, {"NORMAL", 0, 0, 1, 0x7, 0x7}, {"TEXCOORD", 0, 0, 2, 0x3, 0x3}};
  const Elements outputs = {kPositionOut, {"NORMAL", 0, 0, 1, 0x7, 0}, {"TEXCOORD", 0, 0, 2, 0x3, 0}};
  pair.vertex = PassingVertexProgram(inputs, outputs, 8, &WriteWorldNormalAndFirstSet);

  // cb0: main light position (towards the light for w 0) and colour, then the seven harmonics
  // vectors Ar Ag Ab Br Bg Bb C.
  Sm4ProgramWriter w(kSm4PixelProgram);
  w.DeclareConstantBuffer(0, 9);
  w.DeclareSampler(0);
  w.DeclareResource(0, kSm4ResourceTexture2D);
  w.DeclarePixelInput(1, "xyz");
  w.DeclarePixelInput(2, "xy");
  w.DeclareOutput(0, "xyzw");
  w.DeclareTemps(5);
  WriteAmbientAndMainLight(w, Sm4Source(kSm4Input, 1, "xyzx"));
  auto r = [](uint32_t index, const char* mask) { return Sm4Destination(kSm4Temp, index, mask); };
  auto t = [](uint32_t index, const char* swizzle) { return Sm4Source(kSm4Temp, index, swizzle); };
  // The texture's colour lit by it, alpha 1.
  w.Instruction(kSm4Sample, {r(3, "xyzw"), Sm4Source(kSm4Input, 2, "xyxx"), Sm4Source(kSm4Resource, 0, "xyzw"),
                             Sm4Source(kSm4Sampler, 0, "")});
  w.Instruction(kSm4Mul, {Sm4Destination(kSm4Output, 0, "xyz"), t(3, "xyzx"), t(2, "xyzx")});
  w.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 0, "w"), Sm4Literal(1.0f)});
  w.Instruction(kSm4Ret, {});
  pair.pixel = MakeSm4Container({kPositionOut, {"NORMAL", 0, 0, 1, 0x7, 0x7}, {"TEXCOORD", 0, 0, 2, 0x3, 0x3}},
                                {kTargetOut}, w.Finish());
  return pair;
}

namespace {
// The pixel stage of r0 = the texture at v1, then body writing o0 (over constant buffer 0 of
// vectors vectors when it is not 0, with temps temporaries).
std::vector<uint8_t> UnlitTexturedPixelProgram(uint32_t vectors, uint32_t temps, void (*body)(Sm4ProgramWriter&)) {
  Sm4ProgramWriter w(kSm4PixelProgram);
  if (vectors != 0) w.DeclareConstantBuffer(0, vectors);
  w.DeclareSampler(0);
  w.DeclareResource(0, kSm4ResourceTexture2D);
  w.DeclarePixelInput(1, "xy");
  w.DeclareOutput(0, "xyzw");
  w.DeclareTemps(temps);
  w.Instruction(kSm4Sample, {Sm4Destination(kSm4Temp, 0, "xyzw"), Sm4Source(kSm4Input, 1, "xyxx"),
                             Sm4Source(kSm4Resource, 0, "xyzw"), Sm4Source(kSm4Sampler, 0, "")});
  body(w);
  w.Instruction(kSm4Ret, {});
  return MakeSm4Container({kPositionOut, {"TEXCOORD", 0, 0, 1, 0x3, 0x3}}, {kTargetOut}, w.Finish());
}

D3D11ProgramPair UnlitTexturedProgram(uint32_t vectors, void (*body)(Sm4ProgramWriter&)) {
  D3D11ProgramPair pair = MakeUnlitTextureD3D11Program();
  pair.pixel = UnlitTexturedPixelProgram(vectors, 1, body);
  return pair;
}
}  // namespace

D3D11ProgramPair MakeImageInvertD3D11Program() {
  // (1 - rgb, 1).
  return UnlitTexturedProgram(0, [](Sm4ProgramWriter& w) {
    w.Instruction(kSm4Mad, {Sm4Destination(kSm4Output, 0, "xyz"), Sm4Source(kSm4Temp, 0, "xyzx"), Sm4Literal(-1.0f),
                            Sm4Literal(1.0f)});
    w.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 0, "w"), Sm4Literal(1.0f)});
  });
}

D3D11ProgramPair MakeTreeBillboardPassD3D11Program() {
  // The texel times the tint in cb0[0].
  return UnlitTexturedProgram(1, [](Sm4ProgramWriter& w) {
    w.Instruction(kSm4Mul, {Sm4Destination(kSm4Output, 0, "xyzw"), Sm4Source(kSm4Temp, 0, "xyzw"),
                            Sm4ConstantSource(0, 0, "xyzw")});
  });
}

D3D11ProgramPair MakeSampleTreeBoxD3D11Program() {
  // The lit program's vertex stage: the world normal at v1, the texture set at v2.
  D3D11ProgramPair pair = MakeSampleLitD3D11Program();
  Sm4ProgramWriter w(kSm4PixelProgram);
  w.DeclareSampler(0);
  w.DeclareResource(0, kSm4ResourceTexture2D);
  w.DeclarePixelInput(1, "xyz");
  w.DeclarePixelInput(2, "xy");
  w.DeclareOutput(0, "xyzw");
  w.DeclareTemps(2);
  auto r = [](uint32_t index, const char* mask) { return Sm4Destination(kSm4Temp, index, mask); };
  auto t = [](uint32_t index, const char* swizzle) { return Sm4Source(kSm4Temp, index, swizzle); };
  // n = normalize(v1); the Lambert term of the fixed light's unit direction, component by component.
  w.Instruction(kSm4Dp3, {r(0, "w"), Sm4Source(kSm4Input, 1, "xyzx"), Sm4Source(kSm4Input, 1, "xyzx")});
  w.Instruction(kSm4Rsq, {r(0, "w"), t(0, "wwww")});
  w.Instruction(kSm4Mul, {r(0, "xyz"), t(0, "wwww"), Sm4Source(kSm4Input, 1, "xyzx")});
  const float* l = kSampleTreeBoxLight;
  const float length = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
  w.Instruction(kSm4Mul, {r(1, "x"), t(0, "xxxx"), Sm4Literal(l[0] / length)});
  w.Instruction(kSm4Mad, {r(1, "x"), t(0, "yyyy"), Sm4Literal(l[1] / length), t(1, "xxxx")});
  w.Instruction(kSm4Mad, {r(1, "x"), t(0, "zzzz"), Sm4Literal(l[2] / length), t(1, "xxxx")});
  w.Instruction(kSm4Max, {r(1, "x"), t(1, "xxxx"), Sm4Literal(0.0f)});
  w.Instruction(kSm4Mad,
                {r(1, "x"), t(1, "xxxx"), Sm4Literal(kSampleTreeBoxShade[1]), Sm4Literal(kSampleTreeBoxShade[0])});
  w.Instruction(kSm4Sample, {r(0, "xyzw"), Sm4Source(kSm4Input, 2, "xyxx"), Sm4Source(kSm4Resource, 0, "xyzw"),
                             Sm4Source(kSm4Sampler, 0, "")});
  w.Instruction(kSm4Mul, {Sm4Destination(kSm4Output, 0, "xyz"), t(0, "xyzx"), t(1, "xxxx")});
  w.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 0, "w"), Sm4Literal(1.0f)});
  w.Instruction(kSm4Ret, {});
  pair.pixel = MakeSm4Container({kPositionOut, {"NORMAL", 0, 0, 1, 0x7, 0x7}, {"TEXCOORD", 0, 0, 2, 0x3, 0x3}},
                                {kTargetOut}, w.Finish());
  return pair;
}

D3D11ProgramPair MakeTreeBillboardBatchD3D11Program() {
  D3D11ProgramPair pair;
  // v0 the foot, v1 the colour, v2 the atlas column and edge, v3 the corner offset; cb1[0] the
  // atlas camera's right axis.
  const Elements inputs = {kPositionIn, {"COLOR", 0, 0, 1, 0xF, 0xF}, {"TEXCOORD", 0, 0, 2, 0x3, 0x3},
                           {"TEXCOORD", 1, 0, 3, 0x3, 0x3}};
  const Elements outputs = {kPositionOut, {"COLOR", 0, 0, 1, 0xF, 0}, {"TEXCOORD", 0, 0, 2, 0x3, 0}};
  Sm4ProgramWriter w(kSm4VertexProgram);
  w.DeclareConstantBuffer(0, 4);
  w.DeclareConstantBuffer(1, 1);
  w.DeclareInput(0, "xyz");
  w.DeclareInput(1, "xyzw");
  w.DeclareInput(2, "xy");
  w.DeclareInput(3, "xy");
  w.DeclareOutput(0, "xyzw", kSm4SystemPosition);
  w.DeclareOutput(1, "xyzw");
  w.DeclareOutput(2, "xy");
  w.DeclareTemps(4);
  auto r = [](uint32_t index, const char* mask) { return Sm4Destination(kSm4Temp, index, mask); };
  auto t = [](uint32_t index, const char* swizzle) { return Sm4Source(kSm4Temp, index, swizzle); };
  auto in = [](uint32_t index, const char* swizzle) { return Sm4Source(kSm4Input, index, swizzle); };
  // right = the axis when it is not zero, else (1, 0, 0).
  w.Instruction(kSm4Dp3, {r(1, "x"), Sm4ConstantSource(1, 0, "xyzx"), Sm4ConstantSource(1, 0, "xyzx")});
  w.Instruction(kSm4Lt, {r(1, "x"), Sm4Literal(1e-8f), t(1, "xxxx")});
  w.Instruction(kSm4Movc, {r(2, "x"), t(1, "xxxx"), Sm4ConstantSource(1, 0, "xxxx"), Sm4Literal(1.0f)});
  w.Instruction(kSm4Movc, {r(2, "yz"), t(1, "xxxx"), Sm4ConstantSource(1, 0, "xyzx"), Sm4Literal(0.0f)});
  // The corner: the foot plus right by the offset's x, raised by its y.
  w.Instruction(kSm4Mad, {r(3, "xyz"), t(2, "xyzx"), in(3, "xxxx"), in(0, "xyzx")});
  w.Instruction(kSm4Add, {r(3, "y"), t(3, "yyyy"), in(3, "yyyy")});
  w.Instruction(kSm4Mul, {r(0, "xyzw"), t(3, "yyyy"), Sm4ConstantSource(0, 1, "xyzw")});
  w.Instruction(kSm4Mad, {r(0, "xyzw"), Sm4ConstantSource(0, 0, "xyzw"), t(3, "xxxx"), t(0, "xyzw")});
  w.Instruction(kSm4Mad, {r(0, "xyzw"), Sm4ConstantSource(0, 2, "xyzw"), t(3, "zzzz"), t(0, "xyzw")});
  w.Instruction(kSm4Add, {Sm4Destination(kSm4Output, 0, "xyzw"), t(0, "xyzw"), Sm4ConstantSource(0, 3, "xyzw")});
  w.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 1, "xyzw"), in(1, "xyzw")});
  // The atlas v: 0 at the bottom edge (y below 0), else 1.
  w.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 2, "x"), in(2, "xxxx")});
  w.Instruction(kSm4Lt, {r(1, "y"), in(2, "yyyy"), Sm4Literal(0.0f)});
  w.Instruction(kSm4Movc, {Sm4Destination(kSm4Output, 2, "y"), t(1, "yyyy"), Sm4Literal(0.0f), Sm4Literal(1.0f)});
  w.Instruction(kSm4Ret, {});
  pair.vertex = MakeSm4Container(inputs, outputs, w.Finish());
  // The texel times the colour, discarded below half alpha.
  pair.pixel = TexturedColorPixelProgram([](Sm4ProgramWriter& p) {
    p.Instruction(kSm4Mul, {Sm4Destination(kSm4Temp, 0, "xyzw"), Sm4Source(kSm4Temp, 0, "xyzw"),
                            Sm4Source(kSm4Input, 1, "xyzw")});
    p.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 0, "xyzw"), Sm4Source(kSm4Temp, 0, "xyzw")});
    p.Instruction(kSm4Lt, {Sm4Destination(kSm4Temp, 0, "x"), Sm4Source(kSm4Temp, 0, "wwww"), Sm4Literal(0.5f)});
    p.Instruction(kSm4Discard | kSm4TestNonZero, {Sm4Source(kSm4Temp, 0, "xxxx")});
  });
  return pair;
}

namespace {

// The terrain passes' vertex outputs: the world normal, the first UV set, and the world position
// with the local height in w.
const Elements kTerrainVaryings = {kPositionOut, {"NORMAL", 0, 0, 1, 0x7, 0}, {"TEXCOORD", 0, 0, 2, 0x3, 0},
                                   {"TEXCOORD", 1, 0, 3, 0xF, 0}};

// The pixel stage's view of kTerrainVaryings, reading the components of used (one mask a varying).
Elements TerrainPixelInputs(uint32_t normal, uint32_t texCoord, uint32_t world) {
  Elements inputs = kTerrainVaryings;
  inputs[1].usedMask = normal;
  inputs[2].usedMask = texCoord;
  inputs[3].usedMask = world;
  return inputs;
}

// The terrain patch's and the lit extra-light pass's vertex: v0 the local position, v1 the normal,
// v2 the UV set; cb0 the model-view-projection then the world matrix (columns).
std::vector<uint8_t> WorldPositionVertexProgram() {
  Sm4ProgramWriter w(kSm4VertexProgram);
  w.DeclareConstantBuffer(0, 8);
  w.DeclareInput(0, "xyz");
  w.DeclareInput(1, "xyz");
  w.DeclareInput(2, "xy");
  w.DeclareOutput(0, "xyzw", kSm4SystemPosition);
  w.DeclareOutput(1, "xyz");
  w.DeclareOutput(2, "xy");
  w.DeclareOutput(3, "xyzw");
  w.DeclareTemps(2);
  WritePositionTransform(w);
  const auto cb = [](uint32_t element) { return Sm4ConstantSource(0, element, "xyzx"); };
  const auto in = [](uint32_t index, const char* swizzle) { return Sm4Source(kSm4Input, index, swizzle); };
  const Sm4Operand r1 = Sm4Destination(kSm4Temp, 1, "xyz");
  const Sm4Operand r1Read = Sm4Source(kSm4Temp, 1, "xyzx");
  // The normal through the world matrix's upper 3 x 3.
  w.Instruction(kSm4Mul, {r1, in(1, "yyyy"), cb(5)});
  w.Instruction(kSm4Mad, {r1, cb(4), in(1, "xxxx"), r1Read});
  w.Instruction(kSm4Mad, {Sm4Destination(kSm4Output, 1, "xyz"), cb(6), in(1, "zzzz"), r1Read});
  w.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 2, "xy"), in(2, "xyxx")});
  // The world position, and the local height.
  w.Instruction(kSm4Mul, {r1, in(0, "yyyy"), cb(5)});
  w.Instruction(kSm4Mad, {r1, cb(4), in(0, "xxxx"), r1Read});
  w.Instruction(kSm4Mad, {r1, cb(6), in(0, "zzzz"), r1Read});
  w.Instruction(kSm4Add, {Sm4Destination(kSm4Output, 3, "xyz"), r1Read, cb(7)});
  w.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 3, "w"), in(0, "yyyy")});
  w.Instruction(kSm4Ret, {});
  return MakeSm4Container({kPositionIn, {"NORMAL", 0, 0, 1, 0x7, 0x7}, {"TEXCOORD", 0, 0, 2, 0x3, 0x3}},
                          kTerrainVaryings, w.Finish());
}

// r9.xyz = the main light's highlight on the unit normal r0.xyz (as WriteAmbientAndMainLight leaves
// it) of the tint and a sharpness from 0 to 1: the light's colour (cb0[1]) by the tint, where the
// surface faces the light, by max(0, n.h) to the power 2 + 126 sharpness, h the half vector of the
// light (cb0[0]) and the view (cb0[9] towards v3.xyz). Uses r6 to r9.
void WriteTerrainHighlight(Sm4ProgramWriter& p, const Sm4Operand& tint, const Sm4Operand& sharpness) {
  const auto r = [](uint32_t index, const char* mask) { return Sm4Destination(kSm4Temp, index, mask); };
  const auto t = [](uint32_t index, const char* swizzle) { return Sm4Source(kSm4Temp, index, swizzle); };
  const auto cb = [](uint32_t element, const char* swizzle) { return Sm4ConstantSource(0, element, swizzle); };
  p.Instruction(kSm4Dp3, {r(6, "w"), cb(0, "xyzx"), cb(0, "xyzx")});
  p.Instruction(kSm4Rsq, {r(6, "w"), t(6, "wwww")});
  p.Instruction(kSm4Mul, {r(6, "xyz"), t(6, "wwww"), cb(0, "xyzx")});
  p.Instruction(kSm4Mad, {r(7, "xyz"), Sm4Source(kSm4Input, 3, "xyzx"), Sm4Literal(-1.0f), cb(9, "xyzx")});
  p.Instruction(kSm4Dp3, {r(7, "w"), t(7, "xyzx"), t(7, "xyzx")});
  p.Instruction(kSm4Rsq, {r(7, "w"), t(7, "wwww")});
  p.Instruction(kSm4Mad, {r(7, "xyz"), t(7, "xyzx"), t(7, "wwww"), t(6, "xyzx")});
  p.Instruction(kSm4Dp3, {r(7, "w"), t(7, "xyzx"), t(7, "xyzx")});
  p.Instruction(kSm4Rsq, {r(7, "w"), t(7, "wwww")});
  p.Instruction(kSm4Mul, {r(7, "xyz"), t(7, "xyzx"), t(7, "wwww")});
  // Facing: 0 where the light is behind the surface.
  p.Instruction(kSm4Dp3, {r(8, "x"), t(0, "xyzx"), t(6, "xyzx")});
  p.Instruction(kSm4Lt, {r(8, "x"), t(8, "xxxx"), Sm4Literal(0.0f)});
  p.Instruction(kSm4Movc, {r(8, "x"), t(8, "xxxx"), Sm4Literal(0.0f), Sm4Literal(1.0f)});
  // The power as 2 to the exponent times the base's logarithm (0 for a base of 0).
  p.Instruction(kSm4Dp3, {r(8, "y"), t(0, "xyzx"), t(7, "xyzx")});
  p.Instruction(kSm4Max, {r(8, "y"), t(8, "yyyy"), Sm4Literal(0.0f)});
  p.Instruction(kSm4Log, {r(8, "y"), t(8, "yyyy")});
  p.Instruction(kSm4Mad, {r(8, "z"), sharpness, Sm4Literal(126.0f), Sm4Literal(2.0f)});
  p.Instruction(kSm4Mul, {r(8, "y"), t(8, "yyyy"), t(8, "zzzz")});
  p.Instruction(kSm4Exp, {r(8, "y"), t(8, "yyyy")});
  p.Instruction(kSm4Mul, {r(8, "x"), t(8, "xxxx"), t(8, "yyyy")});
  p.Instruction(kSm4Mul, {r(9, "xyz"), cb(1, "xyzx"), tint});
  p.Instruction(kSm4Mul, {r(9, "xyz"), t(9, "xyzx"), t(8, "xxxx")});
}

// The declarations of a lit terrain pass's pixel stage: cb0 of vectors vectors, textures textures
// (each with the sampler of its slot), the normal, UV set and world position read.
void DeclareTerrainLitPixelStage(Sm4ProgramWriter& p, uint32_t vectors, uint32_t textures, uint32_t temps) {
  p.DeclareConstantBuffer(0, vectors);
  for (uint32_t slot = 0; slot < textures; ++slot) {
    p.DeclareSampler(slot);
    p.DeclareResource(slot, kSm4ResourceTexture2D);
  }
  p.DeclarePixelInput(1, "xyz");
  p.DeclarePixelInput(2, "xy");
  p.DeclarePixelInput(3, "xyz");
  p.DeclareOutput(0, "xyzw");
  p.DeclareTemps(temps);
}

// o0 = r<albedo>.rgb by the light (r2) plus the highlight (r9), opaque; the stage's container.
std::vector<uint8_t> FinishTerrainLitPixelStage(Sm4ProgramWriter& p, uint32_t albedo) {
  p.Instruction(kSm4Mad, {Sm4Destination(kSm4Output, 0, "xyz"), Sm4Source(kSm4Temp, albedo, "xyzx"),
                          Sm4Source(kSm4Temp, 2, "xyzx"), Sm4Source(kSm4Temp, 9, "xyzx")});
  p.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 0, "w"), Sm4Literal(1.0f)});
  p.Instruction(kSm4Ret, {});
  return MakeSm4Container(TerrainPixelInputs(0x7, 0x3, 0x7), {kTargetOut}, p.Finish());
}

// The splat pass. cb0: the light (WriteAmbientAndMainLight), _ViewPosition at 9, the layers'
// scale-offsets at 10-13 and colours at 14-17, their w in 18 and scalars in 19 (one component a
// layer); t0 the control texture, t1-t4 the layers, t5-t8 their normal maps.
std::vector<uint8_t> TerrainSplatPixelProgram() {
  Sm4ProgramWriter p(kSm4PixelProgram);
  DeclareTerrainLitPixelStage(p, 20, 9, 17);
  const auto r = [](uint32_t index, const char* mask) { return Sm4Destination(kSm4Temp, index, mask); };
  const auto t = [](uint32_t index, const char* swizzle) { return Sm4Source(kSm4Temp, index, swizzle); };
  const auto cb = [](uint32_t element, const char* swizzle) { return Sm4ConstantSource(0, element, swizzle); };
  const auto sample = [&p](uint32_t into, const Sm4Operand& at, uint32_t slot) {
    p.Instruction(kSm4Sample, {Sm4Destination(kSm4Temp, into, "xyzw"), at, Sm4Source(kSm4Resource, slot, "xyzw"),
                               Sm4Source(kSm4Sampler, slot, "")});
  };
  // r5 the weights; r10 the albedo, r11 the bend, r12 the tint (xyz) and the sharpness (w).
  sample(5, Sm4Source(kSm4Input, 2, "xyxx"), 0);
  for (uint32_t sum : {10u, 11u, 12u}) p.Instruction(kSm4Mov, {r(sum, "xyzw"), Sm4Literal(0.0f)});
  const char* const weights[4] = {"xxxx", "yyyy", "zzzz", "wwww"};
  for (uint32_t k = 0; k < 4; ++k) {
    const Sm4Operand weight = t(5, weights[k]);
    p.Instruction(kSm4Mad, {r(6, "xy"), Sm4Source(kSm4Input, 2, "xyxx"), cb(10 + k, "xyxx"), cb(10 + k, "zwzz")});
    sample(7, t(6, "xyxx"), 1 + k);
    sample(8, t(6, "xyxx"), 5 + k);
    // The map's normal, or straight up where it decodes to no unit vector (|length - 1| > 0.2).
    p.Instruction(kSm4Mad, {r(8, "xyz"), t(8, "xyzx"), Sm4Literal(2.0f), Sm4Literal(-1.0f)});
    p.Instruction(kSm4Dp3, {r(9, "x"), t(8, "xyzx"), t(8, "xyzx")});
    p.Instruction(kSm4Sqrt, {r(9, "x"), t(9, "xxxx")});
    p.Instruction(kSm4Add, {r(9, "x"), t(9, "xxxx"), Sm4Literal(-1.0f)});
    p.Instruction(kSm4Mul, {r(9, "x"), t(9, "xxxx"), t(9, "xxxx")});
    p.Instruction(kSm4Lt, {r(9, "x"), Sm4Literal(0.04f), t(9, "xxxx")});
    p.Instruction(kSm4Movc, {r(8, "xy"), t(9, "xxxx"), Sm4Literal(0.0f), t(8, "xyxx")});
    p.Instruction(kSm4Movc, {r(8, "z"), t(9, "xxxx"), Sm4Literal(1.0f), t(8, "zzzz")});
    p.Instruction(kSm4Mad, {r(10, "xyz"), weight, t(7, "xyzx"), t(10, "xyzx")});
    p.Instruction(kSm4Mad, {r(11, "xyz"), weight, t(8, "xyzx"), t(11, "xyzx")});
    p.Instruction(kSm4Mul, {r(9, "y"), weight, cb(18, weights[k])});
    p.Instruction(kSm4Mad, {r(12, "xyz"), cb(14 + k, "xyzx"), t(9, "yyyy"), t(12, "xyzx")});
    p.Instruction(kSm4Mul, {r(9, "z"), weight, cb(19, weights[k])});
    p.Instruction(kSm4Mad, {r(12, "w"), t(9, "zzzz"), t(7, "wwww"), t(12, "wwww")});
  }
  // The tangent frame about the surface normal n0 (r13): t (r14) along x, b = t x n0 (r15); the
  // bent normal (r16), or n0 where the layers bend it by nothing.
  p.Instruction(kSm4Dp3, {r(13, "w"), Sm4Source(kSm4Input, 1, "xyzx"), Sm4Source(kSm4Input, 1, "xyzx")});
  p.Instruction(kSm4Rsq, {r(13, "w"), t(13, "wwww")});
  p.Instruction(kSm4Mul, {r(13, "xyz"), t(13, "wwww"), Sm4Source(kSm4Input, 1, "xyzx")});
  p.Instruction(kSm4Mul, {r(14, "xyz"), t(13, "xyzx"), t(13, "xxxx")});
  p.Instruction(kSm4Mul, {r(14, "xyz"), t(14, "xyzx"), Sm4Literal(-1.0f)});
  p.Instruction(kSm4Add, {r(14, "x"), t(14, "xxxx"), Sm4Literal(1.0f)});
  p.Instruction(kSm4Dp3, {r(14, "w"), t(14, "xyzx"), t(14, "xyzx")});
  p.Instruction(kSm4Rsq, {r(14, "w"), t(14, "wwww")});
  p.Instruction(kSm4Mul, {r(14, "xyz"), t(14, "xyzx"), t(14, "wwww")});
  p.Instruction(kSm4Mul, {r(15, "xyz"), t(14, "zxyz"), t(13, "yzxy")});
  p.Instruction(kSm4Mul, {r(15, "xyz"), t(15, "xyzx"), Sm4Literal(-1.0f)});
  p.Instruction(kSm4Mad, {r(15, "xyz"), t(14, "yzxy"), t(13, "zxyz"), t(15, "xyzx")});
  p.Instruction(kSm4Mul, {r(16, "xyz"), t(14, "xyzx"), t(11, "xxxx")});
  p.Instruction(kSm4Mad, {r(16, "xyz"), t(15, "xyzx"), t(11, "yyyy"), t(16, "xyzx")});
  p.Instruction(kSm4Mad, {r(16, "xyz"), t(13, "xyzx"), t(11, "zzzz"), t(16, "xyzx")});
  p.Instruction(kSm4Dp3, {r(9, "w"), t(11, "xyzx"), t(11, "xyzx")});
  p.Instruction(kSm4Lt, {r(9, "w"), Sm4Literal(1e-8f), t(9, "wwww")});
  p.Instruction(kSm4Movc, {r(16, "xyz"), t(9, "wwww"), t(16, "xyzx"), t(13, "xyzx")});
  WriteAmbientAndMainLight(p, t(16, "xyzx"));
  p.Instruction(kSm4Max, {r(12, "w"), t(12, "wwww"), Sm4Literal(0.0f)});
  p.Instruction(kSm4Min, {r(12, "w"), t(12, "wwww"), Sm4Literal(1.0f)});
  WriteTerrainHighlight(p, t(12, "xyzx"), t(12, "wwww"));
  return FinishTerrainLitPixelStage(p, 10);
}

// The base-map pass. cb0: the light and _ViewPosition as the splat pass has them; t0 the base map,
// t1 the grey surface map.
std::vector<uint8_t> TerrainBaseMapPixelProgram() {
  Sm4ProgramWriter p(kSm4PixelProgram);
  DeclareTerrainLitPixelStage(p, 10, 2, 12);
  const auto t = [](uint32_t index, const char* swizzle) { return Sm4Source(kSm4Temp, index, swizzle); };
  for (uint32_t slot = 0; slot < 2; ++slot) {
    p.Instruction(kSm4Sample, {Sm4Destination(kSm4Temp, 10 + slot, "xyzw"), Sm4Source(kSm4Input, 2, "xyxx"),
                               Sm4Source(kSm4Resource, slot, "xyzw"), Sm4Source(kSm4Sampler, slot, "")});
  }
  WriteAmbientAndMainLight(p, Sm4Source(kSm4Input, 1, "xyzx"));
  WriteTerrainHighlight(p, t(11, "xyzx"), t(10, "wwww"));
  return FinishTerrainLitPixelStage(p, 10);
}

// The height-grey pass: the local height over cb0[0].x (_TerrainHeightRange, at least 1e-6) within
// [0, 1] as grey, opaque.
std::vector<uint8_t> TerrainHeightGreyPixelProgram() {
  Sm4ProgramWriter p(kSm4PixelProgram);
  p.DeclareConstantBuffer(0, 1);
  p.DeclarePixelInput(3, "w");
  p.DeclareOutput(0, "xyzw");
  p.DeclareTemps(1);
  const Sm4Operand grey = Sm4Destination(kSm4Temp, 0, "x");
  const Sm4Operand greyRead = Sm4Source(kSm4Temp, 0, "xxxx");
  p.Instruction(kSm4Max, {grey, Sm4ConstantSource(0, 0, "xxxx"), Sm4Literal(1e-6f)});
  p.Instruction(kSm4Div, {grey, Sm4Source(kSm4Input, 3, "wwww"), greyRead});
  p.Instruction(kSm4Max, {grey, greyRead, Sm4Literal(0.0f)});
  p.Instruction(kSm4Min, {Sm4Destination(kSm4Output, 0, "xyz"), greyRead, Sm4Literal(1.0f)});
  p.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 0, "w"), Sm4Literal(1.0f)});
  p.Instruction(kSm4Ret, {});
  return MakeSm4Container(TerrainPixelInputs(0, 0, 0x8), {kTargetOut}, p.Finish());
}

// A vertex program placing v<place>.xy by cb1[0] (a scale-offset) on the plane z 0 through the
// model-view-projection in cb0, copying v<passed>.xy to o1 (none when passed is 0); inputs its
// signature (v0 the position, unread but for the layout).
std::vector<uint8_t> PlacedVertexProgram(uint32_t place, uint32_t passed, const Elements& inputs) {
  Sm4ProgramWriter w(kSm4VertexProgram);
  w.DeclareConstantBuffer(0, 4);
  w.DeclareConstantBuffer(1, 1);
  w.DeclareInput(place, "xy");
  if (passed != 0 && passed != place) w.DeclareInput(passed, "xy");
  w.DeclareOutput(0, "xyzw", kSm4SystemPosition);
  if (passed != 0) w.DeclareOutput(1, "xy");
  w.DeclareTemps(2);
  const Sm4Operand r0 = Sm4Destination(kSm4Temp, 0, "xyzw");
  const Sm4Operand r0Read = Sm4Source(kSm4Temp, 0, "xyzw");
  w.Instruction(kSm4Mad, {Sm4Destination(kSm4Temp, 1, "xy"), Sm4Source(kSm4Input, place, "xyxx"),
                          Sm4ConstantSource(1, 0, "xyxx"), Sm4ConstantSource(1, 0, "zwzz")});
  w.Instruction(kSm4Mul, {r0, Sm4Source(kSm4Temp, 1, "yyyy"), Sm4ConstantSource(0, 1, "xyzw")});
  w.Instruction(kSm4Mad, {r0, Sm4ConstantSource(0, 0, "xyzw"), Sm4Source(kSm4Temp, 1, "xxxx"), r0Read});
  w.Instruction(kSm4Add, {Sm4Destination(kSm4Output, 0, "xyzw"), r0Read, Sm4ConstantSource(0, 3, "xyzw")});
  if (passed != 0) w.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 1, "xy"), Sm4Source(kSm4Input, passed, "xyxx")});
  w.Instruction(kSm4Ret, {});
  Elements outputs = {kPositionOut};
  if (passed != 0) outputs.push_back({"TEXCOORD", 0, 0, 1, 0x3, 0});
  return MakeSm4Container(inputs, outputs, w.Finish());
}

// A GI input pass's pixel program: cb0[1].y (_GiInputPassRequest) above one half asks for the
// emission image, cb0[0] (the emission colour) with emission, else black; otherwise the texel at
// v1, opaque.
void WriteGiInputChoice(Sm4ProgramWriter& p, const Sm4Operand& requested) {
  p.Instruction(kSm4Lt, {Sm4Destination(kSm4Temp, 1, "x"), Sm4Literal(0.5f), Sm4ConstantSource(0, 1, "yyyy")});
  p.Instruction(kSm4Movc, {Sm4Destination(kSm4Output, 0, "xyz"), Sm4Source(kSm4Temp, 1, "xxxx"), requested,
                           Sm4Source(kSm4Temp, 0, "xyzx")});
  p.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 0, "w"), Sm4Literal(1.0f)});
}

std::vector<uint8_t> GiInputPixelProgram(bool emission) {
  if (emission) {
    return UnlitTexturedPixelProgram(
        2, 2, [](Sm4ProgramWriter& p) { WriteGiInputChoice(p, Sm4ConstantSource(0, 0, "xyzx")); });
  }
  return UnlitTexturedPixelProgram(2, 2, [](Sm4ProgramWriter& p) { WriteGiInputChoice(p, Sm4Literal(0.0f)); });
}

// The GI input pass: the UV set placed by cb1[0] (_TerrainBaseMap_ScaleOffset) on the plane z 0;
// the albedo image takes the base map's colour, the emission image black.
D3D11ProgramPair TerrainGiInputProgram() {
  return {PlacedVertexProgram(1, 1, {{"POSITION", 0, 0, 0, 0x7, 0}, {"TEXCOORD", 0, 0, 1, 0x3, 0x3}}),
          GiInputPixelProgram(false)};
}

// The terrain passes' light values: the lit shader's nine vectors, then _ViewPosition.
GpuProgramBlobBuffer TerrainLightValues(uint32_t size) {
  GpuProgramBlobBuffer values = content_tools::SampleLitLightValues("TerrainValues", size, 16);
  values.parameters.push_back(VectorParameter("_ViewPosition", 144));
  return values;
}

}  // namespace

D3D11ProgramPair MakeTerrainD3D11Program(EngineProgram program) {
  D3D11ProgramPair pair;
  switch (program) {
    case EngineProgram::kTerrainSplat: pair.pixel = TerrainSplatPixelProgram(); break;
    case EngineProgram::kTerrainBaseMap: pair.pixel = TerrainBaseMapPixelProgram(); break;
    case EngineProgram::kTerrainHeightGrey: pair.pixel = TerrainHeightGreyPixelProgram(); break;
    case EngineProgram::kTerrainGiInput: return TerrainGiInputProgram();
    default: return pair;
  }
  pair.vertex = WorldPositionVertexProgram();
  return pair;
}

namespace {

// r9.xyz = the light of the RGB9E5 word in the RGBA8 texel r6 (the bytes rounded from it; three
// 9-bit mantissas from bit 0, a 5-bit exponent biased by 15 at bit 27): per byte b0..b3, with f the
// fractions of (b0, b1 / 2, b2 / 4, b3 / 8) and l their whole parts, the mantissas are
// (b0, l1, l2) + 512 (f1, f2, f3) and the scale 2^(l3 - 24). Uses r6 to r9.
void WriteRgb9E5Light(Sm4ProgramWriter& p) {
  const auto r = [](uint32_t index, const char* mask) { return Sm4Destination(kSm4Temp, index, mask); };
  const auto t = [](uint32_t index, const char* swizzle) { return Sm4Source(kSm4Temp, index, swizzle); };
  p.Instruction(kSm4Mad, {r(6, "xyzw"), t(6, "xyzw"), Sm4Literal(255.0f), Sm4Literal(0.5f)});
  p.Instruction(kSm4RoundNi, {r(6, "xyzw"), t(6, "xyzw")});
  p.Instruction(kSm4Mul, {r(6, "yzw"), t(6, "xyzw"), Sm4Literal(0.5f)});
  p.Instruction(kSm4Mul, {r(6, "zw"), t(6, "xyzw"), Sm4Literal(0.5f)});
  p.Instruction(kSm4Mul, {r(6, "w"), t(6, "wwww"), Sm4Literal(0.5f)});
  p.Instruction(kSm4Frc, {r(8, "xyzw"), t(6, "xyzw")});
  p.Instruction(kSm4RoundNi, {r(7, "xyzw"), t(6, "xyzw")});
  p.Instruction(kSm4Mad, {r(9, "xyz"), t(8, "yzwy"), Sm4Literal(512.0f), t(7, "xyzx")});
  p.Instruction(kSm4Add, {r(9, "w"), t(7, "wwww"), Sm4Literal(-24.0f)});
  p.Instruction(kSm4Exp, {r(9, "w"), t(9, "wwww")});
  p.Instruction(kSm4Mul, {r(9, "xyz"), t(9, "xyzx"), t(9, "wwww")});
}

}  // namespace

D3D11ProgramPair MakeSampleLitGiD3D11Program() {
  D3D11ProgramPair pair;
  // The lit vertex's outputs, and v3 the second UV set placed by cb1[0]
  // (_DynamicLightmapScaleOffset) into o3.
  const Elements inputs = {kPositionIn, {"NORMAL", 0, 0, 1, 0x7, 0x7}, {"TEXCOORD", 0, 0, 2, 0x3, 0x3},
                           {"TEXCOORD", 1, 0, 3, 0x3, 0x3}};
  const Elements outputs = {kPositionOut, {"NORMAL", 0, 0, 1, 0x7, 0}, {"TEXCOORD", 0, 0, 2, 0x3, 0},
                            {"TEXCOORD", 1, 0, 3, 0x3, 0}};
  pair.vertex = PassingVertexProgram(
      inputs, outputs, 8,
      [](Sm4ProgramWriter& w) {
        WriteWorldNormalAndFirstSet(w);
        w.Instruction(kSm4Mad, {Sm4Destination(kSm4Output, 3, "xy"), Sm4Source(kSm4Input, 3, "xyxx"),
                                Sm4ConstantSource(1, 0, "xyxx"), Sm4ConstantSource(1, 0, "zwzz")});
      },
      1);

  // cb0 the light (WriteAmbientAndMainLight); t0 the texture, t1 the lightmap, read by texel: the
  // one at the coordinate times its size, within it.
  Sm4ProgramWriter p(kSm4PixelProgram);
  p.DeclareConstantBuffer(0, 9);
  p.DeclareSampler(0);
  p.DeclareResource(0, kSm4ResourceTexture2D);
  p.DeclareResource(1, kSm4ResourceTexture2D);
  p.DeclarePixelInput(1, "xyz");
  p.DeclarePixelInput(2, "xy");
  p.DeclarePixelInput(3, "xy");
  p.DeclareOutput(0, "xyzw");
  p.DeclareTemps(12);
  const auto r = [](uint32_t index, const char* mask) { return Sm4Destination(kSm4Temp, index, mask); };
  const auto t = [](uint32_t index, const char* swizzle) { return Sm4Source(kSm4Temp, index, swizzle); };
  p.Instruction(kSm4ResInfo, {r(10, "xyzw"), Sm4IntegerLiteral(0), Sm4Source(kSm4Resource, 1, "xyzw")});
  p.Instruction(kSm4Mul, {r(11, "xy"), Sm4Source(kSm4Input, 3, "xyxx"), t(10, "xyxx")});
  p.Instruction(kSm4Ftoi, {r(11, "xy"), t(11, "xyxx")});
  p.Instruction(kSm4Ftoi, {r(10, "xy"), t(10, "xyxx")});
  p.Instruction(kSm4IAdd, {r(10, "xy"), t(10, "xyxx"), Sm4IntegerLiteral(0xFFFFFFFFu)});
  p.Instruction(kSm4IMax, {r(11, "xy"), t(11, "xyxx"), Sm4IntegerLiteral(0)});
  p.Instruction(kSm4IMin, {r(11, "xy"), t(11, "xyxx"), t(10, "xyxx")});
  p.Instruction(kSm4Mov, {r(11, "zw"), Sm4IntegerLiteral(0)});
  p.Instruction(kSm4Load, {r(6, "xyzw"), t(11, "xyzw"), Sm4Source(kSm4Resource, 1, "xyzw")});
  WriteRgb9E5Light(p);
  WriteAmbientAndMainLight(p, Sm4Source(kSm4Input, 1, "xyzx"));
  p.Instruction(kSm4Add, {r(2, "xyz"), t(2, "xyzx"), t(9, "xyzx")});
  p.Instruction(kSm4Sample, {r(3, "xyzw"), Sm4Source(kSm4Input, 2, "xyxx"), Sm4Source(kSm4Resource, 0, "xyzw"),
                             Sm4Source(kSm4Sampler, 0, "")});
  p.Instruction(kSm4Mul, {Sm4Destination(kSm4Output, 0, "xyz"), t(3, "xyzx"), t(2, "xyzx")});
  p.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 0, "w"), Sm4Literal(1.0f)});
  p.Instruction(kSm4Ret, {});
  Elements pixelInputs = outputs;
  for (uint32_t k = 1; k < 4; ++k) pixelInputs[k].usedMask = pixelInputs[k].mask;
  pair.pixel = MakeSm4Container(pixelInputs, {kTargetOut}, p.Finish());
  return pair;
}

D3D11ProgramPair MakeSampleLitGiInputD3D11Program() {
  // v2 the second UV set placed by cb1[0]; the first set passed. The pixel stage's cb0:
  // _EmissionColor, _GiInputPassRequest.
  return {PlacedVertexProgram(
              2, 1, {{"POSITION", 0, 0, 0, 0x7, 0}, {"TEXCOORD", 0, 0, 1, 0x3, 0x3}, {"TEXCOORD", 1, 0, 2, 0x3, 0x3}}),
          GiInputPixelProgram(true)};
}

D3D11ProgramPair MakeGiPreviewD3D11Program() {
  D3D11ProgramPair pair = MakeUnlitTextureD3D11Program();
  // cb0: _GiPreviewDecode (x of 0), _GiPreviewRange (1), _GiPreviewGamma (x of 2).
  pair.pixel = UnlitTexturedPixelProgram(3, 3, [](Sm4ProgramWriter& p) {
    const auto r = [](uint32_t index, const char* mask) { return Sm4Destination(kSm4Temp, index, mask); };
    const auto t = [](uint32_t index, const char* swizzle) { return Sm4Source(kSm4Temp, index, swizzle); };
    p.Instruction(kSm4Mul, {r(1, "xyz"), t(0, "xyzx"), t(0, "wwww")});
    p.Instruction(kSm4Lt, {r(2, "x"), Sm4Literal(0.5f), Sm4ConstantSource(0, 0, "xxxx")});
    p.Instruction(kSm4Movc, {r(0, "xyz"), t(2, "xxxx"), t(1, "xyzx"), t(0, "xyzx")});
    p.Instruction(kSm4Mul, {r(1, "xyz"), t(0, "xyzx"), Sm4ConstantSource(0, 1, "xxxx")});
    p.Instruction(kSm4Lt, {r(2, "x"), Sm4Literal(0.0f), Sm4ConstantSource(0, 1, "xxxx")});
    p.Instruction(kSm4Movc, {r(0, "xyz"), t(2, "xxxx"), t(1, "xyzx"), t(0, "xyzx")});
    // Gamma: 2 to the logarithm over 2.2 (0 for 0).
    p.Instruction(kSm4Max, {r(1, "xyz"), t(0, "xyzx"), Sm4Literal(0.0f)});
    p.Instruction(kSm4Log, {r(1, "xyz"), t(1, "xyzx")});
    p.Instruction(kSm4Mul, {r(1, "xyz"), t(1, "xyzx"), Sm4Literal(1.0f / 2.2f)});
    p.Instruction(kSm4Exp, {r(1, "xyz"), t(1, "xyzx")});
    p.Instruction(kSm4Lt, {r(2, "x"), Sm4Literal(0.5f), Sm4ConstantSource(0, 2, "xxxx")});
    p.Instruction(kSm4Movc, {Sm4Destination(kSm4Output, 0, "xyz"), t(2, "xxxx"), t(1, "xyzx"), t(0, "xyzx")});
    p.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 0, "w"), Sm4Literal(1.0f)});
  });
  return pair;
}

D3D11ProgramPair MakeGiChartOverlayD3D11Program() {
  D3D11ProgramPair pair = MakeEngineDefaultD3D11Program();
  // v1 the second UV set placed by cb1[0].
  pair.vertex = PlacedVertexProgram(1, 0, {{"POSITION", 0, 0, 0, 0x7, 0}, {"TEXCOORD", 1, 0, 1, 0x3, 0x3}});
  return pair;
}

D3D11ProgramPair MakeCubePassD3D11Program(EngineProgram program) {
  D3D11ProgramPair pair;
  const Sm4SignatureElement directionIn{"TEXCOORD", 0, 0, 1, 0x7, 0x7};
  const Sm4SignatureElement directionOut{"TEXCOORD", 0, 0, 1, 0x7, 0};
  pair.vertex = PassingVertexProgram({kPositionIn, directionIn}, {kPositionOut, directionOut}, 4, [](Sm4ProgramWriter& w) {
    w.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 1, "xyz"), Sm4Source(kSm4Input, 1, "xyzx")});
  });
  // cb0[0]: the down-sampler's level, texel size, weight and filter parameter; the copy's level;
  // the blend's factor and level. t0 (and the blend's t1) cube maps.
  const bool blend = program == EngineProgram::kCubeBlend;
  Sm4ProgramWriter p(kSm4PixelProgram);
  p.DeclareConstantBuffer(0, 1);
  for (uint32_t slot = 0; slot < (blend ? 2u : 1u); ++slot) {
    p.DeclareSampler(slot);
    p.DeclareResource(slot, kSm4ResourceTextureCube);
  }
  p.DeclarePixelInput(1, "xyz");
  p.DeclareOutput(0, "xyzw");
  p.DeclareTemps(11);
  const auto r = [](uint32_t index, const char* mask) { return Sm4Destination(kSm4Temp, index, mask); };
  const auto t = [](uint32_t index, const char* swizzle) { return Sm4Source(kSm4Temp, index, swizzle); };
  const auto cb = [](const char* swizzle) { return Sm4ConstantSource(0, 0, swizzle); };
  const Sm4Operand direction = Sm4Source(kSm4Input, 1, "xyzx");
  const auto sampleAt = [&p](uint32_t into, const Sm4Operand& at, uint32_t slot, const Sm4Operand& level) {
    p.Instruction(kSm4SampleLevel, {Sm4Destination(kSm4Temp, into, "xyzw"), at, Sm4Source(kSm4Resource, slot, "xyzw"),
                                    Sm4Source(kSm4Sampler, slot, ""), level});
  };
  if (program == EngineProgram::kCubeCopy) {
    sampleAt(0, direction, 0, cb("xxxx"));
    p.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 0, "xyzw"), t(0, "xyzw")});
  } else if (blend) {
    // first + factor (second - first).
    sampleAt(0, direction, 0, cb("yyyy"));
    sampleAt(1, direction, 1, cb("yyyy"));
    p.Instruction(kSm4Mad, {r(1, "xyzw"), t(0, "xyzw"), Sm4Literal(-1.0f), t(1, "xyzw")});
    p.Instruction(kSm4Mad, {Sm4Destination(kSm4Output, 0, "xyzw"), t(1, "xyzw"), cb("xxxx"), t(0, "xyzw")});
  } else {
    // The face's in-plane axes u (r3) and v (r4): x major (|x| at least |y| and |z|) u = y and v = z;
    // else y at least z: u = x, v = z; else u = x, v = y.
    p.Instruction(kSm4Mul, {r(1, "xyz"), direction, Sm4Literal(-1.0f)});
    p.Instruction(kSm4Max, {r(1, "xyz"), direction, t(1, "xyzx")});
    p.Instruction(kSm4Lt, {r(2, "x"), t(1, "xxxx"), t(1, "yyyy")});
    p.Instruction(kSm4Lt, {r(2, "y"), t(1, "xxxx"), t(1, "zzzz")});
    p.Instruction(kSm4Or, {r(2, "x"), t(2, "xxxx"), t(2, "yyyy")});
    p.Instruction(kSm4Lt, {r(2, "z"), t(1, "yyyy"), t(1, "zzzz")});
    p.Instruction(kSm4And, {r(2, "w"), t(2, "xxxx"), t(2, "zzzz")});
    p.Instruction(kSm4Movc, {r(3, "x"), t(2, "xxxx"), Sm4Literal(1.0f), Sm4Literal(0.0f)});
    p.Instruction(kSm4Movc, {r(3, "y"), t(2, "xxxx"), Sm4Literal(0.0f), Sm4Literal(1.0f)});
    p.Instruction(kSm4Mov, {r(3, "z"), Sm4Literal(0.0f)});
    p.Instruction(kSm4Mov, {r(4, "x"), Sm4Literal(0.0f)});
    p.Instruction(kSm4Movc, {r(4, "y"), t(2, "wwww"), Sm4Literal(1.0f), Sm4Literal(0.0f)});
    p.Instruction(kSm4Movc, {r(4, "z"), t(2, "wwww"), Sm4Literal(0.0f), Sm4Literal(1.0f)});
    // h = texel size by the filter parameter; the four texels at d +- h (u + v) and d +- h (u - v).
    p.Instruction(kSm4Mul, {r(5, "x"), cb("yyyy"), cb("wwww")});
    p.Instruction(kSm4Mul, {r(5, "y"), t(5, "xxxx"), Sm4Literal(-1.0f)});
    p.Instruction(kSm4Add, {r(6, "xyz"), t(3, "xyzx"), t(4, "xyzx")});
    p.Instruction(kSm4Mad, {r(7, "xyz"), t(4, "xyzx"), Sm4Literal(-1.0f), t(3, "xyzx")});
    const struct {
      uint32_t axes;
      const char* h;
    } corners[4] = {{6, "xxxx"}, {7, "xxxx"}, {7, "yyyy"}, {6, "yyyy"}};
    for (uint32_t k = 0; k < 4; ++k) {
      p.Instruction(kSm4Mad, {r(8, "xyz"), t(corners[k].axes, "xyzx"), t(5, corners[k].h), direction});
      sampleAt(k == 0 ? 9 : 10, t(8, "xyzx"), 0, cb("xxxx"));
      if (k > 0) p.Instruction(kSm4Add, {r(9, "xyzw"), t(9, "xyzw"), t(10, "xyzw")});
    }
    p.Instruction(kSm4Mul, {r(5, "z"), cb("zzzz"), Sm4Literal(0.25f)});
    p.Instruction(kSm4Mul, {Sm4Destination(kSm4Output, 0, "xyzw"), t(9, "xyzw"), t(5, "zzzz")});
  }
  p.Instruction(kSm4Ret, {});
  pair.pixel = MakeSm4Container({kPositionOut, directionIn}, {kTargetOut}, p.Finish());
  return pair;
}

D3D11ProgramPair MakeSampleLitExtraLightD3D11Program() {
  D3D11ProgramPair pair;
  pair.vertex = WorldPositionVertexProgram();
  // cb0: _MainLightPosition (the light's position, w 1, or its direction, w 0), _MainLightColor,
  // then _LightMatrix's columns (2-5); t0 the texture, t1 the falloff ramp (a spot's cone), t2 a
  // spot's ramp.
  Sm4ProgramWriter p(kSm4PixelProgram);
  DeclareTerrainLitPixelStage(p, 6, 3, 11);
  const auto r = [](uint32_t index, const char* mask) { return Sm4Destination(kSm4Temp, index, mask); };
  const auto t = [](uint32_t index, const char* swizzle) { return Sm4Source(kSm4Temp, index, swizzle); };
  const auto cb = [](uint32_t element, const char* swizzle) { return Sm4ConstantSource(0, element, swizzle); };
  const auto in = [](uint32_t index, const char* swizzle) { return Sm4Source(kSm4Input, index, swizzle); };
  const auto sample = [&p](uint32_t into, const Sm4Operand& at, uint32_t slot) {
    p.Instruction(kSm4Sample, {Sm4Destination(kSm4Temp, into, "xyzw"), at, Sm4Source(kSm4Resource, slot, "xyzw"),
                               Sm4Source(kSm4Sampler, slot, "")});
  };
  const auto normalize = [&](uint32_t index) {
    p.Instruction(kSm4Dp3, {r(index, "w"), t(index, "xyzx"), t(index, "xyzx")});
    p.Instruction(kSm4Rsq, {r(index, "w"), t(index, "wwww")});
    p.Instruction(kSm4Mul, {r(index, "xyz"), t(index, "xyzx"), t(index, "wwww")});
  };
  // r0 the normal, r1 towards a directional light, r2 towards a local one.
  p.Instruction(kSm4Mov, {r(0, "xyz"), in(1, "xyzx")});
  normalize(0);
  p.Instruction(kSm4Mov, {r(1, "xyz"), cb(0, "xyzx")});
  normalize(1);
  p.Instruction(kSm4Mad, {r(2, "xyz"), in(3, "xyzx"), Sm4Literal(-1.0f), cb(0, "xyzx")});
  normalize(2);
  // l = the light matrix by the world point (r3); the ramps at its squared length (r4.xy).
  p.Instruction(kSm4Mul, {r(3, "xyzw"), in(3, "yyyy"), cb(3, "xyzw")});
  p.Instruction(kSm4Mad, {r(3, "xyzw"), cb(2, "xyzw"), in(3, "xxxx"), t(3, "xyzw")});
  p.Instruction(kSm4Mad, {r(3, "xyzw"), cb(4, "xyzw"), in(3, "zzzz"), t(3, "xyzw")});
  p.Instruction(kSm4Add, {r(3, "xyzw"), t(3, "xyzw"), cb(5, "xyzw")});
  p.Instruction(kSm4Dp3, {r(4, "x"), t(3, "xyzx"), t(3, "xyzx")});
  p.Instruction(kSm4Mov, {r(4, "y"), Sm4Literal(0.5f)});
  sample(5, t(4, "xyxx"), 1);
  sample(6, t(4, "xyxx"), 2);
  // The cone at l.xy / l.w + 1/2.
  p.Instruction(kSm4Div, {r(7, "xy"), t(3, "xyxx"), t(3, "wwww")});
  p.Instruction(kSm4Add, {r(7, "xy"), t(7, "xyxx"), Sm4Literal(0.5f)});
  sample(8, t(7, "xyxx"), 1);
  // r9.x a point light's attenuation, r9.y a spot's (nothing behind it).
  p.Instruction(kSm4Min, {r(9, "x"), t(5, "xxxx"), t(5, "wwww")});
  p.Instruction(kSm4Min, {r(9, "y"), t(6, "xxxx"), t(6, "wwww")});
  p.Instruction(kSm4Mul, {r(9, "y"), t(9, "yyyy"), t(8, "wwww")});
  p.Instruction(kSm4Lt, {r(9, "z"), Sm4Literal(0.0f), t(3, "zzzz")});
  p.Instruction(kSm4Movc, {r(9, "y"), t(9, "zzzz"), t(9, "yyyy"), Sm4Literal(0.0f)});
  // A spot's matrix has a last row other than (0, 0, 0, 1).
  p.Instruction(kSm4Mov, {r(10, "x"), cb(2, "wwww")});
  p.Instruction(kSm4Mov, {r(10, "y"), cb(3, "wwww")});
  p.Instruction(kSm4Mov, {r(10, "z"), cb(4, "wwww")});
  p.Instruction(kSm4Add, {r(10, "w"), cb(5, "wwww"), Sm4Literal(-1.0f)});
  p.Instruction(kSm4Dp4, {r(10, "x"), t(10, "xyzw"), t(10, "xyzw")});
  p.Instruction(kSm4Lt, {r(10, "x"), Sm4Literal(0.0f), t(10, "xxxx")});
  p.Instruction(kSm4Movc, {r(9, "w"), t(10, "xxxx"), t(9, "yyyy"), t(9, "xxxx")});
  // A local light (position w above one half): towards it, attenuated; else the direction, 1.
  p.Instruction(kSm4Lt, {r(10, "y"), Sm4Literal(0.5f), cb(0, "wwww")});
  p.Instruction(kSm4Movc, {r(1, "xyz"), t(10, "yyyy"), t(2, "xyzx"), t(1, "xyzx")});
  p.Instruction(kSm4Movc, {r(9, "w"), t(10, "yyyy"), t(9, "wwww"), Sm4Literal(1.0f)});
  p.Instruction(kSm4Dp3, {r(1, "w"), t(0, "xyzx"), t(1, "xyzx")});
  p.Instruction(kSm4Max, {r(1, "w"), t(1, "wwww"), Sm4Literal(0.0f)});
  p.Instruction(kSm4Mul, {r(1, "w"), t(1, "wwww"), t(9, "wwww")});
  sample(2, in(2, "xyxx"), 0);
  p.Instruction(kSm4Mul, {r(2, "xyz"), t(2, "xyzx"), cb(1, "xyzx")});
  p.Instruction(kSm4Mul, {Sm4Destination(kSm4Output, 0, "xyz"), t(2, "xyzx"), t(1, "wwww")});
  p.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 0, "w"), Sm4Literal(1.0f)});
  p.Instruction(kSm4Ret, {});
  pair.pixel = MakeSm4Container(TerrainPixelInputs(0x7, 0x3, 0x7), {kTargetOut}, p.Finish());
  return pair;
}

namespace {

// The pixel's own window position: v0 of the pixel stage (SV_Position), read with the mask used.
Sm4SignatureElement PixelPositionIn(uint32_t used) { return {"SV_POSITION", 0, kSm4SystemPosition, 0, 0xF, used}; }

// Target k of a pixel stage writing several.
Sm4SignatureElement TargetOut(uint32_t k) { return {"SV_TARGET", k, 0, k, 0xF, 0}; }

// r<into>.xy = the integer texel of the pixel's own position (zw 0: level 0), for loads texel for
// texel from a camera-sized texture.
void WritePixelTexel(Sm4ProgramWriter& p, uint32_t into) {
  p.Instruction(kSm4Ftoi, {Sm4Destination(kSm4Temp, into, "xy"), Sm4Source(kSm4Input, 0, "xyxx")});
  p.Instruction(kSm4Mov, {Sm4Destination(kSm4Temp, into, "zw"), Sm4IntegerLiteral(0)});
}

// r<into> = texture slot's texel at the integer texel in r<at>.
void LoadTexel(Sm4ProgramWriter& p, uint32_t into, uint32_t at, uint32_t slot) {
  p.Instruction(kSm4Load, {Sm4Destination(kSm4Temp, into, "xyzw"), Sm4Source(kSm4Temp, at, "xyzw"),
                           Sm4Source(kSm4Resource, slot, "xyzw")});
}

// r<index>.xyz = r<index>.xyz * 2 - 1 normalized: a normal stored in 0..1.
void WriteStoredNormal(Sm4ProgramWriter& p, uint32_t index) {
  const Sm4Operand rw = Sm4Destination(kSm4Temp, index, "w");
  p.Instruction(kSm4Mad, {Sm4Destination(kSm4Temp, index, "xyz"), Sm4Source(kSm4Temp, index, "xyzx"), Sm4Literal(2.0f),
                          Sm4Literal(-1.0f)});
  p.Instruction(kSm4Dp3, {rw, Sm4Source(kSm4Temp, index, "xyzx"), Sm4Source(kSm4Temp, index, "xyzx")});
  p.Instruction(kSm4Rsq, {rw, Sm4Source(kSm4Temp, index, "wwww")});
  p.Instruction(kSm4Mul, {Sm4Destination(kSm4Temp, index, "xyz"), Sm4Source(kSm4Temp, index, "xyzx"),
                          Sm4Source(kSm4Temp, index, "wwww")});
}

// The paths' vertex stage: the position through the draw matrix, and the clip position passed on
// as o1 so that a light pass can rebuild its window position as the screen-to-world matrix takes it.
std::vector<uint8_t> PathVertexProgram() {
  Sm4ProgramWriter w(kSm4VertexProgram);
  w.DeclareConstantBuffer(0, 4);
  w.DeclareInput(0, "xyz");
  w.DeclareOutput(0, "xyzw", kSm4SystemPosition);
  w.DeclareOutput(1, "xyzw");
  w.DeclareTemps(1);
  const Sm4Operand r0 = Sm4Destination(kSm4Temp, 0, "xyzw");
  const Sm4Operand r0Read = Sm4Source(kSm4Temp, 0, "xyzw");
  w.Instruction(kSm4Mul, {r0, Sm4Source(kSm4Input, 0, "yyyy"), Sm4ConstantSource(0, 1, "xyzw")});
  w.Instruction(kSm4Mad, {r0, Sm4ConstantSource(0, 0, "xyzw"), Sm4Source(kSm4Input, 0, "xxxx"), r0Read});
  w.Instruction(kSm4Mad, {r0, Sm4ConstantSource(0, 2, "xyzw"), Sm4Source(kSm4Input, 0, "zzzz"), r0Read});
  w.Instruction(kSm4Add, {r0, r0Read, Sm4ConstantSource(0, 3, "xyzw")});
  w.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 0, "xyzw"), r0Read});
  w.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 1, "xyzw"), r0Read});
  w.Instruction(kSm4Ret, {});
  return MakeSm4Container({kPositionIn}, {kPositionOut, {"TEXCOORD", 0, 0, 1, 0xF, 0}}, w.Finish());
}

// The pixel inputs of the paths' passes: the window position and the clip position (v1), read with
// the masks given.
Elements PathPixelInputs(uint32_t position, uint32_t clip) {
  return {PixelPositionIn(position), {"TEXCOORD", 0, 0, 1, 0xF, clip}};
}

// r4.xyz = the light at the pixel of the integer texel r0 and the unit normal r1.xyz. cb0: the light's
// colour, direction, position and kind (x of 3), the screen-to-world matrix (4-7) and the light
// matrix (8-11), all columns; t0 the camera's depth texture, t1 the falloff ramp, t2 a spot's cone
// texture. A directional light (kind 0) is its Lambert term; a point (1) or spot light (2) lights the
// world point the depth texture holds at the pixel, its window position rebuilt from the clip
// position (v1) over the depth texture's size: the falloff ramp at the squared distance in the
// light's space (the smaller of its red and alpha), a spot's cone at the projected point, nothing
// behind it. Uses r2 to r13.
void WritePathLight(Sm4ProgramWriter& p) {
  const auto r = [](uint32_t index, const char* mask) { return Sm4Destination(kSm4Temp, index, mask); };
  const auto t = [](uint32_t index, const char* swizzle) { return Sm4Source(kSm4Temp, index, swizzle); };
  const auto cb = [](uint32_t element, const char* swizzle) { return Sm4ConstantSource(0, element, swizzle); };
  const auto in = [](uint32_t index, const char* swizzle) { return Sm4Source(kSm4Input, index, swizzle); };
  const auto sample = [&p](uint32_t into, const Sm4Operand& at, uint32_t slot) {
    p.Instruction(kSm4Sample, {Sm4Destination(kSm4Temp, into, "xyzw"), at, Sm4Source(kSm4Resource, slot, "xyzw"),
                               Sm4Source(kSm4Sampler, slot, "")});
  };
  const auto normalize = [&](uint32_t index) {
    p.Instruction(kSm4Dp3, {r(index, "w"), t(index, "xyzx"), t(index, "xyzx")});
    p.Instruction(kSm4Rsq, {r(index, "w"), t(index, "wwww")});
    p.Instruction(kSm4Mul, {r(index, "xyz"), t(index, "xyzx"), t(index, "wwww")});
  };
  // A directional light: the colour by max(0, n . -normalize(dir)) into r3.
  p.Instruction(kSm4Mov, {r(2, "xyz"), cb(1, "xyzx")});
  normalize(2);
  p.Instruction(kSm4Dp3, {r(2, "x"), t(1, "xyzx"), t(2, "xyzx")});
  p.Instruction(kSm4Mul, {r(2, "x"), t(2, "xxxx"), Sm4Literal(-1.0f)});
  p.Instruction(kSm4Max, {r(2, "x"), t(2, "xxxx"), Sm4Literal(0.0f)});
  p.Instruction(kSm4Mul, {r(3, "xyz"), cb(0, "xyzx"), t(2, "xxxx")});
  // The depth at the pixel (r5.x) and the window position (r6.xy): the clip position's NDC to 0..1,
  // by the depth texture's size (r7.xy).
  LoadTexel(p, 5, 0, 0);
  p.Instruction(kSm4Div, {r(6, "xy"), in(1, "xyxx"), in(1, "wwww")});
  p.Instruction(kSm4Mad, {r(6, "xy"), t(6, "xyxx"), Sm4Literal(0.5f), Sm4Literal(0.5f)});
  p.Instruction(kSm4ResInfo, {r(7, "xyzw"), Sm4IntegerLiteral(0), Sm4Source(kSm4Resource, 0, "xyzw")});
  p.Instruction(kSm4Mul, {r(6, "xy"), t(6, "xyxx"), t(7, "xyxx")});
  // The world point p (r8.xyz) = the screen-to-world matrix by (window, depth, 1), over its w.
  p.Instruction(kSm4Mul, {r(8, "xyzw"), t(6, "yyyy"), cb(5, "xyzw")});
  p.Instruction(kSm4Mad, {r(8, "xyzw"), cb(4, "xyzw"), t(6, "xxxx"), t(8, "xyzw")});
  p.Instruction(kSm4Mad, {r(8, "xyzw"), cb(6, "xyzw"), t(5, "xxxx"), t(8, "xyzw")});
  p.Instruction(kSm4Add, {r(8, "xyzw"), t(8, "xyzw"), cb(7, "xyzw")});
  p.Instruction(kSm4Div, {r(8, "xyz"), t(8, "xyzx"), t(8, "wwww")});
  // l (r9) = the light matrix by (p, 1); the ramp at |l.xyz|^2 (r11), its value in r12.x.
  p.Instruction(kSm4Mul, {r(9, "xyzw"), t(8, "yyyy"), cb(9, "xyzw")});
  p.Instruction(kSm4Mad, {r(9, "xyzw"), cb(8, "xyzw"), t(8, "xxxx"), t(9, "xyzw")});
  p.Instruction(kSm4Mad, {r(9, "xyzw"), cb(10, "xyzw"), t(8, "zzzz"), t(9, "xyzw")});
  p.Instruction(kSm4Add, {r(9, "xyzw"), t(9, "xyzw"), cb(11, "xyzw")});
  p.Instruction(kSm4Dp3, {r(10, "x"), t(9, "xyzx"), t(9, "xyzx")});
  p.Instruction(kSm4Mov, {r(10, "y"), Sm4Literal(0.5f)});
  sample(11, t(10, "xyxx"), 1);
  p.Instruction(kSm4Min, {r(12, "x"), t(11, "xxxx"), t(11, "wwww")});
  // A spot (kind above 1.5): also its cone's alpha at l.xy / l.w + 1/2 where l.z is positive.
  p.Instruction(kSm4Div, {r(10, "zw"), t(9, "xxxy"), t(9, "wwww")});
  p.Instruction(kSm4Add, {r(10, "zw"), t(10, "xyzw"), Sm4Literal(0.5f)});
  sample(11, t(10, "zwzz"), 2);
  p.Instruction(kSm4Lt, {r(12, "y"), Sm4Literal(0.0f), t(9, "zzzz")});
  p.Instruction(kSm4Movc, {r(12, "y"), t(12, "yyyy"), t(11, "wwww"), Sm4Literal(0.0f)});
  p.Instruction(kSm4Mul, {r(12, "y"), t(12, "yyyy"), t(12, "xxxx")});
  p.Instruction(kSm4Lt, {r(12, "z"), Sm4Literal(1.5f), cb(3, "xxxx")});
  p.Instruction(kSm4Movc, {r(12, "x"), t(12, "zzzz"), t(12, "yyyy"), t(12, "xxxx")});
  // Towards the light from p (r13), its Lambert term by the attenuation, by the colour (r4).
  p.Instruction(kSm4Mad, {r(13, "xyz"), t(8, "xyzx"), Sm4Literal(-1.0f), cb(2, "xyzx")});
  normalize(13);
  p.Instruction(kSm4Dp3, {r(13, "w"), t(1, "xyzx"), t(13, "xyzx")});
  p.Instruction(kSm4Max, {r(13, "w"), t(13, "wwww"), Sm4Literal(0.0f)});
  p.Instruction(kSm4Mul, {r(13, "w"), t(13, "wwww"), t(12, "xxxx")});
  p.Instruction(kSm4Mul, {r(4, "xyz"), cb(0, "xyzx"), t(13, "wwww")});
  // The directional light's term where the kind is below one half.
  p.Instruction(kSm4Lt, {r(12, "w"), cb(3, "xxxx"), Sm4Literal(0.5f)});
  p.Instruction(kSm4Movc, {r(4, "xyz"), t(12, "wwww"), t(3, "xyzx"), t(4, "xyzx")});
}

// The declarations of a light pass's pixel stage: cb0 the light values, t0-t2 the light's textures
// and own more of the pass's (read texel for texel), the window and clip positions.
void DeclarePathLightPixelStage(Sm4ProgramWriter& p, uint32_t own, uint32_t temps) {
  p.DeclareConstantBuffer(0, 12);
  for (uint32_t slot = 1; slot < 3; ++slot) p.DeclareSampler(slot);
  for (uint32_t slot = 0; slot < 3 + own; ++slot) p.DeclareResource(slot, kSm4ResourceTexture2D);
  p.DeclarePixelPositionInput(0, "xy");
  p.DeclarePixelInput(1, "xyzw");
  p.DeclareOutput(0, "xyzw");
  p.DeclareTemps(temps);
}

// A light pass of the paths on the pixel's normal r1 (read by normal from its own textures past
// t2), its colour written by finish from the light in r4.
D3D11ProgramPair PathLightProgram(void (*normal)(Sm4ProgramWriter&), void (*finish)(Sm4ProgramWriter&),
                                  uint32_t own) {
  Sm4ProgramWriter p(kSm4PixelProgram);
  DeclarePathLightPixelStage(p, own, 15);
  WritePixelTexel(p, 0);
  normal(p);
  WritePathLight(p);
  finish(p);
  p.Instruction(kSm4Ret, {});
  return {PathVertexProgram(), MakeSm4Container(PathPixelInputs(0x3, 0xF), {kTargetOut}, p.Finish())};
}

// A full-screen pass reading textures texel for texel (t0 onwards, textures of them; a cube, read
// along a direction, at cube when it is not 0), its colour written by body from the texel r0.
D3D11ProgramPair PathScreenProgram(uint32_t textures, uint32_t cube, uint32_t temps, void (*body)(Sm4ProgramWriter&)) {
  Sm4ProgramWriter p(kSm4PixelProgram);
  if (cube != 0) p.DeclareSampler(cube);
  for (uint32_t slot = 0; slot < textures; ++slot) {
    p.DeclareResource(slot, slot == cube && cube != 0 ? kSm4ResourceTextureCube : kSm4ResourceTexture2D);
  }
  if (textures != 0) p.DeclarePixelPositionInput(0, "xy");
  p.DeclareOutput(0, "xyzw");
  p.DeclareTemps(temps);
  if (textures != 0) WritePixelTexel(p, 0);
  body(p);
  p.Instruction(kSm4Ret, {});
  return {PathVertexProgram(), MakeSm4Container(PathPixelInputs(textures != 0 ? 0x3 : 0, 0), {kTargetOut}, p.Finish())};
}

const auto kOut = [](const char* mask) { return Sm4Destination(kSm4Output, 0, mask); };

// The lit shader's vertex stage for the path passes (the world normal at v1, the texture set at v2)
// and its pixel stage's inputs, the window position first.
Elements LitPathPixelInputs(uint32_t normal, uint32_t texCoord, uint32_t position) {
  return {PixelPositionIn(position),
          {"NORMAL", 0, 0, 1, 0x7, normal},
          {"TEXCOORD", 0, 0, 2, 0x3, texCoord}};
}

}  // namespace

D3D11ProgramPair MakeDeferredPathD3D11Program(EngineProgram program) {
  switch (program) {
    case EngineProgram::kDeferredLight:
      // The normal from G-buffer target 2 (t4); the light on the albedo (t3, r14), alpha untouched.
      return PathLightProgram(
          [](Sm4ProgramWriter& p) {
            LoadTexel(p, 1, 0, 4);
            WriteStoredNormal(p, 1);
            LoadTexel(p, 14, 0, 3);
          },
          [](Sm4ProgramWriter& p) {
            p.Instruction(kSm4Mul, {kOut("xyz"), Sm4Source(kSm4Temp, 14, "xyzx"), Sm4Source(kSm4Temp, 4, "xyzx")});
            p.Instruction(kSm4Mov, {kOut("w"), Sm4Literal(0.0f)});
          },
          2);
    case EngineProgram::kPrePassLight:
    case EngineProgram::kPrePassLightHdr: {
      // The normal from the normals texture (t3); 2 to the minus the light (opaque), or in HDR the
      // light itself (alpha 0).
      const auto normal = [](Sm4ProgramWriter& p) {
        LoadTexel(p, 1, 0, 3);
        WriteStoredNormal(p, 1);
      };
      if (program == EngineProgram::kPrePassLightHdr) {
        return PathLightProgram(
            normal,
            [](Sm4ProgramWriter& p) {
              p.Instruction(kSm4Mov, {kOut("xyz"), Sm4Source(kSm4Temp, 4, "xyzx")});
              p.Instruction(kSm4Mov, {kOut("w"), Sm4Literal(0.0f)});
            },
            1);
      }
      return PathLightProgram(
          normal,
          [](Sm4ProgramWriter& p) {
            p.Instruction(kSm4Mul, {Sm4Destination(kSm4Temp, 4, "xyz"), Sm4Source(kSm4Temp, 4, "xyzx"), Sm4Literal(-1.0f)});
            p.Instruction(kSm4Exp, {kOut("xyz"), Sm4Source(kSm4Temp, 4, "xyzx")});
            p.Instruction(kSm4Mov, {kOut("w"), Sm4Literal(1.0f)});
          },
          1);
    }
    case EngineProgram::kDeferredFinal:
      // The lit target 3 (t0) as it is, blended by its alpha.
      return PathScreenProgram(1, 0, 2, [](Sm4ProgramWriter& p) {
        LoadTexel(p, 1, 0, 0);
        p.Instruction(kSm4Mov, {kOut("xyzw"), Sm4Source(kSm4Temp, 1, "xyzw")});
      });
    case EngineProgram::kReflectionsProbe:
      // The probe (t2) along the normal (t1), by the specular colour (t0); alpha 0.
      return PathScreenProgram(3, 2, 3, [](Sm4ProgramWriter& p) {
        LoadTexel(p, 1, 0, 0);
        LoadTexel(p, 2, 0, 1);
        WriteStoredNormal(p, 2);
        p.Instruction(kSm4Sample, {Sm4Destination(kSm4Temp, 2, "xyzw"), Sm4Source(kSm4Temp, 2, "xyzx"),
                                   Sm4Source(kSm4Resource, 2, "xyzw"), Sm4Source(kSm4Sampler, 2, "")});
        p.Instruction(kSm4Mul, {kOut("xyz"), Sm4Source(kSm4Temp, 1, "xyzx"), Sm4Source(kSm4Temp, 2, "xyzx")});
        p.Instruction(kSm4Mov, {kOut("w"), Sm4Literal(0.0f)});
      });
    case EngineProgram::kReflectionsComposite:
      return PathScreenProgram(1, 0, 2, [](Sm4ProgramWriter& p) {
        LoadTexel(p, 1, 0, 0);
        p.Instruction(kSm4Mov, {kOut("xyz"), Sm4Source(kSm4Temp, 1, "xyzx")});
        p.Instruction(kSm4Mov, {kOut("w"), Sm4Literal(0.0f)});
      });
    case EngineProgram::kStencilMark:
      return PathScreenProgram(0, 0, 0, [](Sm4ProgramWriter& p) {
        p.Instruction(kSm4Mov, {kOut("xyzw"), Sm4Literal(0.0f)});
      });
    case EngineProgram::kDepthNormals:
      // The stored normal (t0) and the depth (t1).
      return PathScreenProgram(2, 0, 3, [](Sm4ProgramWriter& p) {
        LoadTexel(p, 1, 0, 0);
        LoadTexel(p, 2, 0, 1);
        p.Instruction(kSm4Mov, {kOut("xyz"), Sm4Source(kSm4Temp, 1, "xyzx")});
        p.Instruction(kSm4Mov, {kOut("w"), Sm4Source(kSm4Temp, 2, "xxxx")});
      });
    default: break;
  }
  return {};
}

D3D11ProgramPair MakeSampleLitPathD3D11Program(EngineProgram program) {
  D3D11ProgramPair pair = MakeSampleLitD3D11Program();
  const auto r = [](uint32_t index, const char* mask) { return Sm4Destination(kSm4Temp, index, mask); };
  const auto t = [](uint32_t index, const char* swizzle) { return Sm4Source(kSm4Temp, index, swizzle); };
  const Sm4Operand normalIn = Sm4Source(kSm4Input, 1, "xyzx");
  Sm4ProgramWriter p(kSm4PixelProgram);
  if (program == EngineProgram::kSampleLitPrePassBase) {
    // The world normal mapped to 0..1, opaque.
    p.DeclarePixelInput(1, "xyz");
    p.DeclareOutput(0, "xyzw");
    p.DeclareTemps(1);
    p.Instruction(kSm4Dp3, {r(0, "w"), normalIn, normalIn});
    p.Instruction(kSm4Rsq, {r(0, "w"), t(0, "wwww")});
    p.Instruction(kSm4Mul, {r(0, "xyz"), t(0, "wwww"), normalIn});
    p.Instruction(kSm4Mad, {kOut("xyz"), t(0, "xyzx"), Sm4Literal(0.5f), Sm4Literal(0.5f)});
    p.Instruction(kSm4Mov, {kOut("w"), Sm4Literal(1.0f)});
    p.Instruction(kSm4Ret, {});
    pair.pixel = MakeSm4Container(LitPathPixelInputs(0x7, 0, 0), {kTargetOut}, p.Finish());
    return pair;
  }
  // cb0 the lit shader's light values (the harmonics from 2); t0 the texture at v2 into r5.
  p.DeclareConstantBuffer(0, 9);
  p.DeclareSampler(0);
  p.DeclareResource(0, kSm4ResourceTexture2D);
  const bool gBuffer = program == EngineProgram::kSampleLitGBuffer;
  if (!gBuffer) p.DeclareResource(1, kSm4ResourceTexture2D);
  if (!gBuffer) p.DeclarePixelPositionInput(0, "xy");
  p.DeclarePixelInput(1, "xyz");
  p.DeclarePixelInput(2, "xy");
  for (uint32_t k = 0; k < (gBuffer ? 4u : 1u); ++k) p.DeclareOutput(k, "xyzw");
  p.DeclareTemps(7);
  p.Instruction(kSm4Sample, {r(5, "xyzw"), Sm4Source(kSm4Input, 2, "xyxx"), Sm4Source(kSm4Resource, 0, "xyzw"),
                             Sm4Source(kSm4Sampler, 0, "")});
  WriteAmbient(p, normalIn);
  if (gBuffer) {
    // The albedo, no specular colour, the normal in 0..1 and the ambient light on the albedo, each
    // with alpha 1 but the specular's.
    const auto o = [](uint32_t k, const char* mask) { return Sm4Destination(kSm4Output, k, mask); };
    p.Instruction(kSm4Mov, {o(0, "xyz"), t(5, "xyzx")});
    p.Instruction(kSm4Mov, {o(0, "w"), Sm4Literal(1.0f)});
    p.Instruction(kSm4Mov, {o(1, "xyzw"), Sm4Literal(0.0f)});
    p.Instruction(kSm4Mad, {o(2, "xyz"), t(0, "xyzx"), Sm4Literal(0.5f), Sm4Literal(0.5f)});
    p.Instruction(kSm4Mov, {o(2, "w"), Sm4Literal(1.0f)});
    p.Instruction(kSm4Mul, {o(3, "xyz"), t(5, "xyzx"), t(2, "xyzx")});
    p.Instruction(kSm4Mov, {o(3, "w"), Sm4Literal(1.0f)});
    p.Instruction(kSm4Ret, {});
    pair.pixel = MakeSm4Container(LitPathPixelInputs(0x7, 0x3, 0), {TargetOut(0), TargetOut(1), TargetOut(2), TargetOut(3)},
                                  p.Finish());
    return pair;
  }
  // The final pass: the light buffer (t1) at the pixel holds 2 to the minus the gathered light;
  // -log2 of it (at least 1/4096) plus the ambient light, on the texture's colour.
  WritePixelTexel(p, 6);
  LoadTexel(p, 6, 6, 1);
  p.Instruction(kSm4Max, {r(6, "xyz"), t(6, "xyzx"), Sm4Literal(1.0f / 4096.0f)});
  p.Instruction(kSm4Log, {r(6, "xyz"), t(6, "xyzx")});
  p.Instruction(kSm4Mad, {r(2, "xyz"), t(6, "xyzx"), Sm4Literal(-1.0f), t(2, "xyzx")});
  p.Instruction(kSm4Mul, {kOut("xyz"), t(5, "xyzx"), t(2, "xyzx")});
  p.Instruction(kSm4Mov, {kOut("w"), Sm4Literal(1.0f)});
  p.Instruction(kSm4Ret, {});
  pair.pixel = MakeSm4Container(LitPathPixelInputs(0x7, 0x3, 0x3), {kTargetOut}, p.Finish());
  return pair;
}

std::vector<uint8_t> MakeD3D11ProgramTable(EngineProgram program, const char* texture, bool brokenPixel) {
  const std::vector<std::vector<uint8_t>> blobs = MakeD3D11ProgramBlobs(program, texture, brokenPixel);
  return MakeGpuProgramBlobTable(blobs);
}

std::vector<std::vector<uint8_t>> MakeD3D11ProgramBlobs(EngineProgram program, const char* texture, bool brokenPixel) {
  GpuProgramBlobContents vertex;
  GpuProgramBlobContents fragment;
  D3D11ProgramPair pair;
  switch (program) {
    case EngineProgram::kDefault:
      pair = MakeEngineDefaultD3D11Program();
      vertex = VertexContents({kPositionChannel}, false);
      fragment.buffers.push_back({"MaterialValues", 16, {VectorParameter("_Color", 0)}});
      fragment.bindings.push_back({"MaterialValues", kBlobBindingConstantBuffer, 0, 0});
      break;
    case EngineProgram::kVertexColor:
      pair = MakeVertexColorD3D11Program();
      vertex = VertexContents({kPositionChannel, kColorChannel}, false);
      break;
    case EngineProgram::kScreenTexture:
    case EngineProgram::kFont:
      pair = program == EngineProgram::kFont ? MakeFontD3D11Program() : MakeScreenTextureD3D11Program();
      vertex = VertexContents({kPositionChannel, kColorChannel, kFirstUVChannel}, false);
      fragment.bindings.push_back({texture, kBlobBindingTexture, 0, kTextureDimension2D});
      break;
    case EngineProgram::kGuiText:
    case EngineProgram::kGuiTexture:
      pair = MakeGuiD3D11Program(program == EngineProgram::kGuiText);
      vertex = VertexContents({kPositionChannel, kColorChannel, kFirstUVChannel}, false);
      vertex.buffers[0].size = 192;
      vertex.buffers[0].parameters.push_back(MatrixParameter(kModelView, 64));
      vertex.buffers[0].parameters.push_back(MatrixParameter("_GuiClipMatrix", 128));
      fragment.bindings.push_back({texture, kBlobBindingTexture, 0, kTextureDimension2D});
      fragment.bindings.push_back({"_GuiClipTexture", kBlobBindingTexture, 1, kTextureDimension2D});
      break;
    case EngineProgram::kUnlitTexture:
      pair = MakeUnlitTextureD3D11Program();
      vertex = VertexContents({kPositionChannel, kFirstUVChannel}, false);
      fragment.bindings.push_back({texture, kBlobBindingTexture, 0, kTextureDimension2D});
      break;
    case EngineProgram::kSampleSky:
      pair = MakeSampleSkyD3D11Program();
      vertex = VertexContents({kPositionChannel}, false);
      break;
    case EngineProgram::kSampleHalo:
      pair = MakeSampleHaloD3D11Program();
      vertex = VertexContents({kPositionChannel, kColorChannel, kFirstUVChannel}, false);
      break;
    case EngineProgram::kSampleImpostor:
    case EngineProgram::kSampleTreeCard:
      pair = MakeSampleImpostorD3D11Program(program == EngineProgram::kSampleTreeCard);
      vertex = VertexContents({kPositionChannel, kFirstUVChannel, kFirstUVChannel + 1}, false);
      vertex.buffers.push_back(content_tools::SampleImpostorValues("ImpostorValues", 16));
      vertex.bindings.push_back({"ImpostorValues", kBlobBindingConstantBuffer, 1, 0});
      break;
    case EngineProgram::kImageInvert:
    case EngineProgram::kTreeBillboardPass:
      pair = program == EngineProgram::kImageInvert ? MakeImageInvertD3D11Program()
                                                    : MakeTreeBillboardPassD3D11Program();
      vertex = VertexContents({kPositionChannel, kFirstUVChannel}, false);
      if (program == EngineProgram::kTreeBillboardPass) {
        fragment.buffers.push_back({"BillboardValues", 16, {VectorParameter("_TreeBillboardTint", 0)}});
        fragment.bindings.push_back({"BillboardValues", kBlobBindingConstantBuffer, 0, 0});
      }
      fragment.bindings.push_back({texture, kBlobBindingTexture, 0, kTextureDimension2D});
      break;
    case EngineProgram::kTreeBillboardBatch:
      pair = MakeTreeBillboardBatchD3D11Program();
      vertex = VertexContents({kPositionChannel, kColorChannel, kFirstUVChannel, kFirstUVChannel + 1}, false);
      vertex.buffers.push_back({"TreeBatchValues", 16, {VectorParameter("_TreeAtlasAxis0", 0)}});
      vertex.bindings.push_back({"TreeBatchValues", kBlobBindingConstantBuffer, 1, 0});
      fragment.bindings.push_back({texture, kBlobBindingTexture, 0, kTextureDimension2D});
      break;
    case EngineProgram::kSampleTreeBox:
      pair = MakeSampleTreeBoxD3D11Program();
      vertex = VertexContents({kPositionChannel, kNormalChannel, kFirstUVChannel}, true);
      fragment.bindings.push_back({texture, kBlobBindingTexture, 0, kTextureDimension2D});
      break;
    case EngineProgram::kTerrainSplat:
    case EngineProgram::kTerrainBaseMap:
    case EngineProgram::kTerrainHeightGrey: {
      pair = MakeTerrainD3D11Program(program);
      vertex = VertexContents({kPositionChannel, kNormalChannel, kFirstUVChannel}, true);
      std::vector<std::string> textures;
      if (program == EngineProgram::kTerrainHeightGrey) {
        fragment.buffers.push_back({"HeightValues", 16, {content_tools::FloatParameter("_TerrainHeightRange", 0)}});
      } else if (program == EngineProgram::kTerrainBaseMap) {
        fragment.buffers.push_back(TerrainLightValues(160));
        textures = {"_TerrainBaseMap", "_TerrainSurfaceGrey"};
      } else {
        GpuProgramBlobBuffer values = TerrainLightValues(320);
        textures.push_back("_TerrainControl");
        for (uint32_t k = 0; k < 4; ++k) {
          const std::string index = std::to_string(k);
          values.parameters.push_back(VectorParameter(("_TerrainSplat" + index + "_ScaleOffset").c_str(), 160 + 16 * k));
          values.parameters.push_back(VectorParameter(("_TerrainLayerColor" + index).c_str(), 224 + 16 * k));
          values.parameters.push_back(content_tools::FloatParameter(("_TerrainLayerW" + index).c_str(), 288 + 4 * k));
          values.parameters.push_back(
              content_tools::FloatParameter(("_TerrainLayerScalar" + index).c_str(), 304 + 4 * k));
          textures.push_back("_TerrainSplat" + index);
        }
        for (uint32_t k = 0; k < 4; ++k) textures.push_back("_TerrainNormal" + std::to_string(k));
        fragment.buffers.push_back(values);
      }
      fragment.bindings.push_back({fragment.buffers[0].name, kBlobBindingConstantBuffer, 0, 0});
      for (uint32_t k = 0; k < textures.size(); ++k) {
        fragment.bindings.push_back({textures[k], kBlobBindingTexture, k, kTextureDimension2D});
      }
      break;
    }
    case EngineProgram::kTerrainGiInput:
      pair = MakeTerrainD3D11Program(program);
      vertex = VertexContents({kPositionChannel, kFirstUVChannel}, false);
      vertex.buffers.push_back({"GiPlacementValues", 16, {VectorParameter("_TerrainBaseMap_ScaleOffset", 0)}});
      vertex.bindings.push_back({"GiPlacementValues", kBlobBindingConstantBuffer, 1, 0});
      fragment.buffers.push_back({"GiRequestValues", 32, {VectorParameter("_GiInputPassRequest", 16)}});
      fragment.bindings.push_back({"GiRequestValues", kBlobBindingConstantBuffer, 0, 0});
      fragment.bindings.push_back({"_TerrainBaseMap", kBlobBindingTexture, 0, kTextureDimension2D});
      break;
    case EngineProgram::kSampleLitGi:
      pair = MakeSampleLitGiD3D11Program();
      vertex = VertexContents({kPositionChannel, kNormalChannel, kFirstUVChannel, kFirstUVChannel + 1}, true);
      vertex.buffers.push_back({"LightmapValues", 16, {VectorParameter("_DynamicLightmapScaleOffset", 0)}});
      vertex.bindings.push_back({"LightmapValues", kBlobBindingConstantBuffer, 1, 0});
      fragment.buffers.push_back(content_tools::SampleLitLightValues("LightValues", 144, 16));
      fragment.bindings.push_back({"LightValues", kBlobBindingConstantBuffer, 0, 0});
      fragment.bindings.push_back({texture, kBlobBindingTexture, 0, kTextureDimension2D});
      fragment.bindings.push_back({"_DynamicLightmap", kBlobBindingTexture, 1, kTextureDimension2D});
      break;
    case EngineProgram::kSampleLitExtraLight:
      pair = MakeSampleLitExtraLightD3D11Program();
      vertex = VertexContents({kPositionChannel, kNormalChannel, kFirstUVChannel}, true);
      fragment.buffers.push_back({"ExtraLightValues",
                                  96,
                                  {VectorParameter("_MainLightPosition", 0), VectorParameter("_MainLightColor", 16),
                                   MatrixParameter("_LightMatrix", 32)}});
      fragment.bindings.push_back({"ExtraLightValues", kBlobBindingConstantBuffer, 0, 0});
      fragment.bindings.push_back({texture, kBlobBindingTexture, 0, kTextureDimension2D});
      fragment.bindings.push_back({"_LightTexture", kBlobBindingTexture, 1, kTextureDimension2D});
      fragment.bindings.push_back({"_LightTextureB", kBlobBindingTexture, 2, kTextureDimension2D});
      break;
    case EngineProgram::kSampleLitGiInput:
      pair = MakeSampleLitGiInputD3D11Program();
      vertex = VertexContents({kPositionChannel, kFirstUVChannel, kFirstUVChannel + 1}, false);
      vertex.buffers.push_back({"GiPlacementValues", 16, {VectorParameter("_DynamicLightmapScaleOffset", 0)}});
      vertex.bindings.push_back({"GiPlacementValues", kBlobBindingConstantBuffer, 1, 0});
      fragment.buffers.push_back({"GiRequestValues",
                                  32,
                                  {VectorParameter("_EmissionColor", 0), VectorParameter("_GiInputPassRequest", 16)}});
      fragment.bindings.push_back({"GiRequestValues", kBlobBindingConstantBuffer, 0, 0});
      fragment.bindings.push_back({texture, kBlobBindingTexture, 0, kTextureDimension2D});
      break;
    case EngineProgram::kGiPreview:
      pair = MakeGiPreviewD3D11Program();
      vertex = VertexContents({kPositionChannel, kFirstUVChannel}, false);
      fragment.buffers.push_back({"PreviewValues",
                                  48,
                                  {content_tools::FloatParameter("_GiPreviewDecode", 0),
                                   VectorParameter("_GiPreviewRange", 16),
                                   content_tools::FloatParameter("_GiPreviewGamma", 32)}});
      fragment.bindings.push_back({"PreviewValues", kBlobBindingConstantBuffer, 0, 0});
      fragment.bindings.push_back({texture, kBlobBindingTexture, 0, kTextureDimension2D});
      break;
    case EngineProgram::kGiChartOverlay:
      pair = MakeGiChartOverlayD3D11Program();
      vertex = VertexContents({kPositionChannel, kFirstUVChannel + 1}, false);
      vertex.buffers.push_back({"OverlayValues", 16, {VectorParameter("_DynamicLightmapScaleOffset", 0)}});
      vertex.bindings.push_back({"OverlayValues", kBlobBindingConstantBuffer, 1, 0});
      fragment.buffers.push_back({"MaterialValues", 16, {VectorParameter("_Color", 0)}});
      fragment.bindings.push_back({"MaterialValues", kBlobBindingConstantBuffer, 0, 0});
      break;
    case EngineProgram::kCubeDownsample:
    case EngineProgram::kCubeCopy:
    case EngineProgram::kCubeBlend: {
      pair = MakeCubePassD3D11Program(program);
      vertex = VertexContents({kPositionChannel, kFirstUVChannel}, false);
      GpuProgramBlobBuffer values{"CubePassValues", 16, {}};
      if (program == EngineProgram::kCubeBlend) {
        values.parameters = {content_tools::FloatParameter("_CubeBlendFactor", 0),
                             content_tools::FloatParameter("_CubeSourceLevel", 4)};
        fragment.bindings.push_back({"_CubeBlendFirst", kBlobBindingTexture, 0, content_tools::kTextureDimensionCube});
        fragment.bindings.push_back({"_CubeBlendSecond", kBlobBindingTexture, 1, content_tools::kTextureDimensionCube});
      } else {
        values.parameters = {content_tools::FloatParameter("_CubeSourceLevel", 0)};
        if (program == EngineProgram::kCubeDownsample) {
          values.parameters.push_back(content_tools::FloatParameter("_CubeTexelSize", 4));
          values.parameters.push_back(content_tools::FloatParameter("_CubeFilterWeight", 8));
          values.parameters.push_back(content_tools::FloatParameter("_CubeFilterParameter", 12));
        }
        fragment.bindings.push_back({"_CubeSource", kBlobBindingTexture, 0, content_tools::kTextureDimensionCube});
      }
      fragment.buffers.insert(fragment.buffers.begin(), values);
      fragment.bindings.insert(fragment.bindings.begin(), {"CubePassValues", kBlobBindingConstantBuffer, 0, 0});
      break;
    }
    case EngineProgram::kSampleLitGBuffer:
    case EngineProgram::kSampleLitPrePassBase:
    case EngineProgram::kSampleLitPrePassFinal:
      pair = MakeSampleLitPathD3D11Program(program);
      vertex = VertexContents({kPositionChannel, kNormalChannel, kFirstUVChannel}, true);
      if (program == EngineProgram::kSampleLitPrePassBase) break;
      fragment.buffers.push_back(content_tools::SampleLitLightValues("LightValues", 144, 16));
      fragment.bindings.push_back({"LightValues", kBlobBindingConstantBuffer, 0, 0});
      fragment.bindings.push_back({texture, kBlobBindingTexture, 0, kTextureDimension2D});
      if (program == EngineProgram::kSampleLitPrePassFinal) {
        fragment.bindings.push_back({"_LightBuffer", kBlobBindingTexture, 1, kTextureDimension2D});
      }
      break;
    case EngineProgram::kDeferredLight:
    case EngineProgram::kPrePassLight:
    case EngineProgram::kPrePassLightHdr: {
      pair = MakeDeferredPathD3D11Program(program);
      vertex = VertexContents({kPositionChannel}, false);
      fragment.buffers.push_back(content_tools::DeferredLightValues());
      fragment.bindings.push_back({"DeferredLightValues", kBlobBindingConstantBuffer, 0, 0});
      std::vector<const char*> textures = {"_CameraDepthTexture", "_DeferredFalloff", "_DeferredSpotTexture"};
      if (program == EngineProgram::kDeferredLight) {
        textures.push_back("_GBufferTexture0");
        textures.push_back("_GBufferTexture2");
      } else {
        textures.push_back("_CameraNormalsTexture");
      }
      for (uint32_t k = 0; k < textures.size(); ++k) {
        fragment.bindings.push_back({textures[k], kBlobBindingTexture, k, kTextureDimension2D});
      }
      break;
    }
    case EngineProgram::kDeferredFinal:
    case EngineProgram::kReflectionsProbe:
    case EngineProgram::kReflectionsComposite:
    case EngineProgram::kStencilMark:
    case EngineProgram::kDepthNormals: {
      pair = MakeDeferredPathD3D11Program(program);
      vertex = VertexContents({kPositionChannel}, false);
      std::vector<const char*> textures;
      if (program == EngineProgram::kDeferredFinal) textures = {"_LightBuffer"};
      if (program == EngineProgram::kReflectionsProbe) textures = {"_GBufferTexture1", "_GBufferTexture2", "_ProbeCube"};
      if (program == EngineProgram::kReflectionsComposite) textures = {"_DeferredReflections"};
      if (program == EngineProgram::kDepthNormals) textures = {"_GBufferTexture2", "_CameraDepthTexture"};
      for (uint32_t k = 0; k < textures.size(); ++k) {
        const bool cube = program == EngineProgram::kReflectionsProbe && k == 2;
        fragment.bindings.push_back({textures[k], kBlobBindingTexture, k,
                                     cube ? content_tools::kTextureDimensionCube : kTextureDimension2D});
      }
      break;
    }
    case EngineProgram::kSampleLit: {
      pair = MakeSampleLitD3D11Program();
      vertex = VertexContents({kPositionChannel, kNormalChannel, kFirstUVChannel}, true);
      fragment.buffers.push_back(content_tools::SampleLitLightValues("LightValues", 144, 16));
      fragment.bindings.push_back({"LightValues", kBlobBindingConstantBuffer, 0, 0});
      fragment.bindings.push_back({texture, kBlobBindingTexture, 0, kTextureDimension2D});
      break;
    }
  }
  if (brokenPixel) {
    // The container ends 8 bytes into its program chunk's data; its header still gives the full size.
    const uint8_t* chunk = FindDxbcChunk(pair.pixel.data(), pair.pixel.size(), MakeDxbcTag('S', 'H', 'D', 'R'));
    if (chunk == nullptr) chunk = FindDxbcChunk(pair.pixel.data(), pair.pixel.size(), MakeDxbcTag('S', 'H', 'E', 'X'));
    if (chunk != nullptr) pair.pixel.resize(static_cast<size_t>(chunk - pair.pixel.data()) + 16);
  }
  return {Blob(kD3D11VertexProgramType, pair.vertex, vertex), Blob(kD3D11FragmentProgramType, pair.pixel, fragment)};
}

D3D11ProgramPair MakeDetailD3D11Program(int32_t kind) {
  D3D11ProgramPair pair;
  const bool billboard = kind == kDetailKindBillboard;
  const bool fallback = kind < kDetailKindBillboard || kind > kDetailKindGrass;
  // v0 the terrain-local position, v1 the normal, v2 the colour (alpha: how far the wind moves
  // it), v3 the atlas UV set, v4 a billboard's corner offset. o1 the world normal, o2 the colour,
  // o3 the UV set, o4.x the fade. cb0 the draw's matrices; cb1 the camera in terrain space with
  // the reciprocal of the squared fade distance, the wind (phase, grass sway, mesh sway), and the
  // billboards' right and up axes.
  Elements inputs = {kPositionIn, {"NORMAL", 0, 0, 1, 0x7, 0x7}, {"COLOR", 0, 0, 2, 0xF, 0xF},
                     {"TEXCOORD", 0, 0, 3, 0x3, 0x3}};
  if (billboard) inputs.push_back({"TANGENT", 0, 0, 4, 0xF, 0x3});
  const Elements outputs = {kPositionOut, {"NORMAL", 0, 0, 1, 0x7, 0}, {"COLOR", 0, 0, 2, 0xF, 0},
                            {"TEXCOORD", 0, 0, 3, 0x3, 0}, {"TEXCOORD", 1, 0, 4, 0x1, 0}};
  Sm4ProgramWriter w(kSm4VertexProgram);
  w.DeclareConstantBuffer(0, 8);
  w.DeclareConstantBuffer(1, 4);
  w.DeclareInput(0, "xyz");
  w.DeclareInput(1, "xyz");
  w.DeclareInput(2, "xyzw");
  w.DeclareInput(3, "xy");
  if (billboard) w.DeclareInput(4, "xy");
  w.DeclareOutput(0, "xyzw", kSm4SystemPosition);
  w.DeclareOutput(1, "xyz");
  w.DeclareOutput(2, "xyzw");
  w.DeclareOutput(3, "xy");
  w.DeclareOutput(4, "x");
  w.DeclareTemps(4);
  auto r = [](uint32_t index, const char* mask) { return Sm4Destination(kSm4Temp, index, mask); };
  auto t = [](uint32_t index, const char* swizzle) { return Sm4Source(kSm4Temp, index, swizzle); };
  auto in = [](uint32_t index, const char* swizzle) { return Sm4Source(kSm4Input, index, swizzle); };
  auto values = [](uint32_t element, const char* swizzle) { return Sm4ConstantSource(1, element, swizzle); };
  // r0.xyz = where the vertex is drawn.
  if (billboard) {
    // Stood up from the foot along the right and up axes by the corner offset.
    w.Instruction(kSm4Mad, {r(0, "xyz"), values(2, "xyzx"), in(4, "xxxx"), in(0, "xyzx")});
    w.Instruction(kSm4Mad, {r(0, "xyz"), values(3, "xyzx"), in(4, "yyyy"), t(0, "xyzx")});
  } else if (fallback) {
    w.Instruction(kSm4Mov, {r(0, "xyz"), in(0, "xyzx")});
  } else {
    // The sway: phase = wind phase + x 0.37 + z 0.23; moved by (sin phase, 0, cos 0.8 phase) times
    // the kind's sway times the colour's alpha.
    w.Instruction(kSm4Mad, {r(1, "x"), in(0, "xxxx"), Sm4Literal(0.37f), values(1, "xxxx")});
    w.Instruction(kSm4Mad, {r(1, "x"), in(0, "zzzz"), Sm4Literal(0.23f), t(1, "xxxx")});
    w.Instruction(kSm4Mul, {r(1, "y"), t(1, "xxxx"), Sm4Literal(0.8f)});
    w.Instruction(kSm4Sincos, {r(2, "x"), r(3, "x"), t(1, "xxxx")});
    w.Instruction(kSm4Sincos, {r(3, "y"), r(2, "z"), t(1, "yyyy")});
    w.Instruction(kSm4Mov, {r(2, "y"), Sm4Literal(0.0f)});
    w.Instruction(kSm4Mul, {r(1, "z"), values(1, kind == kDetailKindGrass ? "yyyy" : "zzzz"), in(2, "wwww")});
    w.Instruction(kSm4Mad, {r(0, "xyz"), t(2, "xyzx"), t(1, "zzzz"), in(0, "xyzx")});
  }
  w.Instruction(kSm4Mul, {r(1, "xyzw"), t(0, "yyyy"), Sm4ConstantSource(0, 1, "xyzw")});
  w.Instruction(kSm4Mad, {r(1, "xyzw"), Sm4ConstantSource(0, 0, "xyzw"), t(0, "xxxx"), t(1, "xyzw")});
  w.Instruction(kSm4Mad, {r(1, "xyzw"), Sm4ConstantSource(0, 2, "xyzw"), t(0, "zzzz"), t(1, "xyzw")});
  w.Instruction(kSm4Add, {Sm4Destination(kSm4Output, 0, "xyzw"), t(1, "xyzw"), Sm4ConstantSource(0, 3, "xyzw")});
  // The normal through the world matrix's upper 3 x 3 (cb0[4..6]); colour and UV set passed.
  w.Instruction(kSm4Mul, {r(2, "xyz"), in(1, "yyyy"), Sm4ConstantSource(0, 5, "xyzx")});
  w.Instruction(kSm4Mad, {r(2, "xyz"), Sm4ConstantSource(0, 4, "xyzx"), in(1, "xxxx"), t(2, "xyzx")});
  w.Instruction(kSm4Mad, {Sm4Destination(kSm4Output, 1, "xyz"), Sm4ConstantSource(0, 6, "xyzx"), in(1, "zzzz"),
                          t(2, "xyzx")});
  w.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 2, "xyzw"), in(2, "xyzw")});
  w.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 3, "xy"), in(3, "xyxx")});
  // The fade, from where the vertex stands: 1 - |p - camera|^2 / fade distance^2, within [0, 1].
  w.Instruction(kSm4Mad, {r(3, "xyz"), values(0, "xyzx"), Sm4Literal(-1.0f), in(0, "xyzx")});
  w.Instruction(kSm4Dp3, {r(3, "w"), t(3, "xyzx"), t(3, "xyzx")});
  w.Instruction(kSm4Mad, {r(3, "w"), t(3, "wwww"), values(0, "wwww"), Sm4Literal(-1.0f)});
  w.Instruction(kSm4Mul, {r(3, "w"), t(3, "wwww"), Sm4Literal(-1.0f)});
  w.Instruction(kSm4Max, {r(3, "w"), t(3, "wwww"), Sm4Literal(0.0f)});
  w.Instruction(kSm4Min, {Sm4Destination(kSm4Output, 4, "x"), t(3, "wwww"), Sm4Literal(1.0f)});
  w.Instruction(kSm4Ret, {});
  pair.vertex = MakeSm4Container(inputs, outputs, w.Finish());

  const Elements pixelInputs = {kPositionOut, {"NORMAL", 0, 0, 1, 0x7, fallback ? 0u : 0x7u},
                                {"COLOR", 0, 0, 2, 0xF, fallback ? 0x7u : 0xFu},
                                {"TEXCOORD", 0, 0, 3, 0x3, fallback ? 0u : 0x3u}, {"TEXCOORD", 1, 0, 4, 0x1, 0x1}};
  Sm4ProgramWriter p(kSm4PixelProgram);
  if (fallback) {
    // The vertex colour, unlit, cut where faded out.
    p.DeclarePixelInput(2, "xyzw");
    p.DeclarePixelInput(4, "x");
    p.DeclareOutput(0, "xyzw");
    p.DeclareTemps(1);
    p.Instruction(kSm4Lt, {r(0, "x"), Sm4Literal(0.0f), in(4, "xxxx")});
    p.Instruction(kSm4Discard, {t(0, "xxxx")});
    p.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 0, "xyz"), in(2, "xyzx")});
    p.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 0, "w"), Sm4Literal(1.0f)});
    p.Instruction(kSm4Ret, {});
    pair.pixel = MakeSm4Container(pixelInputs, {kTargetOut}, p.Finish());
    return pair;
  }
  // cb0 the main and ambient light (WriteAmbientAndMainLight), then the motion tint.
  p.DeclareConstantBuffer(0, 10);
  p.DeclareSampler(0);
  p.DeclareResource(0, kSm4ResourceTexture2D);
  p.DeclarePixelInput(1, "xyz");
  p.DeclarePixelInput(2, "xyzw");
  p.DeclarePixelInput(3, "xy");
  p.DeclarePixelInput(4, "x");
  p.DeclareOutput(0, "xyzw");
  p.DeclareTemps(7);
  // The atlas texel times the vertex colour (its alpha the atlas's).
  p.Instruction(kSm4Sample, {r(5, "xyzw"), in(3, "xyxx"), Sm4Source(kSm4Resource, 0, "xyzw"), Sm4Source(kSm4Sampler, 0, "")});
  p.Instruction(kSm4Mul, {r(5, "xyz"), t(5, "xyzx"), in(2, "xyzx")});
  if (kind == kDetailKindGrass) {
    // Towards the texel times twice the tint by the sway and the tint's alpha:
    // texel (1 + (2 tint - 1) alpha tint.a).
    const Sm4Operand tint = Sm4ConstantSource(0, 9, "xyzx");
    p.Instruction(kSm4Mad, {r(6, "xyz"), tint, Sm4Literal(2.0f), Sm4Literal(-1.0f)});
    p.Instruction(kSm4Mul, {r(6, "w"), in(2, "wwww"), Sm4ConstantSource(0, 9, "wwww")});
    p.Instruction(kSm4Mad, {r(6, "xyz"), t(6, "xyzx"), t(6, "wwww"), Sm4Literal(1.0f)});
    p.Instruction(kSm4Mul, {r(5, "xyz"), t(5, "xyzx"), t(6, "xyzx")});
  }
  // Cut where the atlas is transparent or the cover faded out.
  p.Instruction(kSm4Lt, {r(6, "x"), t(5, "wwww"), Sm4Literal(0.5f)});
  p.Instruction(kSm4Discard | kSm4TestNonZero, {t(6, "xxxx")});
  p.Instruction(kSm4Lt, {r(6, "y"), Sm4Literal(0.0f), in(4, "xxxx")});
  p.Instruction(kSm4Discard, {t(6, "yyyy")});
  WriteAmbientAndMainLight(p, in(1, "xyzx"));
  p.Instruction(kSm4Mul, {Sm4Destination(kSm4Output, 0, "xyz"), t(5, "xyzx"), t(2, "xyzx")});
  p.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 0, "w"), Sm4Literal(1.0f)});
  p.Instruction(kSm4Ret, {});
  pair.pixel = MakeSm4Container(pixelInputs, {kTargetOut}, p.Finish());
  return pair;
}

std::vector<uint8_t> MakeDetailD3D11ProgramTable(int32_t kind) {
  const D3D11ProgramPair pair = MakeDetailD3D11Program(kind);
  const bool billboard = kind == kDetailKindBillboard;
  const bool fallback = kind < kDetailKindBillboard || kind > kDetailKindGrass;
  std::vector<uint32_t> channels = {kPositionChannel, kNormalChannel, kColorChannel, kFirstUVChannel};
  if (billboard) channels.push_back(content_tools::kTangentChannel);
  GpuProgramBlobContents vertex = VertexContents(channels, true);
  vertex.buffers.push_back({"DetailVertexValues",
                            64,
                            {VectorParameter("_DetailCamera", 0), VectorParameter("_DetailWind", 16),
                             VectorParameter("_DetailRight", 32), VectorParameter("_DetailUp", 48)}});
  vertex.bindings.push_back({"DetailVertexValues", kBlobBindingConstantBuffer, 1, 0});
  GpuProgramBlobContents fragment;
  if (!fallback) {
    GpuProgramBlobBuffer light = content_tools::SampleLitLightValues("DetailLightValues", 160, 16);
    light.parameters.push_back(VectorParameter("_DetailTint", 144));
    fragment.buffers.push_back(light);
    fragment.bindings.push_back({"DetailLightValues", kBlobBindingConstantBuffer, 0, 0});
    fragment.bindings.push_back({"_DetailTexture", kBlobBindingTexture, 0, kTextureDimension2D});
  }
  return MakeGpuProgramBlobTable({Blob(kD3D11VertexProgramType, pair.vertex, vertex),
                                  Blob(kD3D11FragmentProgramType, pair.pixel, fragment)});
}
