/*
 * Packs register, mask and swizzle descriptions into 32-bit Direct3D shader tokens and gathers
 * them in order in one vector. The constructor pushes the version token, so it always comes first;
 * declarations, literal constants and ordinary instructions then all pass through Instruction,
 * which prefixes their parameter count. The free functions build single parameter tokens without
 * touching a writer, and callers compose them into an Instruction list.
 */
#include "tools/content/sm2_program_writer.h"

#include <cstring>

namespace {

constexpr uint32_t kParameterBit = 0x80000000u;
constexpr uint32_t kEndToken = 0x0000FFFFu;
constexpr uint32_t kSampler2D = 2u << 27;
constexpr uint32_t kSamplerCube = 3u << 27;

uint32_t RegisterBits(Sm2Register type, uint32_t number) {
  const uint32_t value = static_cast<uint32_t>(type);
  // The five-bit type is split: its low three bits go to bits 28-30, its upper two to bits 11-12.
  // kSm2Sampler (10) with number 1 gives 0xA0000801.
  return kParameterBit | (value & 0x7u) << 28 | (value & 0x18u) << 8 | (number & 0x7FFu);
}

uint32_t Component(char c) {
  switch (c) {
    case 'y': case 'g': return 1;
    case 'z': case 'b': return 2;
    case 'w': case 'a': return 3;
    default: return 0;
  }
}

}  // namespace

uint32_t Sm2Destination(Sm2Register type, uint32_t number, const char* mask) {
  uint32_t bits = 0;
  // Letters are ORed together, so their order and repeats do not matter: "xw" gives 1 | 8 = 9.
  for (const char* c = mask; *c != '\0'; ++c) bits |= 1u << Component(*c);
  return RegisterBits(type, number) | bits << 16;
}

uint32_t Sm2Source(Sm2Register type, uint32_t number, const char* swizzle, bool negate) {
  const size_t length = std::strlen(swizzle);
  uint32_t bits = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    // A shorter swizzle repeats its last component, as the assembler notation does.
    const char c = length == 0 ? "xyzw"[i] : swizzle[i < length ? i : length - 1];
    // Two bits per component, the first lowest: "xyzw" packs to 0xE4, "w" to 0xFF.
    bits |= Component(c) << (2 * i);
  }
  return RegisterBits(type, number) | bits << 16 | (negate ? 1u << 24 : 0u);
}

Sm2ProgramWriter::Sm2ProgramWriter(bool vertex, uint32_t minor, uint32_t major) {
  tokens_.push_back((vertex ? 0xFFFE0000u : 0xFFFF0000u) | (major & 0xFFu) << 8 | (minor & 0xFFu));
}

Sm2IndexedSource Sm2IndexedConstant(uint32_t base, char component, const char* swizzle) {
  constexpr uint32_t kRelativeAddressing = 1u << 13;
  const char one[2] = {component, 0};
  // The two tokens count as separate parameters, so a mov from an indexed constant has length 3.
  return {Sm2Source(kSm2Constant, base, swizzle) | kRelativeAddressing, Sm2Source(kSm2Address, 0, one)};
}

void Sm2ProgramWriter::Instruction(Sm2Opcode opcode, std::initializer_list<uint32_t> parameters) {
  // The count leaves out the instruction token itself: a def with its five parameters starts with
  // 0x05000051.
  tokens_.push_back(static_cast<uint32_t>(parameters.size()) << 24 | opcode);
  tokens_.insert(tokens_.end(), parameters.begin(), parameters.end());
}

void Sm2ProgramWriter::DeclareVertexInput(Sm2Usage usage, uint32_t usageIndex, uint32_t reg, const char* mask) {
  Instruction(kSm2Dcl, {kParameterBit | (usageIndex & 0xFu) << 16 | usage, Sm2Destination(kSm2Input, reg, mask)});
}

void Sm2ProgramWriter::DeclarePixelInput(Sm2Register type, uint32_t reg, const char* mask) {
  Instruction(kSm2Dcl, {kParameterBit, Sm2Destination(type, reg, mask)});
}

void Sm2ProgramWriter::DeclareWithUsage(Sm2Register type, Sm2Usage usage, uint32_t usageIndex, uint32_t reg,
                                        const char* mask) {
  Instruction(kSm2Dcl, {kParameterBit | (usageIndex & 0xFu) << 16 | usage, Sm2Destination(type, reg, mask)});
}

void Sm2ProgramWriter::DeclareSampler2D(uint32_t reg) {
  Instruction(kSm2Dcl, {kParameterBit | kSampler2D, Sm2Destination(kSm2Sampler, reg, "xyzw")});
}

void Sm2ProgramWriter::DeclareSamplerCube(uint32_t reg) {
  Instruction(kSm2Dcl, {kParameterBit | kSamplerCube, Sm2Destination(kSm2Sampler, reg, "xyzw")});
}

void Sm2ProgramWriter::DefineConstant(uint32_t reg, float x, float y, float z, float w) {
  uint32_t words[4];
  const float values[4] = {x, y, z, w};
  // Copies the bits instead of converting the values: 1.0f has to be stored as 0x3F800000, not as
  // 1.
  std::memcpy(words, values, sizeof words);
  Instruction(kSm2Def, {Sm2Destination(kSm2Constant, reg, "xyzw"), words[0], words[1], words[2], words[3]});
}

std::vector<uint8_t> Sm2ProgramWriter::Finish() {
  // Each call appends another end token, so Finish comes last and once per writer.
  tokens_.push_back(kEndToken);
  std::vector<uint8_t> bytes(tokens_.size() * 4);
  std::memcpy(bytes.data(), tokens_.data(), bytes.size());
  return bytes;
}
