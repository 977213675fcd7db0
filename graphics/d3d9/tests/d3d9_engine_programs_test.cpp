// The engine's Direct3D 9 programs as our shader-model-2 writer assembles them: each stream passes
// the layer's token checks for its stage on the least adapter the engine takes (shader model 2),
// declares the inputs the vertex layouts give, computes what the GLSL programs compute (run here
// by a small interpreter of the few instructions they use, against the formulas written out), the
// vertex programs moving their position by the pixel-centre register; and the blobs of the shaders'
// Direct3D 9 block become valid programs with their parameters in the registers the streams read.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "graphics/d3d9/d3d9_constant_shadows.h"
#include "graphics/d3d9/d3d9_gpu_programs.h"
#include "graphics/d3d9/tests/d3d9_layer_fixture.h"
#include "graphics/device/programs/gpu_programs.h"
#include "graphics/device/render_device_registry.h"
#include "platform/d3d9/d3d9_shader_tokens.h"
#include "graphics/device/programs/builtin_property_names.h"
#include "render/pipeline/shaders/gpu_program_blob.h"
#include "render/pipeline/shaders/gpu_program_creation.h"
#include "serialization/shader/shader_program_variant.h"
#include "tools/content/d3d9_programs.h"
#include "tools/content/sm2_program_writer.h"

namespace {

using Vec4 = std::array<float, 4>;

const EngineProgram kPrograms[] = {EngineProgram::kDefault, EngineProgram::kVertexColor, EngineProgram::kSampleLit,
                                   EngineProgram::kScreenTexture, EngineProgram::kFont, EngineProgram::kUnlitTexture,
                                   EngineProgram::kSampleHalo};

std::vector<uint32_t> Words(const std::vector<uint8_t>& bytes) {
  std::vector<uint32_t> words(bytes.size() / 4);
  memcpy(words.data(), bytes.data(), words.size() * 4);
  return words;
}

// The stream's checks for its stage on an adapter of the version given, with 256 vertex registers.
D3D9ShaderCheck CheckVertex(const std::vector<uint32_t>& tokens, uint32_t version, D3D9ShaderInfo* info = nullptr) {
  return CheckD3D9ShaderTokens(tokens.data(), tokens.size(), kD3D9VertexVersionPrefix, version, 256, info);
}
D3D9ShaderCheck CheckPixel(const std::vector<uint32_t>& tokens, uint32_t version, D3D9ShaderInfo* info = nullptr) {
  return CheckD3D9ShaderTokens(tokens.data(), tokens.size(), kD3D9PixelVersionPrefix, version, 256, info);
}

// Registers by type (bits 28-30 and 11-12 of a parameter token) and number; texld answers sample.
struct Machine {
  std::vector<Vec4> registers = std::vector<Vec4>(20 * 256, Vec4{0, 0, 0, 0});
  Vec4 sample{0, 0, 0, 0};
  bool killed = false;  // by texkill
  // When set, texld answers the texture of the sampler at the coordinates instead.
  std::function<Vec4(uint32_t sampler, const Vec4& at)> texture;
  long address[4] = {0, 0, 0, 0};  // a0
  Vec4& At(uint32_t type, uint32_t number) { return registers[type * 256 + (number & 0xFF)]; }
  Vec4 Read(uint32_t token) {
    const Vec4 value = At(D3D9RegisterType(token), D3D9RegisterNumber(token));
    const bool negate = ((token >> 24) & 0xF) == 1;
    Vec4 out;
    for (int i = 0; i < 4; ++i) {
      out[i] = value[(token >> (16 + 2 * i)) & 3];
      if (negate) out[i] = -out[i];
    }
    return out;
  }
  void Write(uint32_t token, const Vec4& value) {
    Vec4& target = At(D3D9RegisterType(token), D3D9RegisterNumber(token));
    for (int i = 0; i < 4; ++i) {
      if ((token >> (16 + i) & 1) != 0) target[i] = value[i];
    }
  }
  // False on an instruction the interpreter does not know.
  bool Run(const std::vector<uint32_t>& tokens) {
    for (size_t at = 1; at < tokens.size();) {
      const uint32_t token = tokens[at++];
      if (token == kD3D9ShaderEndToken) return true;
      const uint32_t opcode = token & 0xFFFF, length = (token >> 24) & 0xF;
      const uint32_t* p = tokens.data() + at;
      at += length;
      if (opcode == 31) continue;  // dcl
      if (opcode == 65) {          // texkill: the register's masked components, any below 0
        const Vec4& value = At(D3D9RegisterType(p[0]), D3D9RegisterNumber(p[0]));
        for (int i = 0; i < 4; ++i) killed = killed || ((p[0] >> (16 + i) & 1) != 0 && value[i] < 0.0f);
        continue;
      }
      if (opcode == 81) {          // def
        Vec4 literal;
        memcpy(literal.data(), p + 1, 16);
        Write(p[0], literal);
        continue;
      }
      // The sources after the destination; a relative one (bit 13) is followed by its address
      // token and reads the register a0's component picks on from its own number.
      Vec4 sources[3] = {};
      int count = 0;
      for (uint32_t k = 1; k < length && count < 3; ++k) {
        uint32_t source = p[k];
        if ((source & (1u << 13)) != 0 && k + 1 < length) {
          const uint32_t component = (p[++k] >> 16) & 3;
          const int offset = static_cast<int>(address[component]);
          source = (source & ~0x7FFu & ~(1u << 13)) | ((D3D9RegisterNumber(source) + offset) & 0x7FFu);
        }
        sources[count++] = Read(source);
      }
      const Vec4 &a = sources[0], &b = sources[1];
      Vec4 r{};
      const auto all = [&](float v) { r = {v, v, v, v}; };
      switch (opcode) {
        case 1: r = a; break;
        case 2: for (int i = 0; i < 4; ++i) r[i] = a[i] + b[i]; break;
        case 4: {
          const Vec4& c = sources[2];
          for (int i = 0; i < 4; ++i) r[i] = a[i] * b[i] + c[i];
          break;
        }
        case 5: for (int i = 0; i < 4; ++i) r[i] = a[i] * b[i]; break;
        case 6: all(1.0f / a[0]); break;
        case 7: all(1.0f / std::sqrt(a[0])); break;
        case 8: all(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]); break;
        case 9: all(a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]); break;
        case 10: for (int i = 0; i < 4; ++i) r[i] = a[i] < b[i] ? a[i] : b[i]; break;
        case 11: for (int i = 0; i < 4; ++i) r[i] = a[i] > b[i] ? a[i] : b[i]; break;
        case 14: all(std::exp2(a[0])); break;
        case 19: for (int i = 0; i < 4; ++i) r[i] = a[i] - std::floor(a[i]); break;
        case 32: all(std::pow(std::fabs(a[0]), b[0])); break;
        case 37: {
          // The angle within -pi to pi and the two coefficient registers as every device expects
          // them; the cosine into x, the sine into y.
          if (length != 4 || std::fabs(a[0]) > 3.1416f) return false;
          for (int k = 0; k < 2; ++k) {
            for (int i = 0; i < 4; ++i) {
              if (sources[1 + k][i] != kSm2SinCosCoefficients[k][i]) return false;
            }
          }
          r = {std::cos(a[0]), std::sin(a[0]), 0.0f, 0.0f};
          break;
        }
        case 88: {
          const Vec4& c = sources[2];
          for (int i = 0; i < 4; ++i) r[i] = a[i] >= 0.0f ? b[i] : c[i];
          break;
        }
        case 46: {  // mova rounds to the nearest whole number
          for (int i = 0; i < 4; ++i) {
            if ((p[0] >> (16 + i) & 1) != 0) address[i] = std::lround(a[i]);
          }
          continue;
        }
        case 66:
        case 95:  // texld, texldl (the level in w)
          r = texture ? texture(D3D9RegisterNumber(p[2]), a) : sample;
          break;
        default: return false;
      }
      Write(p[0], r);
    }
    return false;
  }
};

constexpr uint32_t kInput = 1, kConstant = 2, kTexture = 3, kPosition = 4, kColorOut = 5, kTexCoordOut = 6,
                   kPixelColor = 8;

// Rows of a diagonal matrix (the diagonal's entries, a zero one leaving its row out) into the
// constant registers from first.
void LoadDiagonal(Machine& m, uint32_t first, const Vec4& diagonal) {
  for (uint32_t r = 0; r < 4; ++r) {
    if (diagonal[r] == 0.0f) continue;
    Vec4 row{0.0f, 0.0f, 0.0f, 0.0f};
    row[r] = diagonal[r];
    m.At(kConstant, first + r) = row;
  }
}


void ExpectNear(const Vec4& actual, const Vec4& expected, int components, const char* what) {
  for (int i = 0; i < components; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-5f) << what << " component " << i;
}

TEST(D3D9EnginePrograms, TheWriterEncodesParametersAsTheTokenFormatHasThem) {
  const struct {
    uint32_t got, expected;
  } cases[] = {
      {Sm2Source(kSm2Input, 0, "xyzw"), 0x90E40000u},            // v0
      {Sm2Source(kSm2Constant, 5, "xyzw"), 0xA0E40005u},         // c5
      {Sm2Source(kSm2Constant, 255, "w"), 0xA0FF00FFu},          // c255.wwww
      {Sm2Source(kSm2Temp, 1, "yzzx", true), 0x81290001u},       // -r1.yzzx
      {Sm2Destination(kSm2Position, 0, "xyzw"), 0xC00F0000u},    // oPos
      {Sm2Destination(kSm2PixelColor, 0, "xyzw"), 0x800F0800u},  // oC0
      {Sm2Destination(kSm2TexCoordOut, 1, "xy"), 0xE0030001u},   // oT1.xy
      {Sm2Destination(kSm2Sampler, 0, "xyzw"), 0xA00F0800u},     // s0
      {Sm2Source(kSm2Texture, 2, "xyzw"), 0xB0E40002u},          // t2
      {Sm2IndexedConstant(8, 'x', "xyzw").source, 0xA0E42008u},  // c8[...], relative
      {Sm2IndexedConstant(8, 'y', "xyzw").address, 0xB0550000u}, // a0.y
      {Sm2Destination(kSm2Address, 0, "x"), 0xB0010000u},        // a0.x (mova)
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << std::hex << c.expected;
  // dcl_texcoord0 v2 and the end token.
  Sm2ProgramWriter w(true);
  w.DeclareVertexInput(kSm2UsageTexCoord, 0, 2, "xyzw");
  EXPECT_EQ(Words(w.Finish()),
            (std::vector<uint32_t>{0xFFFE0200u, 0x0200001Fu, 0x80000005u, 0x900F0002u, kD3D9ShaderEndToken}));
}

TEST(D3D9EnginePrograms, EachStreamPassesTheChecksOfItsStageAndDeclaresTheLayoutsInputs) {
  const struct {
    EngineProgram program;
    std::vector<uint8_t> usages;  // of v0, v1, ...
  } cases[] = {{EngineProgram::kDefault, {0}},
               {EngineProgram::kVertexColor, {0, 10}},
               {EngineProgram::kSampleLit, {0, 3, 5}},
               {EngineProgram::kScreenTexture, {0, 10, 5}},
               {EngineProgram::kFont, {0, 10, 5}},
               {EngineProgram::kUnlitTexture, {0, 5}},
               {EngineProgram::kSampleHalo, {0, 10, 5}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.program));
    const D3D9ProgramPair pair = MakeD3D9Program(c.program);
    const std::vector<uint32_t> vertex = Words(pair.vertex), pixel = Words(pair.pixel);
    D3D9ShaderInfo info;
    ASSERT_EQ(CheckVertex(vertex, D3DVS_VERSION(2, 0), &info),
              D3D9ShaderCheck::kOk);
    EXPECT_EQ(info.words, vertex.size());
    ASSERT_EQ(info.inputCount, static_cast<int32_t>(c.usages.size()));
    for (int32_t i = 0; i < info.inputCount; ++i) {
      EXPECT_EQ(info.inputs[i].usage, c.usages[i]);
      EXPECT_EQ(info.inputs[i].usageIndex, 0);
      EXPECT_EQ(info.inputs[i].reg, i);
    }
    EXPECT_EQ(
        CheckPixel(pixel, D3DPS_VERSION(2, 0), &info),
        D3D9ShaderCheck::kOk);
    EXPECT_EQ(info.words, pixel.size());
    // Each stream is of its own stage only.
    EXPECT_EQ(CheckVertex(pixel, D3DVS_VERSION(2, 0)),
              D3D9ShaderCheck::kNoVersion);
    // The pixel-centre register needs an adapter with 256 vertex registers.
    EXPECT_EQ(CheckD3D9ShaderTokens(vertex.data(), vertex.size(), kD3D9VertexVersionPrefix, D3DVS_VERSION(2, 0), 255,
                                    nullptr),
              D3D9ShaderCheck::kRegisterOutOfRange);
  }
}

TEST(D3D9EnginePrograms, TheVertexProgramsTransformAndMoveThePositionByThePixelCentreRegister) {
  // Rows of the model-view-projection (c0-c3) and of the world (c4-c7), the pixel-centre constant of
  // a 320 x 240 viewport.
  const float mvp[4][4] = {{1.5f, 0.2f, -0.3f, 0.1f}, {0.0f, 2.0f, 0.4f, -0.2f}, {0.3f, -0.1f, 1.1f, 0.5f},
                           {0.0f, 0.1f, 0.6f, 2.0f}};
  const float world[3][4] = {{0.0f, -1.0f, 0.0f, 3.0f}, {1.0f, 0.0f, 0.0f, 4.0f}, {0.0f, 0.0f, 2.0f, 5.0f}};
  const Vec4 centre{-1.0f / 320.0f, 1.0f / 240.0f, 0.0f, 0.0f};
  const Vec4 position{0.3f, -0.2f, 0.5f, 1.0f}, second{0.1f, 0.7f, -0.4f, 0.9f}, third{0.25f, 0.75f, 0.0f, 1.0f};
  Vec4 expected{};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) expected[r] += mvp[r][c] * position[c];
  }
  expected[0] += centre[0] * expected[3];
  expected[1] += centre[1] * expected[3];
  for (EngineProgram program : kPrograms) {
    SCOPED_TRACE(static_cast<int>(program));
    Machine m;
    for (int r = 0; r < 4; ++r) m.At(kConstant, r) = {mvp[r][0], mvp[r][1], mvp[r][2], mvp[r][3]};
    for (int r = 0; r < 3; ++r) m.At(kConstant, 4 + r) = {world[r][0], world[r][1], world[r][2], world[r][3]};
    m.At(kConstant, kD3D9PixelCenterRegister) = centre;
    m.At(kInput, 0) = position;
    m.At(kInput, 1) = second;
    m.At(kInput, 2) = third;
    ASSERT_TRUE(m.Run(Words(MakeD3D9Program(program).vertex)));
    ExpectNear(m.At(kPosition, 0), expected, 4, "position");
    const bool texturedColor = program == EngineProgram::kScreenTexture || program == EngineProgram::kFont ||
                               program == EngineProgram::kSampleHalo;
    if (program == EngineProgram::kVertexColor || texturedColor) ExpectNear(m.At(kColorOut, 0), second, 4, "colour");
    if (texturedColor) {
      ExpectNear(m.At(kTexCoordOut, 0), third, 2, "texture set");
    }
    if (program == EngineProgram::kUnlitTexture) ExpectNear(m.At(kTexCoordOut, 0), second, 2, "texture set");
    if (program == EngineProgram::kSampleLit) {
      // The normal through the world's upper 3 x 3, the texture set passed.
      Vec4 normal{};
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) normal[r] += world[r][c] * second[c];
      }
      ExpectNear(m.At(kTexCoordOut, 1), normal, 3, "normal");
      ExpectNear(m.At(kTexCoordOut, 0), third, 2, "texture set");
    }
  }
}

TEST(D3D9EnginePrograms, ThePixelProgramsComputeTheGlslColours) {
  const Vec4 constant{0.9f, 0.4f, 0.2f, 0.7f}, color{0.5f, 0.25f, 1.0f, 0.6f}, sample{0.8f, 0.6f, 0.4f, 0.3f};
  const struct {
    EngineProgram program;
    Vec4 expected;
  } plain[] = {{EngineProgram::kDefault, constant},
               {EngineProgram::kVertexColor, color},
               {EngineProgram::kScreenTexture, {0.4f, 0.15f, 0.4f, 0.18f}},
               {EngineProgram::kFont, {0.5f, 0.25f, 1.0f, 0.18f}},
               {EngineProgram::kUnlitTexture, sample}};
  for (const auto& c : plain) {
    SCOPED_TRACE(static_cast<int>(c.program));
    Machine m;
    m.At(kConstant, 0) = constant;
    m.At(kInput, 0) = color;
    m.sample = sample;
    ASSERT_TRUE(m.Run(Words(MakeD3D9Program(c.program).pixel)));
    ExpectNear(m.At(kPixelColor, 0), c.expected, 4, "colour");
  }
  // The halo: the colour times its alpha, falling off from the quad's centre to nothing at half a
  // quad from it (the centre itself, and a point past the edge), alpha 0.
  for (const Vec4& at : {Vec4{0.6f, 0.3f, 0.0f, 0.0f}, Vec4{0.5f, 0.5f, 0.0f, 0.0f}, Vec4{0.9f, 0.9f, 0.0f, 0.0f}}) {
    Machine halo;
    halo.At(kInput, 0) = color;
    halo.At(kTexture, 0) = at;
    ASSERT_TRUE(halo.Run(Words(MakeD3D9Program(EngineProgram::kSampleHalo).pixel)));
    const float distance = std::sqrt((at[0] - 0.5f) * (at[0] - 0.5f) + (at[1] - 0.5f) * (at[1] - 0.5f));
    const float fall = std::fmin(1.0f, std::fmax(0.0f, 1.0f - 2.0f * distance));
    const Vec4 glow{color[0] * color[3] * fall, color[1] * color[3] * fall, color[2] * color[3] * fall, 0.0f};
    ExpectNear(halo.At(kPixelColor, 0), glow, 4, "halo colour");
  }
  // The lit colour: the texture's by the ambient harmonics plus the main light's Lambert term.
  const Vec4 light{1.0f, 2.0f, 2.0f, 0.0f}, lightColor{0.9f, 0.8f, 0.7f, 1.0f};
  const Vec4 harmonics[7] = {{0.1f, 0.2f, 0.3f, 0.4f},   {0.0f, 0.1f, -0.2f, 0.3f}, {0.2f, 0.0f, 0.1f, 0.5f},
                             {0.05f, 0.1f, 0.0f, 0.02f}, {0.0f, 0.03f, 0.1f, 0.0f}, {0.1f, 0.0f, 0.04f, 0.2f},
                             {0.3f, 0.2f, 0.1f, 0.0f}};
  const Vec4 normalIn{0.0f, 3.0f, 4.0f, 0.0f}, uv{0.5f, 0.5f, 0.0f, 0.0f};
  Machine m;
  m.At(kConstant, 0) = light;
  m.At(kConstant, 1) = lightColor;
  for (int k = 0; k < 7; ++k) m.At(kConstant, 2 + k) = harmonics[k];
  m.At(kTexture, 0) = uv;
  m.At(kTexture, 1) = normalIn;
  m.sample = sample;
  ASSERT_TRUE(m.Run(Words(MakeD3D9Program(EngineProgram::kSampleLit).pixel)));
  const float n[4] = {0.0f, 0.6f, 0.8f, 1.0f};
  const float towards[3] = {1.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f};
  const float lambert = std::fmax(0.0f, n[0] * towards[0] + n[1] * towards[1] + n[2] * towards[2]);
  const float n2[4] = {n[0] * n[1], n[1] * n[2], n[2] * n[2], n[2] * n[0]};
  const auto dot4 = [](const Vec4& a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; };
  Vec4 expected{};
  for (int ch = 0; ch < 3; ++ch) {
    const float ambient = dot4(harmonics[ch], n) + dot4(harmonics[3 + ch], n2) +
                          harmonics[6][ch] * (n[0] * n[0] - n[1] * n[1]);
    expected[ch] = sample[ch] * (ambient + lightColor[ch] * lambert);
  }
  expected[3] = 1.0f;
  ExpectNear(m.At(kPixelColor, 0), expected, 4, "lit colour");
}

// The impostor cards: the corner stood up from the instance position along the right axis and the
// vertical, and the view an indexed constant read picks, against a plain loop choosing the view
// whose angle lies nearest the camera's plus the card's turn (the last the array holds at most);
// each pixel program makes its GLSL colour of that view. The streams pass the vertex checks with
// the two texture sets declared as sets 0 and 1.
TEST(D3D9EnginePrograms, TheImpostorProgramsReadTheViewTheNearestAnglePicks) {
  const float pi2 = 6.2831853f;
  const float mvp[4][4] = {{1.2f, 0.1f, 0.0f, 0.3f}, {0.0f, 1.5f, 0.2f, 0.0f}, {0.1f, 0.0f, 0.9f, 0.4f},
                           {0.0f, 0.0f, 0.5f, 2.0f}};
  const Vec4 right{0.6f, 0.0f, 0.8f, 0.0f}, size{1.5f, 2.0f, 0.25f, 0.0f};
  const Vec4 position{0.4f, 0.1f, -0.3f, 1.0f}, corner{-0.5f, 1.0f, 0.0f, 0.0f};
  const struct {
    int count;
    float angle, turn;
  } cases[] = {{4, 4.712f, 1.571f}, {4, 4.712f, 0.0f}, {5, -2.0f, 0.3f}, {16, 1.0f, 0.2f}, {1, 2.5f, 0.0f},
               {20, 6.0f, 0.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    SCOPED_TRACE(c.angle + c.turn);
    Machine m;
    for (int r = 0; r < 4; ++r) m.At(kConstant, r) = {mvp[r][0], mvp[r][1], mvp[r][2], mvp[r][3]};
    m.At(kConstant, 4) = right;
    m.At(kConstant, 5) = {0.0f, 0.0f, 0.0f, c.angle};
    m.At(kConstant, 6) = {static_cast<float>(c.count), c.count / pi2, 0.0f, 0.0f};
    m.At(kConstant, 7) = size;
    for (int k = 0; k < 16; ++k) m.At(kConstant, 8 + k) = {0.03f * k, 0.5f - 0.02f * k, 0.1f * k, 1.0f};
    const Vec4 scales{1.2f, 0.8f, c.turn, 0.0f};
    m.At(kInput, 0) = position;
    m.At(kInput, 1) = corner;
    m.At(kInput, 2) = scales;
    const std::vector<uint32_t> vertex = Words(MakeD3D9Program(EngineProgram::kSampleImpostor).vertex);
    ASSERT_TRUE(m.Run(vertex));
    int nearest = 0;
    float best = 1e9f;
    for (int k = 0; k < c.count; ++k) {
      float apart = std::fmod(std::fabs(c.angle + c.turn - k * pi2 / c.count), pi2);
      apart = std::fmin(apart, pi2 - apart);
      if (apart < best - 1e-4f) best = apart, nearest = k;
    }
    nearest = std::min(nearest, 15);
    ExpectNear(m.At(kTexCoordOut, 0), m.At(kConstant, 8 + nearest), 4, "view");
    // The corner: the right axis by x * width * width scale, the rise (y * height + offset) * height scale.
    Vec4 placed{};
    for (int i = 0; i < 3; ++i) placed[i] = position[i] + right[i] * corner[0] * size[0] * scales[0];
    placed[1] += (corner[1] * size[1] + size[2]) * scales[1];
    placed[3] = 1.0f;
    Vec4 expected{};
    for (int r = 0; r < 4; ++r) {
      for (int k = 0; k < 4; ++k) expected[r] += mvp[r][k] * placed[k];
    }
    ExpectNear(m.At(kPosition, 0), expected, 4, "position");
  }
  for (const bool treeCard : {false, true}) {
    const EngineProgram program = treeCard ? EngineProgram::kSampleTreeCard : EngineProgram::kSampleImpostor;
    for (const Vec4& view : {Vec4{0.1f, 0.7f, 0.0f, 0.0f}, Vec4{0.45f, -0.2f, 0.0f, 0.0f}}) {
      Machine m;
      m.At(kTexture, 0) = view;
      ASSERT_TRUE(m.Run(Words(MakeD3D9Program(program).pixel)));
      const float px = std::fmin(1.0f, std::fmax(0.0f, 2.0f * view[0]));
      const float py = std::fmin(1.0f, std::fmax(0.0f, 2.0f * view[1]));
      const Vec4 expected = treeCard ? Vec4{0.2f, 0.5f - 0.2f * view[0], 0.15f, 1.0f}
                                     : Vec4{px * 0.8f + 0.1f, py * 0.8f + 0.1f, (1.0f - px) * 0.8f + 0.1f, 1.0f};
      ExpectNear(m.At(kPixelColor, 0), expected, 4, "card colour");
    }
    const D3D9ProgramPair pair = MakeD3D9Program(program);
    const std::vector<uint32_t> vertex = Words(pair.vertex), pixel = Words(pair.pixel);
    D3D9ShaderInfo info;
    ASSERT_EQ(CheckVertex(vertex, D3DVS_VERSION(2, 0), &info),
              D3D9ShaderCheck::kOk);
    ASSERT_EQ(info.inputCount, 3);
    for (int32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(info.inputs[i].usage, i == 0 ? 0 : 5);
      EXPECT_EQ(info.inputs[i].usageIndex, i == 2 ? 1 : 0);
    }
    EXPECT_EQ(
        CheckPixel(pixel, D3DPS_VERSION(2, 0)),
        D3D9ShaderCheck::kOk);
  }
}

// The registers a pixel blob of the program's Direct3D 9 block gives its named values, and the
// samplers it gives its named textures: where the device puts what a draw hands it.
struct PixelBlobLayout {
  std::map<std::string, uint32_t> registers;
  std::map<std::string, uint32_t> samplers;
};
PixelBlobLayout ReadPixelBlobLayout(EngineProgram program) {
  PixelBlobLayout layout;
  const std::vector<uint8_t> table = MakeD3D9ProgramTable(program);
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  bool damaged = false;
  EXPECT_TRUE(GetBlobTableEntry(table.data(), table.size(), 1, &data, &size, &damaged));
  ShaderProgramVariant* parsed = data != nullptr ? ParseGpuProgramBlob(data, data + size) : nullptr;
  EXPECT_NE(parsed, nullptr);
  if (parsed == nullptr) return layout;
  for (const ShaderParameterRecordA& value : parsed->parameterListA) {
    layout.registers[value.name.CStr()] = static_cast<uint32_t>(value.slotIndex);
  }
  for (const ShaderParameterRecordC& texture : parsed->parameterListC) {
    layout.samplers[texture.name.CStr()] = static_cast<uint32_t>(texture.slotIndex);
  }
  DestroyParsedGpuProgram(parsed);
  return layout;
}

// The named value's register of the layout (a missing name fails and answers a register no
// program reads).
uint32_t RegisterOf(const PixelBlobLayout& layout, const std::string& name) {
  const auto found = layout.registers.find(name);
  EXPECT_NE(found, layout.registers.end()) << name;
  return found != layout.registers.end() ? found->second : 255u;
}

// The name of the texture the layout binds to the sampler; empty when none.
std::string TextureAt(const PixelBlobLayout& layout, uint32_t sampler) {
  for (const auto& [name, slot] : layout.samplers) {
    if (slot == sampler) return name;
  }
  return "";
}

// The terrain material set. The patch vertex: the position transformed, the normal through the
// world's upper 3 x 3, the world position with the local height in w, the UV set passed. The pixel
// streams against the GLSL formulas written out here: the splat pass of four layers (textures
// tiled by their scale-offsets, normal maps bending the normal, a map that decodes to no unit
// vector keeping it, each layer's highlight), the base-map pass, the height grey and the GI input
// pass's albedo and emission. The splat stream is of model 2.x, the others of 2.0.
using Vec3 = std::array<float, 3>;
Vec3 Add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 Scale(const Vec3& a, float k) { return {a[0] * k, a[1] * k, a[2] * k}; }
float Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 Normalize(const Vec3& a) { return Scale(a, 1.0f / std::sqrt(Dot(a, a))); }
Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

struct TerrainLight {
  Vec4 position{1.0f, 2.0f, 2.0f, 0.0f}, color{0.9f, 0.8f, 0.7f, 1.0f}, view{3.0f, 5.0f, -4.0f, 1.0f};
  Vec4 harmonics[7] = {{0.1f, 0.2f, 0.3f, 0.4f},   {0.0f, 0.1f, -0.2f, 0.3f}, {0.2f, 0.0f, 0.1f, 0.5f},
                       {0.05f, 0.1f, 0.0f, 0.02f}, {0.0f, 0.03f, 0.1f, 0.0f}, {0.1f, 0.0f, 0.04f, 0.2f},
                       {0.3f, 0.2f, 0.1f, 0.0f}};
  void Load(Machine& m) const {
    m.At(kConstant, 0) = position;
    m.At(kConstant, 1) = color;
    for (int k = 0; k < 7; ++k) m.At(kConstant, 2 + k) = harmonics[k];
    m.At(kConstant, 9) = view;
  }
  // The same values where a blob's layout places them by name.
  void Load(Machine& m, const PixelBlobLayout& layout) const {
    static const char* const kHarmonics[7] = {"_HarmonicAr", "_HarmonicAg", "_HarmonicAb", "_HarmonicBr",
                                              "_HarmonicBg", "_HarmonicBb", "_HarmonicC"};
    m.At(kConstant, RegisterOf(layout, "_MainLightPosition")) = position;
    m.At(kConstant, RegisterOf(layout, "_MainLightColor")) = color;
    for (int k = 0; k < 7; ++k) m.At(kConstant, RegisterOf(layout, kHarmonics[k])) = harmonics[k];
    m.At(kConstant, RegisterOf(layout, "_ViewPosition")) = view;
  }
  Vec3 Light(const Vec3& n) const {
    const float h[4] = {n[0], n[1], n[2], 1.0f};
    const float q[4] = {n[0] * n[1], n[1] * n[2], n[2] * n[2], n[2] * n[0]};
    const auto dot4 = [](const Vec4& a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; };
    const float lambert = std::fmax(0.0f, Dot(n, Normalize({position[0], position[1], position[2]})));
    Vec3 out;
    for (int c = 0; c < 3; ++c) {
      out[c] = dot4(harmonics[c], h) + dot4(harmonics[3 + c], q) + harmonics[6][c] * (n[0] * n[0] - n[1] * n[1]) +
               color[c] * lambert;
    }
    return out;
  }
  Vec3 Highlight(const Vec3& n, const Vec3& world, const Vec3& tint, float sharpness) const {
    const Vec3 l = Normalize({position[0], position[1], position[2]});
    const Vec3 h = Normalize(Add(l, Normalize(Add({view[0], view[1], view[2]}, Scale(world, -1.0f)))));
    const float facing = Dot(n, l) >= 0.0f ? 1.0f : 0.0f;
    const float power = std::pow(std::fmax(0.0f, Dot(n, h)), 2.0f + 126.0f * sharpness);
    return {color[0] * tint[0] * facing * power, color[1] * tint[1] * facing * power,
            color[2] * tint[2] * facing * power};
  }
};

TEST(D3D9EnginePrograms, TheTerrainProgramsComputeTheGlslPasses) {
  const EngineProgram terrain[] = {EngineProgram::kTerrainSplat, EngineProgram::kTerrainBaseMap,
                                   EngineProgram::kTerrainHeightGrey, EngineProgram::kTerrainGiInput};
  for (EngineProgram program : terrain) {
    SCOPED_TRACE(static_cast<int>(program));
    const D3D9ProgramPair pair = MakeD3D9Program(program);
    const std::vector<uint32_t> vertex = Words(pair.vertex), pixel = Words(pair.pixel);
    D3D9ShaderInfo info;
    ASSERT_EQ(CheckVertex(vertex, D3DVS_VERSION(2, 0), &info),
              D3D9ShaderCheck::kOk);
    const bool gi = program == EngineProgram::kTerrainGiInput;
    ASSERT_EQ(info.inputCount, gi ? 2 : 3);
    EXPECT_EQ(info.inputs[info.inputCount - 1].usage, 5);
    // Model 2.x for the splat: refused by an adapter of plain 2.0, taken by one of 2.x.
    const bool splat = program == EngineProgram::kTerrainSplat;
    EXPECT_EQ(CheckPixel(pixel, D3DPS_VERSION(2, 0)),
              splat ? D3D9ShaderCheck::kVersionTooHigh : D3D9ShaderCheck::kOk);
    EXPECT_EQ(CheckPixel(pixel, D3DPS_VERSION(2, 1)),
              D3D9ShaderCheck::kOk);
  }

  // The patch vertex.
  const float mvp[4][4] = {{1.5f, 0.2f, -0.3f, 0.1f}, {0.0f, 2.0f, 0.4f, -0.2f}, {0.3f, -0.1f, 1.1f, 0.5f},
                           {0.0f, 0.1f, 0.6f, 2.0f}};
  const float world[3][4] = {{0.0f, -1.0f, 0.0f, 3.0f}, {1.0f, 0.0f, 0.0f, 4.0f}, {0.0f, 0.0f, 2.0f, 5.0f}};
  const Vec4 position{0.3f, 0.7f, 0.5f, 1.0f}, normalIn{0.1f, 0.9f, -0.2f, 0.0f}, uv{0.25f, 0.75f, 0.0f, 0.0f};
  {
    Machine m;
    for (int r = 0; r < 4; ++r) m.At(kConstant, r) = {mvp[r][0], mvp[r][1], mvp[r][2], mvp[r][3]};
    for (int r = 0; r < 3; ++r) m.At(kConstant, 4 + r) = {world[r][0], world[r][1], world[r][2], world[r][3]};
    m.At(kInput, 0) = position;
    m.At(kInput, 1) = normalIn;
    m.At(kInput, 2) = uv;
    ASSERT_TRUE(m.Run(Words(MakeD3D9Program(EngineProgram::kTerrainSplat).vertex)));
    Vec4 clip{}, normal{}, placed{};
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) clip[r] += mvp[r][c] * position[c];
    }
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) normal[r] += world[r][c] * normalIn[c];
      for (int c = 0; c < 4; ++c) placed[r] += world[r][c] * position[c];
    }
    placed[3] = position[1];
    ExpectNear(m.At(kPosition, 0), clip, 4, "position");
    ExpectNear(m.At(kTexCoordOut, 0), uv, 2, "texture set");
    ExpectNear(m.At(kTexCoordOut, 1), normal, 3, "normal");
    ExpectNear(m.At(kTexCoordOut, 2), placed, 4, "world position and height");
  }

  // Textures of their own, varying over the coordinates: the layers' colours (texture 1 + k is
  // layer k's, 5 + k its normal map), and normal maps of which layer 2's decodes to no unit vector
  // (as the default texture does). The pixel streams are given them, and the values below, where
  // their blobs place them by name: the weights' fourth channel is layer 3's, the grey surface map
  // tints the base map's highlight.
  const auto texel = [](uint32_t sampler, float u, float v) -> Vec4 {
    const float k = static_cast<float>(sampler);
    if (sampler == 0) return {0.4f, 0.3f, 0.2f, 0.1f};  // the control weights
    if (sampler >= 5) {
      if (sampler == 7) return {0.5f, 0.5f, 0.5f, 1.0f};
      const Vec3 bend = Normalize({0.2f * std::sin(u + k), 0.3f * std::cos(v - k), 1.0f});
      return {bend[0] * 0.5f + 0.5f, bend[1] * 0.5f + 0.5f, bend[2] * 0.5f + 0.5f, 1.0f};
    }
    return {0.2f + 0.1f * k + 0.05f * u, 0.6f - 0.1f * k + 0.02f * v, 0.3f + 0.04f * k * u, 0.5f + 0.1f * k * v};
  };
  const TerrainLight light;
  const Vec4 normalAt{0.2f, 0.9f, 0.3f, 0.0f}, worldAt{1.0f, 0.5f, 2.0f, 0.75f}, uvAt{0.3f, 0.6f, 0.0f, 0.0f};
  const Vec4 scaleOffsets[4] = {{4.0f, 4.0f, 0.1f, 0.0f}, {2.0f, 3.0f, 0.0f, 0.5f}, {8.0f, 8.0f, 0.2f, 0.3f},
                                {1.0f, 1.0f, 0.0f, 0.0f}};
  const Vec4 layerColors[4] = {{1.0f, 0.8f, 0.6f, 0.0f}, {0.2f, 0.4f, 1.0f, 0.0f}, {0.5f, 0.5f, 0.5f, 0.0f},
                               {0.9f, 0.1f, 0.3f, 0.0f}};
  const float ws[4] = {0.8f, 0.3f, 0.0f, 1.0f}, scalars[4] = {0.5f, 1.0f, 0.2f, 0.7f};
  // The splat pass's textures by name: the control texture, then each layer's texture and normal map.
  const auto splatTexture = [](const std::string& name) -> uint32_t {
    if (name == "_TerrainControl") return 0;
    for (uint32_t k = 0; k < 4; ++k) {
      if (name == "_TerrainSplat" + std::to_string(k)) return 1 + k;
      if (name == "_TerrainNormal" + std::to_string(k)) return 5 + k;
    }
    ADD_FAILURE() << "no texture of the splat pass is named '" << name << "'";
    return 0;
  };
  {
    const PixelBlobLayout layout = ReadPixelBlobLayout(EngineProgram::kTerrainSplat);
    EXPECT_EQ(layout.samplers.size(), 9u);
    Machine m;
    light.Load(m, layout);
    for (int k = 0; k < 4; ++k) {
      const std::string index = std::to_string(k);
      m.At(kConstant, RegisterOf(layout, "_TerrainSplat" + index + "_ScaleOffset")) = scaleOffsets[k];
      m.At(kConstant, RegisterOf(layout, "_TerrainLayerColor" + index)) = layerColors[k];
      m.At(kConstant, RegisterOf(layout, "_TerrainLayerW" + index)) = {ws[k], 0.0f, 0.0f, 0.0f};
      m.At(kConstant, RegisterOf(layout, "_TerrainLayerScalar" + index)) = {scalars[k], 0.0f, 0.0f, 0.0f};
    }
    m.At(kTexture, 0) = uvAt;
    m.At(kTexture, 1) = normalAt;
    m.At(kTexture, 2) = worldAt;
    m.texture = [&](uint32_t sampler, const Vec4& at) {
      return texel(splatTexture(TextureAt(layout, sampler)), at[0], at[1]);
    };
    ASSERT_TRUE(m.Run(Words(MakeD3D9Program(EngineProgram::kTerrainSplat).pixel)));
    const Vec4 w = texel(0, uvAt[0], uvAt[1]);
    Vec3 albedo{}, bend{}, tint{};
    float sharpness = 0.0f;
    for (int k = 0; k < 4; ++k) {
      const float u = uvAt[0] * scaleOffsets[k][0] + scaleOffsets[k][2], v = uvAt[1] * scaleOffsets[k][1] + scaleOffsets[k][3];
      const Vec4 t = texel(1 + k, u, v), map = texel(5 + k, u, v);
      Vec3 b{map[0] * 2.0f - 1.0f, map[1] * 2.0f - 1.0f, map[2] * 2.0f - 1.0f};
      if (std::fabs(std::sqrt(Dot(b, b)) - 1.0f) > 0.2f) b = {0.0f, 0.0f, 1.0f};
      albedo = Add(albedo, Scale({t[0], t[1], t[2]}, w[k]));
      bend = Add(bend, Scale(b, w[k]));
      tint = Add(tint, Scale({layerColors[k][0], layerColors[k][1], layerColors[k][2]}, w[k] * ws[k]));
      sharpness += w[k] * scalars[k] * t[3];
    }
    const Vec3 n0 = Normalize({normalAt[0], normalAt[1], normalAt[2]});
    const Vec3 t = Normalize(Add({1.0f, 0.0f, 0.0f}, Scale(n0, -n0[0])));
    const Vec3 b = Cross(t, n0);
    const Vec3 n = Normalize(Add(Add(Scale(t, bend[0]), Scale(b, bend[1])), Scale(n0, bend[2])));
    const Vec3 lit = light.Light(n);
    const Vec3 shine = light.Highlight(n, {worldAt[0], worldAt[1], worldAt[2]}, tint, std::fmin(1.0f, sharpness));
    const Vec4 expected{albedo[0] * lit[0] + shine[0], albedo[1] * lit[1] + shine[1], albedo[2] * lit[2] + shine[2], 1.0f};
    ExpectNear(m.At(kPixelColor, 0), expected, 4, "splat colour");
  }
  {
    // The base map is texture 1 of the table above, the grey surface map texture 4.
    const PixelBlobLayout layout = ReadPixelBlobLayout(EngineProgram::kTerrainBaseMap);
    EXPECT_EQ(layout.samplers.size(), 2u);
    Machine m;
    light.Load(m, layout);
    m.At(kTexture, 0) = uvAt;
    m.At(kTexture, 1) = normalAt;
    m.At(kTexture, 2) = worldAt;
    m.texture = [&](uint32_t sampler, const Vec4& at) {
      const std::string name = TextureAt(layout, sampler);
      EXPECT_TRUE(name == "_TerrainBaseMap" || name == "_TerrainSurfaceGrey") << name;
      return texel(name == "_TerrainSurfaceGrey" ? 4 : 1, at[0], at[1]);
    };
    ASSERT_TRUE(m.Run(Words(MakeD3D9Program(EngineProgram::kTerrainBaseMap).pixel)));
    const Vec4 base = texel(1, uvAt[0], uvAt[1]), grey = texel(4, uvAt[0], uvAt[1]);
    const Vec3 n = Normalize({normalAt[0], normalAt[1], normalAt[2]});
    const Vec3 lit = light.Light(n);
    const Vec3 shine = light.Highlight(n, {worldAt[0], worldAt[1], worldAt[2]}, {grey[0], grey[1], grey[2]}, base[3]);
    const Vec4 expected{base[0] * lit[0] + shine[0], base[1] * lit[1] + shine[1], base[2] * lit[2] + shine[2], 1.0f};
    ExpectNear(m.At(kPixelColor, 0), expected, 4, "base-map colour");
  }
  // The height grey: within [0, 1] of the range, a range of 0 taken as 1e-6.
  const struct {
    float height, range, grey;
  } greys[] = {{0.75f, 2.0f, 0.375f}, {3.0f, 2.0f, 1.0f}, {-1.0f, 2.0f, 0.0f}, {1e-7f, 0.0f, 0.1f}};
  for (const auto& g : greys) {
    Machine m;
    m.At(kConstant, 0) = {g.range, 0.0f, 0.0f, 0.0f};
    m.At(kTexture, 2) = {0.0f, 0.0f, 0.0f, g.height};
    ASSERT_TRUE(m.Run(Words(MakeD3D9Program(EngineProgram::kTerrainHeightGrey).pixel)));
    ExpectNear(m.At(kPixelColor, 0), {g.grey, g.grey, g.grey, 1.0f}, 4, "grey");
  }
  // The GI input pass: the unit square placed by the scale-offset on z 0; the albedo image takes the
  // base map, the emission image (request y above one half) black.
  {
    Machine m;
    for (int r = 0; r < 4; ++r) m.At(kConstant, r) = {mvp[r][0], mvp[r][1], mvp[r][2], mvp[r][3]};
    const Vec4 place{0.5f, 0.25f, 0.1f, 0.6f};
    m.At(kConstant, 4) = place;
    m.At(kInput, 0) = position;
    m.At(kInput, 1) = uv;
    ASSERT_TRUE(m.Run(Words(MakeD3D9Program(EngineProgram::kTerrainGiInput).vertex)));
    const float at[4] = {uv[0] * place[0] + place[2], uv[1] * place[1] + place[3], 0.0f, 1.0f};
    Vec4 clip{};
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) clip[r] += mvp[r][c] * at[c];
    }
    ExpectNear(m.At(kPosition, 0), clip, 4, "placed position");
    ExpectNear(m.At(kTexCoordOut, 0), uv, 2, "texture set");
  }
  for (const float request : {0.0f, 0.5f, 1.0f}) {
    Machine m;
    m.At(kConstant, 0) = {1.0f, request, 0.0f, 0.0f};
    m.sample = {0.8f, 0.6f, 0.4f, 0.3f};
    ASSERT_TRUE(m.Run(Words(MakeD3D9Program(EngineProgram::kTerrainGiInput).pixel)));
    const Vec4 expected = request > 0.5f ? Vec4{0.0f, 0.0f, 0.0f, 1.0f} : Vec4{0.8f, 0.6f, 0.4f, 1.0f};
    ExpectNear(m.At(kPixelColor, 0), expected, 4, "GI input colour");
  }
}

// The ground cover, as the GLSL programs have it: the vertex placed (billboards stood up along the
// right and up axes, meshes and grass swaying in the wind by sin and cos of their phase, for phases
// far outside one turn too, the fallback where it stands), the normal through the world, the fade
// towards the fade distance; the pixel the atlas texel times the colour (grass tinted by its sway),
// lit, killed below half alpha or where faded out; the fallback's colour unlit.
TEST(D3D9EnginePrograms, TheGroundCoverProgramsPlaceSwayFadeAndLightAsTheGlslOnes) {
  const float mvp[4][4] = {{1.5f, 0.2f, -0.3f, 0.1f}, {0.0f, 2.0f, 0.4f, -0.2f}, {0.3f, -0.1f, 1.1f, 0.5f},
                           {0.0f, 0.1f, 0.6f, 2.0f}};
  const float world[3][4] = {{0.0f, -1.0f, 0.0f, 3.0f}, {1.0f, 0.0f, 0.0f, 4.0f}, {0.0f, 0.0f, 2.0f, 5.0f}};
  const Vec4 camera{1.0f, 0.5f, 2.0f, 0.05f}, right{0.8f, 0.0f, -0.6f, 0.0f}, up{0.0f, 1.0f, 0.0f, 0.0f};
  const Vec4 position{2.0f, 0.4f, -1.5f, 1.0f}, normalIn{0.1f, 0.9f, -0.2f, 0.0f}, color{0.6f, 0.8f, 0.4f, 0.7f};
  const Vec4 uv{0.25f, 0.75f, 0.0f, 0.0f}, corner{-0.5f, 1.0f, 0.0f, 0.0f};
  for (int32_t kind = 0; kind < 4; ++kind) {
    for (const float phase : {0.3f, 17.9f, -40.2f}) {
      SCOPED_TRACE(kind);
      SCOPED_TRACE(phase);
      const Vec4 wind{phase, 0.35f, 0.15f, 20.0f};
      Machine m;
      for (int r = 0; r < 4; ++r) m.At(kConstant, r) = {mvp[r][0], mvp[r][1], mvp[r][2], mvp[r][3]};
      for (int r = 0; r < 3; ++r) m.At(kConstant, 4 + r) = {world[r][0], world[r][1], world[r][2], world[r][3]};
      m.At(kConstant, 8) = camera;
      m.At(kConstant, 9) = wind;
      m.At(kConstant, 10) = right;
      m.At(kConstant, 11) = up;
      m.At(kInput, 0) = position;
      m.At(kInput, 1) = normalIn;
      m.At(kInput, 2) = color;
      m.At(kInput, 3) = uv;
      m.At(kInput, 4) = corner;
      const D3D9ProgramPair pair = MakeDetailD3D9Program(kind);
      const std::vector<uint32_t> vertex = Words(pair.vertex), pixel = Words(pair.pixel);
      D3D9ShaderInfo info;
      ASSERT_EQ(CheckVertex(vertex, D3DVS_VERSION(2, 0), &info),
                D3D9ShaderCheck::kOk);
      EXPECT_EQ(info.inputCount, kind == 0 ? 5 : 4);
      if (kind == 0) {
        EXPECT_EQ(info.inputs[4].usage, 6) << "the corner offset in the tangent channel";
      }
      EXPECT_EQ(CheckPixel(pixel, D3DPS_VERSION(2, 0)),
                D3D9ShaderCheck::kOk);
      ASSERT_TRUE(m.Run(vertex));
      Vec3 place{position[0], position[1], position[2]};
      if (kind == 0) {
        place = Add(Add(place, Scale({right[0], right[1], right[2]}, corner[0])), Scale({up[0], up[1], up[2]}, corner[1]));
      } else if (kind <= 2) {
        const float angle = wind[0] + position[0] * 0.37f + position[2] * 0.23f;
        const float amount = (kind == 2 ? wind[1] : wind[2]) * color[3];
        place = Add(place, Scale({std::sin(angle), 0.0f, std::cos(angle * 0.8f)}, amount));
      }
      Vec4 clip{};
      for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) clip[r] += mvp[r][c] * place[c];
        clip[r] += mvp[r][3];
      }
      for (int i = 0; i < 4; ++i) EXPECT_NEAR(m.At(kPosition, 0)[i], clip[i], 2e-4f) << "position " << i;
      Vec4 normal{};
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) normal[r] += world[r][c] * normalIn[c];
      }
      ExpectNear(m.At(kTexCoordOut, 1), normal, 3, "normal");
      ExpectNear(m.At(kColorOut, 0), color, 4, "colour");
      ExpectNear(m.At(kTexCoordOut, 0), uv, 2, "texture set");
      const Vec3 d{position[0] - camera[0], position[1] - camera[1], position[2] - camera[2]};
      const float fade = std::fmin(1.0f, std::fmax(0.0f, 1.0f - Dot(d, d) * camera[3]));
      EXPECT_NEAR(m.At(kTexCoordOut, 3)[0], fade, 1e-5f);
    }
  }
  // The pixels: a texel of alpha above and below one half, faded in and out.
  const TerrainLight light;
  const Vec4 tint{0.9f, 0.6f, 0.3f, 0.8f}, normalAt{0.2f, 0.9f, 0.3f, 0.0f};
  for (int32_t kind = 0; kind < 4; ++kind) {
    for (const float alpha : {0.8f, 0.3f}) {
      for (const float fade : {0.6f, 0.0f}) {
        SCOPED_TRACE(kind);
        SCOPED_TRACE(alpha);
        SCOPED_TRACE(fade);
        Machine m;
        light.Load(m);
        m.At(kConstant, 9) = tint;
        m.At(kInput, 0) = color;
        m.At(kTexture, 0) = uv;
        m.At(kTexture, 1) = normalAt;
        m.At(kTexture, 3) = {fade, 0.0f, 0.0f, 0.0f};
        m.sample = {0.5f, 0.7f, 0.9f, alpha};
        ASSERT_TRUE(m.Run(Words(MakeDetailD3D9Program(kind).pixel)));
        const bool fallback = kind == 3;
        EXPECT_EQ(m.killed, fade <= 0.0f || (!fallback && alpha < 0.5f));
        if (m.killed) continue;
        if (fallback) {
          ExpectNear(m.At(kPixelColor, 0), {color[0], color[1], color[2], 1.0f}, 4, "fallback colour");
          continue;
        }
        Vec3 texel{m.sample[0] * color[0], m.sample[1] * color[1], m.sample[2] * color[2]};
        if (kind == 2) {
          const float mix = color[3] * tint[3];
          for (int c = 0; c < 3; ++c) texel[c] = texel[c] + (texel[c] * tint[c] * 2.0f - texel[c]) * mix;
        }
        const Vec3 lit = light.Light(Normalize({normalAt[0], normalAt[1], normalAt[2]}));
        ExpectNear(m.At(kPixelColor, 0), {texel[0] * lit[0], texel[1] * lit[1], texel[2] * lit[2], 1.0f}, 4,
                   "cover colour");
      }
    }
  }
}

// The sample lit shader under GI: the second UV set placed in the lightmap, the lit colour plus the
// texture's colour times the lightmap's light, its RGB9E5 word decoded by shifts and masks here
// (words of every exponent, mantissas with their high bits in the next byte); the GI input pass's
// placement, albedo and emission.
TEST(D3D9EnginePrograms, TheLitProgramUnderGiAddsTheLightmapsDecodedLight) {
  const Vec4 place{0.5f, 0.25f, 0.1f, 0.6f}, position{0.3f, -0.2f, 0.5f, 1.0f}, normalIn{0.1f, 0.9f, -0.2f, 0.0f};
  const Vec4 uv0{0.3f, 0.7f, 0.0f, 0.0f}, uv1{0.4f, 0.8f, 0.0f, 0.0f};
  {
    Machine m;
    LoadDiagonal(m, 0, {1.0f, 1.0f, 1.0f, 1.0f});
    LoadDiagonal(m, 4, {1.0f, 1.0f, 1.0f, 0.0f});
    m.At(kConstant, 8) = place;
    m.At(kInput, 0) = position;
    m.At(kInput, 1) = normalIn;
    m.At(kInput, 2) = uv0;
    m.At(kInput, 3) = uv1;
    const D3D9ProgramPair pair = MakeD3D9Program(EngineProgram::kSampleLitGi);
    const std::vector<uint32_t> vertex = Words(pair.vertex), pixel = Words(pair.pixel);
    D3D9ShaderInfo info;
    ASSERT_EQ(CheckVertex(vertex, D3DVS_VERSION(2, 0), &info),
              D3D9ShaderCheck::kOk);
    ASSERT_EQ(info.inputCount, 4);
    EXPECT_EQ(info.inputs[3].usage, 5);
    EXPECT_EQ(info.inputs[3].usageIndex, 1);
    EXPECT_EQ(CheckPixel(pixel, D3DPS_VERSION(2, 0)),
              D3D9ShaderCheck::kOk);
    ASSERT_TRUE(m.Run(vertex));
    ExpectNear(m.At(kTexCoordOut, 0), uv0, 2, "texture set");
    ExpectNear(m.At(kTexCoordOut, 1), normalIn, 3, "normal");
    ExpectNear(m.At(kTexCoordOut, 2), {uv1[0] * place[0] + place[2], uv1[1] * place[1] + place[3], 0.0f, 0.0f}, 2,
               "lightmap coordinate");
  }
  const TerrainLight light;
  const Vec4 texel{0.8f, 0.6f, 0.4f, 0.3f}, normalAt{0.2f, 0.9f, 0.3f, 0.0f};
  const struct {
    uint32_t red, green, blue, exponent;
  } words[] = {{0, 0, 0, 0}, {511, 0, 256, 15}, {300, 257, 129, 20}, {1, 2, 3, 31}, {130, 511, 64, 9}};
  for (const auto& word : words) {
    SCOPED_TRACE(word.exponent);
    const uint32_t packed = word.red | word.green << 9 | word.blue << 18 | word.exponent << 27;
    const Vec4 bytes{static_cast<float>(packed & 255) / 255.0f, static_cast<float>(packed >> 8 & 255) / 255.0f,
                     static_cast<float>(packed >> 16 & 255) / 255.0f, static_cast<float>(packed >> 24) / 255.0f};
    Machine m;
    light.Load(m);
    m.At(kTexture, 0) = uv0;
    m.At(kTexture, 1) = normalAt;
    m.At(kTexture, 2) = uv1;
    m.texture = [&](uint32_t sampler, const Vec4&) { return sampler == 1 ? bytes : texel; };
    ASSERT_TRUE(m.Run(Words(MakeD3D9Program(EngineProgram::kSampleLitGi).pixel)));
    const float scale = std::ldexp(1.0f, static_cast<int>(word.exponent) - 24);
    const Vec3 gi{word.red * scale, word.green * scale, word.blue * scale};
    const Vec3 lit = Add(light.Light(Normalize({normalAt[0], normalAt[1], normalAt[2]})), gi);
    const Vec4 expected{texel[0] * lit[0], texel[1] * lit[1], texel[2] * lit[2], 1.0f};
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(m.At(kPixelColor, 0)[i], expected[i], 1e-5f * std::fmax(1.0f, std::fabs(expected[i])));
    }
  }
  // The GI input pass.
  {
    Machine m;
    LoadDiagonal(m, 0, {2.0f, 3.0f, 1.0f, 1.0f});
    m.At(kConstant, 4) = place;
    m.At(kInput, 0) = position;
    m.At(kInput, 1) = uv0;
    m.At(kInput, 2) = uv1;
    ASSERT_TRUE(m.Run(Words(MakeD3D9Program(EngineProgram::kSampleLitGiInput).vertex)));
    ExpectNear(m.At(kPosition, 0), {2.0f * (uv1[0] * place[0] + place[2]), 3.0f * (uv1[1] * place[1] + place[3]), 0.0f, 1.0f},
               4, "placed position");
    ExpectNear(m.At(kTexCoordOut, 0), uv0, 2, "texture set");
  }
  for (const float request : {0.0f, 1.0f}) {
    Machine m;
    m.At(kConstant, 0) = {0.1f, 0.9f, 0.5f, 0.0f};
    m.At(kConstant, 1) = {1.0f, request, 0.0f, 0.0f};
    m.sample = texel;
    ASSERT_TRUE(m.Run(Words(MakeD3D9Program(EngineProgram::kSampleLitGiInput).pixel)));
    const Vec4 expected = request > 0.5f ? Vec4{0.1f, 0.9f, 0.5f, 1.0f} : Vec4{texel[0], texel[1], texel[2], 1.0f};
    ExpectNear(m.At(kPixelColor, 0), expected, 4, "GI input colour");
  }
}

// The GI debug view: the preview's colour decoded by its alpha, scaled by a positive range and taken
// to gamma space as asked, alpha 1; the chart overlay's vertex at its second UV set's placement.
TEST(D3D9EnginePrograms, TheGiDebugViewProgramsPreviewAndPlaceAsTheGlslOnes) {
  const Vec4 texel{0.8f, 0.0f, 0.25f, 0.5f};
  const struct {
    float decode, range, gamma;
  } cases[] = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 3.0f, 0.0f}, {1.0f, 2.0f, 1.0f}, {0.0f, -2.0f, 1.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.decode + 10 * c.range + 100 * c.gamma);
    const D3D9ProgramPair pair = MakeD3D9Program(EngineProgram::kGiPreview);
    const std::vector<uint32_t> pixel = Words(pair.pixel);
    ASSERT_EQ(CheckPixel(pixel, D3DPS_VERSION(2, 0)),
              D3D9ShaderCheck::kOk);
    Machine m;
    m.At(kConstant, 0) = {c.decode, 0.0f, 0.0f, 0.0f};
    m.At(kConstant, 1) = {c.range, 0.0f, 0.0f, 0.0f};
    m.At(kConstant, 2) = {c.gamma, 0.0f, 0.0f, 0.0f};
    m.sample = texel;
    ASSERT_TRUE(m.Run(pixel));
    Vec4 expected{texel[0], texel[1], texel[2], 1.0f};
    for (int i = 0; i < 3; ++i) {
      if (c.decode > 0.5f) expected[i] *= texel[3];
      if (c.range > 0.0f) expected[i] *= c.range;
      if (c.gamma > 0.5f) expected[i] = std::pow(std::fmax(expected[i], 0.0f), 1.0f / 2.2f);
    }
    ExpectNear(m.At(kPixelColor, 0), expected, 4, "preview colour");
  }
  const Vec4 place{0.5f, 0.25f, 0.1f, 0.6f}, uv1{0.4f, 0.8f, 0.0f, 0.0f};
  Machine m;
  LoadDiagonal(m, 0, {2.0f, 3.0f, 1.0f, 1.0f});
  m.At(kConstant, 4) = place;
  m.At(kInput, 0) = {0.3f, 0.2f, 0.1f, 1.0f};
  m.At(kInput, 1) = uv1;
  const std::vector<uint32_t> vertex = Words(MakeD3D9Program(EngineProgram::kGiChartOverlay).vertex);
  D3D9ShaderInfo info;
  ASSERT_EQ(CheckVertex(vertex, D3DVS_VERSION(2, 0), &info),
            D3D9ShaderCheck::kOk);
  ASSERT_EQ(info.inputCount, 2);
  EXPECT_EQ(info.inputs[1].usageIndex, 1);
  ASSERT_TRUE(m.Run(vertex));
  ExpectNear(m.At(kPosition, 0), {2.0f * (uv1[0] * place[0] + place[2]), 3.0f * (uv1[1] * place[1] + place[3]), 0.0f, 1.0f},
             4, "placed position");
}

// The cube-map passes, of model 3 (refused by a model-2 adapter): the face quad's direction passed
// on; the copy reads the level asked, the blend mixes the two maps at it, and the down-sampler
// averages the four texels about the direction along the face's in-plane axes (for directions
// on each axis's faces and on the edges between them), weighted.
TEST(D3D9EnginePrograms, TheCubePassesReadTheirMapsAtTheLevelAsTheGlslOnes) {
  // A cube "map" of its own per sampler: a smooth function of the direction and the level.
  const auto map = [](uint32_t sampler, const Vec4& at) -> Vec4 {
    const float k = static_cast<float>(sampler) + 1.0f;
    return {at[0] * 0.5f + 0.1f * k, at[1] * at[1] * k, at[2] - 0.2f * at[3], 0.3f * at[3] + 0.1f * k};
  };
  const Vec4 directions[] = {{0.9f, 0.3f, -0.2f, 0.0f}, {-0.1f, -0.8f, 0.4f, 0.0f}, {0.2f, 0.3f, 0.7f, 0.0f},
                             {0.5f, 0.5f, 0.1f, 0.0f},  {0.1f, 0.6f, 0.6f, 0.0f}};
  for (EngineProgram program : {EngineProgram::kCubeDownsample, EngineProgram::kCubeCopy, EngineProgram::kCubeBlend}) {
    SCOPED_TRACE(static_cast<int>(program));
    const D3D9ProgramPair pair = MakeD3D9Program(program);
    const std::vector<uint32_t> vertex = Words(pair.vertex), pixel = Words(pair.pixel);
    EXPECT_EQ(CheckVertex(vertex, D3DVS_VERSION(3, 0)),
              D3D9ShaderCheck::kOk);
    EXPECT_EQ(CheckPixel(pixel, D3DPS_VERSION(3, 0)),
              D3D9ShaderCheck::kOk);
    EXPECT_EQ(CheckPixel(pixel, D3DPS_VERSION(2, 0)),
              D3D9ShaderCheck::kVersionTooHigh);
    {
      Machine m;
      LoadDiagonal(m, 0, {1.0f, 1.0f, 1.0f, 1.0f});
      m.At(kInput, 0) = {0.25f, 0.75f, 0.0f, 1.0f};
      m.At(kInput, 1) = directions[0];
      ASSERT_TRUE(m.Run(vertex));
      ExpectNear(m.At(kTexCoordOut, 0), {0.25f, 0.75f, 0.0f, 1.0f}, 4, "position");
      ExpectNear(m.At(kTexCoordOut, 1), directions[0], 3, "direction");
    }
    for (const Vec4& d : directions) {
      const float level = 2.0f, texelSize = 0.125f, weight = 0.8f, parameter = 0.5f, factor = 0.3f;
      Machine m;
      if (program == EngineProgram::kCubeBlend) {
        m.At(kConstant, 0) = {factor, 0.0f, 0.0f, 0.0f};
        m.At(kConstant, 1) = {level, 0.0f, 0.0f, 0.0f};
      } else {
        m.At(kConstant, 0) = {level, 0.0f, 0.0f, 0.0f};
        m.At(kConstant, 1) = {texelSize, 0.0f, 0.0f, 0.0f};
        m.At(kConstant, 2) = {weight, 0.0f, 0.0f, 0.0f};
        m.At(kConstant, 3) = {parameter, 0.0f, 0.0f, 0.0f};
      }
      m.At(kInput, 0) = d;
      m.texture = map;
      ASSERT_TRUE(m.Run(pixel));
      const Vec4 at{d[0], d[1], d[2], level};
      Vec4 expected{};
      if (program == EngineProgram::kCubeCopy) {
        expected = map(0, at);
      } else if (program == EngineProgram::kCubeBlend) {
        const Vec4 a = map(0, at), b = map(1, at);
        for (int i = 0; i < 4; ++i) expected[i] = a[i] + (b[i] - a[i]) * factor;
      } else {
        const float ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
        Vec3 u{1.0f, 0.0f, 0.0f}, v{0.0f, 1.0f, 0.0f};
        if (ax >= ay && ax >= az) {
          u = {0.0f, 1.0f, 0.0f};
          v = {0.0f, 0.0f, 1.0f};
        } else if (ay >= az) {
          v = {0.0f, 0.0f, 1.0f};
        }
        const float h = texelSize * parameter;
        const Vec3 sum = Add(u, v), difference = Add(u, Scale(v, -1.0f));
        for (const Vec3& offset : {Scale(sum, h), Scale(difference, h), Scale(difference, -h), Scale(sum, -h)}) {
          const Vec4 texel = map(0, {d[0] + offset[0], d[1] + offset[1], d[2] + offset[2], level});
          for (int i = 0; i < 4; ++i) expected[i] += texel[i] * 0.25f * weight;
        }
      }
      ExpectNear(m.At(kPixelColor, 0), expected, 4, "colour");
    }
  }
}

// The lit shader's extra-light pass, as the GLSL program has it: a directional light's Lambert term,
// a point light's by its falloff ramp at the squared distance in the light's space, a spot's by its
// ramp and cone texture at the projected point (nothing behind it), on the texture's colour.
TEST(D3D9EnginePrograms, TheExtraLightPassAttenuatesEachKindOfLightAsTheGlslOne) {
  const std::vector<uint32_t> pixel = Words(MakeD3D9Program(EngineProgram::kSampleLitExtraLight).pixel);
  ASSERT_EQ(CheckPixel(pixel, D3DPS_VERSION(2, 0)), D3D9ShaderCheck::kOk);
  // Textures: the main one, then the ramp (or a spot's cone) and a spot's ramp, varying over u and v.
  const auto texture = [](uint32_t sampler, float u, float v) -> Vec4 {
    if (sampler == 0) return {0.8f, 0.6f, 0.4f, 1.0f};
    const float k = static_cast<float>(sampler);
    return {1.0f - 0.3f * u * k, 0.2f, 0.1f, std::fmin(1.0f, 0.9f - 0.2f * u + 0.1f * v * k)};
  };
  const Vec4 color{0.9f, 0.7f, 0.5f, 1.0f}, normalAt{0.2f, 0.9f, 0.3f, 0.0f}, worldAt{1.0f, 0.5f, 2.0f, 0.0f};
  const float point[4][4] = {{0.2f, 0.0f, 0.0f, -0.2f}, {0.0f, 0.2f, 0.0f, -0.3f}, {0.0f, 0.0f, 0.2f, -0.1f},
                             {0.0f, 0.0f, 0.0f, 1.0f}};
  const float spot[4][4] = {{0.5f, 0.0f, 0.1f, -0.2f}, {0.0f, 0.6f, 0.0f, -0.1f}, {0.1f, 0.0f, 0.4f, 0.3f},
                            {0.0f, 0.1f, 0.3f, 0.2f}};
  const float behind[4][4] = {{0.5f, 0.0f, 0.1f, -0.2f}, {0.0f, 0.6f, 0.0f, -0.1f}, {0.1f, 0.0f, -0.4f, 0.3f},
                              {0.0f, 0.1f, 0.3f, 0.2f}};
  const struct {
    const char* name;
    Vec4 position;
    const float (*matrix)[4];
  } lights[] = {{"directional", {0.3f, 1.0f, 0.2f, 0.0f}, point},
                {"point", {2.0f, 3.0f, 1.0f, 1.0f}, point},
                {"spot", {0.0f, 2.5f, 3.0f, 1.0f}, spot},
                {"spot facing away", {0.0f, 2.5f, 3.0f, 1.0f}, behind}};
  for (const auto& light : lights) {
    SCOPED_TRACE(light.name);
    Machine m;
    m.At(kConstant, 0) = light.position;
    m.At(kConstant, 1) = color;
    for (int r = 0; r < 4; ++r) {
      m.At(kConstant, 2 + r) = {light.matrix[r][0], light.matrix[r][1], light.matrix[r][2], light.matrix[r][3]};
    }
    m.At(kTexture, 0) = {0.3f, 0.6f, 0.0f, 0.0f};
    m.At(kTexture, 1) = normalAt;
    m.At(kTexture, 2) = worldAt;
    m.texture = [&](uint32_t sampler, const Vec4& at) { return texture(sampler, at[0], at[1]); };
    ASSERT_TRUE(m.Run(pixel));
    const Vec3 n = Normalize({normalAt[0], normalAt[1], normalAt[2]});
    const Vec3 p{worldAt[0], worldAt[1], worldAt[2]};
    Vec3 towards = Normalize({light.position[0], light.position[1], light.position[2]});
    float attenuation = 1.0f;
    if (light.position[3] > 0.5f) {
      towards = Normalize(Add({light.position[0], light.position[1], light.position[2]}, Scale(p, -1.0f)));
      Vec4 l{};
      for (int r = 0; r < 4; ++r) l[r] = Dot({light.matrix[r][0], light.matrix[r][1], light.matrix[r][2]}, p) + light.matrix[r][3];
      const float squared = l[0] * l[0] + l[1] * l[1] + l[2] * l[2];
      if (light.matrix != point) {
        const Vec4 ramp = texture(2, squared, 0.5f);
        attenuation = (l[2] > 0.0f ? 1.0f : 0.0f) * texture(1, l[0] / l[3] + 0.5f, l[1] / l[3] + 0.5f)[3] *
                      std::fmin(ramp[0], ramp[3]);
      } else {
        const Vec4 ramp = texture(1, squared, 0.5f);
        attenuation = std::fmin(ramp[0], ramp[3]);
      }
    }
    const float lambert = std::fmax(0.0f, Dot(n, towards)) * attenuation;
    const Vec4 main = texture(0, 0.0f, 0.0f);
    ExpectNear(m.At(kPixelColor, 0), {main[0] * color[0] * lambert, main[1] * color[1] * lambert,
                                      main[2] * color[2] * lambert, 1.0f}, 4, "extra light");
  }
}

class D3D9EngineProgramBlobs : public D3D9Test {
 protected:
  void TearDown() override {
    SetBackendRenderDevice(nullptr);
    D3D9Test::TearDown();
  }
};

TEST_F(D3D9EngineProgramBlobs, TheBlockHoldsAVertexAndAFragmentBlobThatBecomeValidPrograms) {
  // The least adapter the engine takes: shader model 2 in both stages.
  control->EditCaps().VertexShaderVersion = D3DVS_VERSION(2, 0);
  control->EditCaps().PixelShaderVersion = D3DPS_VERSION(2, 0);
  CreateDevice();
  SetBackendRenderDevice(device);
  BuildBuiltinPropertyNameTables();
  std::vector<EngineProgram> programs(std::begin(kPrograms), std::end(kPrograms));
  programs.insert(programs.end(), {EngineProgram::kSampleImpostor, EngineProgram::kSampleTreeCard});
  for (EngineProgram program : programs) {
    SCOPED_TRACE(static_cast<int>(program));
    const bool impostor = program == EngineProgram::kSampleImpostor || program == EngineProgram::kSampleTreeCard;
    const std::vector<uint8_t> table = MakeD3D9ProgramTable(program);
    const int32_t types[2] = {kD3D9ProgramTypeVertex2, kD3D9ProgramTypeFragment2};
    for (uint32_t entry = 0; entry < 2; ++entry) {
      const uint8_t* data = nullptr;
      uint32_t size = 0;
      bool damaged = false;
      ASSERT_TRUE(GetBlobTableEntry(table.data(), table.size(), entry, &data, &size, &damaged));
      EXPECT_EQ(GetGpuProgramBlobType(data, data + size), static_cast<uint32_t>(types[entry]));
      ShaderProgramVariant* parsed = ParseGpuProgramBlob(data, data + size);
      ASSERT_NE(parsed, nullptr);
      EXPECT_EQ(parsed->parameterBlocks.size, 0u) << "no constant buffers on Direct3D 9";
      if (entry == 0) {
        // The built-in matrices the device writes per draw: model-view-projection (entry 0) from
        // register 0, the world (entry 2) from register 4.
        const auto& matrices = parsed->parameterListB;
        ASSERT_EQ(matrices.size, program == EngineProgram::kSampleLit ? 2u : 1u);
        for (size_t i = 0; i < matrices.size; ++i) {
          int32_t index = -1;
          ASSERT_TRUE(FindBuiltinParameterName(matrices[i].name.CStr(), &index)) << matrices[i].name.CStr();
          EXPECT_EQ(index, i == 0 ? 0 : 2);
          EXPECT_EQ(matrices[i].slotIndex, static_cast<int32_t>(4 * i));
        }
        // The impostor vectors from c4, the views' array of 16 from c8, where the stream reads them.
        const auto& vectors = parsed->parameterListA;
        ASSERT_EQ(vectors.size, impostor ? 5u : 0u);
        for (size_t i = 0; i < vectors.size; ++i) {
          EXPECT_EQ(vectors[i].slotIndex, static_cast<int32_t>(4 + i));
          EXPECT_EQ(vectors[i].countA, i == 4 ? 16 : 0) << vectors[i].name.CStr();
        }
      } else {
        // Vectors in the float registers the pixel stream reads, in order from c0.
        const auto& vectors = parsed->parameterListA;
        const size_t count = program == EngineProgram::kSampleLit ? 9u : program == EngineProgram::kDefault ? 1u : 0u;
        ASSERT_EQ(vectors.size, count);
        for (size_t i = 0; i < vectors.size; ++i) {
          EXPECT_EQ(vectors[i].slotIndex, static_cast<int32_t>(i));
          EXPECT_EQ(vectors[i].kind, kD3D9RegisterSetFloat);
        }
      }
      DynamicArray<uint8_t, 4> code;
      code.BorrowBuffer(parsed->programBytes.data, parsed->programBytes.size);
      GpuProgramBindings* made = CreateGpuProgramForType(types[entry], code, 0);
      ASSERT_NE(made, nullptr);
      EXPECT_TRUE(made->IsValid()) << entry;
      EXPECT_EQ(made->stage, static_cast<int32_t>(entry + 1));
      device->DestroyGpuProgram(made);
      DestroyParsedGpuProgram(parsed);
    }
  }
  EXPECT_EQ(control->CountCalls("CreateVertexShader"), static_cast<int>(programs.size()));
  EXPECT_EQ(control->CountCalls("CreatePixelShader"), static_cast<int>(programs.size()));
  ReleaseBuiltinPropertyNameTables();
}

}  // namespace
