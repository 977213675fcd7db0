// The checks of a shader-model-2 or -3 token stream, shared by the in-memory layer (which refuses a
// stream that fails them, as a driver would) and by the back-end (which bounds a program blob before
// handing it over, since creation takes no length): the version token of the stage within the
// adapter's version, instruction and comment lengths inside the blob, known opcodes, register
// numbers within the stage's limits, and the end token 0x0000FFFF inside the blob. The vertex
// inputs the stream declares are kept for the draws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr uint32_t kD3D9ShaderEndToken = 0x0000FFFFu;
constexpr uint32_t kD3D9VertexVersionPrefix = 0xFFFEu;
constexpr uint32_t kD3D9PixelVersionPrefix = 0xFFFFu;
constexpr int32_t kD3D9MaxShaderInputs = 16;

enum class D3D9ShaderCheck : int32_t {
  kOk = 0,
  kNoVersion,        // empty, or the first word is not a version token of the stage
  kVersionTooHigh,   // above what the adapter supports, or a model this layer does not take
  kCutShort,         // an instruction or comment runs past the blob, or no end token inside it
  kUnknownOpcode,
  kRegisterOutOfRange,
  kTooManyInputs,
};

struct D3D9ShaderInput {
  uint8_t usage;
  uint8_t usageIndex;
  uint16_t reg;
};

struct D3D9ShaderInfo {
  uint32_t version = 0;  // the version token
  size_t words = 0;      // through the end token
  int32_t inputCount = 0;
  D3D9ShaderInput inputs[kD3D9MaxShaderInputs] = {};
};

// Register types of a parameter token (bits 28-30 and 11-12).
constexpr uint32_t kD3D9RegisterTemp = 0;
constexpr uint32_t kD3D9RegisterInput = 1;
constexpr uint32_t kD3D9RegisterConst = 2;
constexpr uint32_t kD3D9RegisterConstInt = 7;
constexpr uint32_t kD3D9RegisterConstBool = 14;

inline uint32_t D3D9RegisterType(uint32_t token) { return ((token >> 28) & 0x7u) | ((token >> 8) & 0x18u); }
inline uint32_t D3D9RegisterNumber(uint32_t token) { return token & 0x7FFu; }

inline bool D3D9ShaderOpcodeKnown(uint32_t opcode) {
  return opcode <= 48 || (opcode >= 64 && opcode <= 95) || opcode == 0xFFFD;
}

// stage: kD3D9VertexVersionPrefix or kD3D9PixelVersionPrefix; adapterVersion: the capability word of
// the stage (0xFFFE0300 for vertex shader 3.0); maxVertexConstants: the adapter's vertex float
// registers. words: the blob's length in 32-bit words.
inline D3D9ShaderCheck CheckD3D9ShaderTokens(const uint32_t* tokens, size_t words, uint32_t stage,
                                             uint32_t adapterVersion, uint32_t maxVertexConstants,
                                             D3D9ShaderInfo* info) {
  D3D9ShaderInfo local;
  D3D9ShaderInfo& out = info != nullptr ? *info : local;
  out = D3D9ShaderInfo{};
  if (tokens == nullptr || words == 0 || (tokens[0] >> 16) != stage) return D3D9ShaderCheck::kNoVersion;
  const uint32_t version = tokens[0];
  const uint32_t major = (version >> 8) & 0xFF, minor = version & 0xFF;
  // Models 2.0, 2.x and 3.0 carry instruction lengths; older models are not taken.
  if (!((major == 2 && minor <= 1) || (major == 3 && minor == 0))) return D3D9ShaderCheck::kVersionTooHigh;
  if ((adapterVersion >> 16) != stage || (version & 0xFFFF) > (adapterVersion & 0xFFFF)) {
    return D3D9ShaderCheck::kVersionTooHigh;
  }
  out.version = version;
  const bool vertex = stage == kD3D9VertexVersionPrefix;
  const uint32_t floatLimit = vertex ? (maxVertexConstants < 256 ? maxVertexConstants : 256) : (major == 3 ? 224 : 32);
  const uint32_t tempLimit = 32;
  const uint32_t inputLimit = vertex ? 16 : (major == 3 ? 10 : 8);
  auto registerOk = [&](uint32_t token) {
    const uint32_t type = D3D9RegisterType(token), number = D3D9RegisterNumber(token);
    switch (type) {
      case kD3D9RegisterTemp: return number < tempLimit;
      case kD3D9RegisterInput: return number < inputLimit;
      case kD3D9RegisterConst: return number < floatLimit;
      case kD3D9RegisterConstInt:
      case kD3D9RegisterConstBool: return number < 16;
      default: return true;
    }
  };
  size_t at = 1;
  while (at < words) {
    const uint32_t token = tokens[at++];
    if (token == kD3D9ShaderEndToken) {
      out.words = at;
      return D3D9ShaderCheck::kOk;
    }
    const uint32_t opcode = token & 0xFFFF;
    if (opcode == 0xFFFE) {
      const size_t length = (token >> 16) & 0x7FFF;
      if (length > words - at) return D3D9ShaderCheck::kCutShort;
      at += length;
      continue;
    }
    if (!D3D9ShaderOpcodeKnown(opcode)) return D3D9ShaderCheck::kUnknownOpcode;
    const size_t length = (token >> 24) & 0x0F;
    if (length > words - at) return D3D9ShaderCheck::kCutShort;
    const uint32_t* parameters = tokens + at;
    at += length;
    if (opcode == 31) {  // dcl: the usage token, then the register declared
      if (length < 2) return D3D9ShaderCheck::kCutShort;
      if (!registerOk(parameters[1])) return D3D9ShaderCheck::kRegisterOutOfRange;
      if (vertex && D3D9RegisterType(parameters[1]) == kD3D9RegisterInput) {
        if (out.inputCount == kD3D9MaxShaderInputs) return D3D9ShaderCheck::kTooManyInputs;
        D3D9ShaderInput& input = out.inputs[out.inputCount++];
        input.usage = static_cast<uint8_t>(parameters[0] & 0x1F);
        input.usageIndex = static_cast<uint8_t>((parameters[0] >> 16) & 0x0F);
        input.reg = static_cast<uint16_t>(D3D9RegisterNumber(parameters[1]));
      }
      continue;
    }
    // def, defi, defb: a register then literal words.
    const size_t checked = (opcode == 81 || opcode == 48 || opcode == 47) ? (length > 0 ? 1 : 0) : length;
    for (size_t p = 0; p < checked; ++p) {
      if ((parameters[p] & 0x80000000u) != 0 && !registerOk(parameters[p])) {
        return D3D9ShaderCheck::kRegisterOutOfRange;
      }
    }
  }
  return D3D9ShaderCheck::kCutShort;
}
