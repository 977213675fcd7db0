/*
 * Encodes shader programs as 32-bit tokens and wraps them in a container. The free functions build
 * operands, each a token followed by its index or value words, and the writer appends declarations
 * and instructions to one shared token list in the order of the calls. The caller must therefore
 * make all declarations before the first instruction. Finish puts the version and length in front,
 * and MakeSm4Container joins the result with the two signatures. Nothing here checks that
 * registers used by instructions were declared.
 */
#include "platform/d3d11/sm4_program_writer.h"

#include <cstring>

#include "platform/d3d11/dxbc_container.h"

namespace {

// Operand token fields: components (bits 0-1: 2 is four), selection mode (bits 2-3: 0 mask, 1
// swizzle), mask or swizzle (bits 4-11), type (bits 12-19), index dimension (bits 20-21).
constexpr uint32_t kFourComponents = 2;
constexpr uint32_t kOneComponent = 1;
constexpr uint32_t kSwizzleMode = 1u << 2;
// Lengths are counted in tokens and include the opcode token itself.
constexpr uint32_t kOpcodeLengthShift = 24;
// Declaration opcodes fill the low bits of the first token; Declare puts the controls from bit 11
// up.
constexpr uint32_t kDeclareConstantBuffer = 89;
constexpr uint32_t kDeclareResource = 88;
constexpr uint32_t kDeclareSampler = 90;
constexpr uint32_t kDeclareInput = 95;
constexpr uint32_t kDeclarePixelInput = 98;
constexpr uint32_t kDeclarePixelInputSystemValue = 99;
constexpr uint32_t kDeclareOutput = 101;
constexpr uint32_t kDeclareOutputSystemValue = 103;
constexpr uint32_t kDeclareTemps = 104;
constexpr uint32_t kDeclareInputSystemValue = 96;
constexpr uint32_t kDeclareThreadGroup = 155;
constexpr uint32_t kDeclareRawUnorderedAccess = 157;
constexpr uint32_t kDeclareStructuredUnorderedAccess = 158;
constexpr uint32_t kDeclareStructuredResource = 162;
// Bit 23 of a structured unordered-access declaration: the view has a counter.
constexpr uint32_t kUnorderedAccessCounter = 1u << 12;
constexpr uint32_t kInterpolationConstant = 1;
constexpr uint32_t kInterpolationLinear = 2;
constexpr uint32_t kInterpolationLinearNoPerspective = 4;
// Index representations (bits 22-24 for the first index, 25-27 for the second): an immediate
// plus a relative operand after it.
constexpr uint32_t kIndexImmediatePlusRelative = 3;
// Selection mode 2 names a single component, whose number goes into bits 4-5 in place of a mask or
// swizzle.
constexpr uint32_t kSelectOneMode = 2u << 2;
constexpr uint32_t kReturnTypeFloat = 5;

// Any letter other than y, z and w counts as x.
uint32_t Component(char c) { return c == 'y' ? 1u : c == 'z' ? 2u : c == 'w' ? 3u : 0u; }

// Letter order and repeats make no difference: "xy" and "yx" both give 3, and an empty mask gives
// 0.
uint32_t MaskBits(const char* mask) {
  uint32_t bits = 0;
  for (const char* c = mask; *c != 0; ++c) bits |= 1u << Component(*c);
  return bits;
}

// Two bits per component, x lowest: "xyzx" gives 0x24. A short swizzle keeps its last letter, so
// "xy" reads as "xyyy" and gives 0x54; an empty one reads x four times.
uint32_t SwizzleBits(const char* swizzle) {
  uint32_t bits = 0;
  uint32_t last = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    if (swizzle[0] != 0 && i < std::strlen(swizzle)) last = Component(swizzle[i]);
    bits |= last << (2 * i);
  }
  return bits;
}

// dimension is the number of indices that follow the token. The representation bits stay 0, which
// means plain immediate indices.
uint32_t RegisterToken(uint32_t type, uint32_t dimension) { return type << 12 | dimension << 20; }

}  // namespace

// The selection mode stays 0, a mask. Output 0 with "xyzw" becomes 0x1020F2, then the index 0.
Sm4Operand Sm4Destination(uint32_t type, uint32_t index, const char* mask) {
  return {{kFourComponents | MaskBits(mask) << 4 | RegisterToken(type, 1), index}};
}

Sm4Operand Sm4Source(uint32_t type, uint32_t index, const char* swizzle) {
  // A sampler has no components, so its component bits stay 0 and the swizzle is ignored; callers
  // may pass "".
  if (type == kSm4Sampler) return {{RegisterToken(type, 1), index}};
  return {{kFourComponents | kSwizzleMode | SwizzleBits(swizzle) << 4 | RegisterToken(type, 1), index}};
}

Sm4Operand Sm4Register(uint32_t type, uint32_t index) { return {{RegisterToken(type, 1), index}}; }

Sm4Operand Sm4UnindexedSource(uint32_t type, const char* swizzle) {
  return {{kFourComponents | kSwizzleMode | SwizzleBits(swizzle) << 4 | RegisterToken(type, 0)}};
}

Sm4Operand Sm4ConstantSource(uint32_t slot, uint32_t element, const char* swizzle) {
  return {{kFourComponents | kSwizzleMode | SwizzleBits(swizzle) << 4 | RegisterToken(kSm4ConstantBuffer, 2), slot,
           element}};
}

Sm4Operand Sm4IndexedConstantSource(uint32_t slot, uint32_t base, uint32_t temp, char component, const char* swizzle) {
  // Only the second index, the element, gets the relative form; the slot stays immediate.
  const uint32_t token = kFourComponents | kSwizzleMode | SwizzleBits(swizzle) << 4 |
                         RegisterToken(kSm4ConstantBuffer, 2) | kIndexImmediatePlusRelative << 25;
  const uint32_t relative = kFourComponents | kSelectOneMode | Component(component) << 4 | RegisterToken(kSm4Temp, 1);
  // The relative operand must follow its base at once and carries its own index word. For cb0[r1.y
  // + 4] the words after the token are 0, 4, 0x10001A and 1.
  return {{token, slot, base, relative, temp}};
}

Sm4Operand Sm4Literal(float value) {
  uint32_t bits;
  // The literal carries the float's bit pattern, not a converted integer: 1.0f becomes 0x3F800000.
  std::memcpy(&bits, &value, 4);
  return Sm4IntegerLiteral(bits);
}

Sm4Operand Sm4IntegerLiteral(uint32_t value) { return {{kOneComponent | RegisterToken(kSm4Immediate, 0), value}}; }

void Sm4ProgramWriter::Declare(uint32_t opcode, uint32_t controls, std::initializer_list<uint32_t> words) {
  // The 1 counts the opcode token: a sampler declaration has two more words, so its first token is
  // 90 | 3 << 24 = 0x0300005A.
  tokens_.push_back(opcode | controls << 11 | static_cast<uint32_t>(1 + words.size()) << kOpcodeLengthShift);
  tokens_.insert(tokens_.end(), words.begin(), words.end());
}

void Sm4ProgramWriter::DeclareConstantBuffer(uint32_t slot, uint32_t vectors) {
  // Only the operand token is taken from here. In a declaration the second index word holds the
  // buffer's size in vectors, not an element to read.
  const Sm4Operand operand = Sm4ConstantSource(slot, vectors, "xyzw");
  Declare(kDeclareConstantBuffer, 0, {operand.tokens[0], slot, vectors});
}

void Sm4ProgramWriter::DeclareResource(uint32_t slot, uint32_t dimension) {
  // One four-bit return type for each of the four components, 0x5555 in all. The dimension travels
  // in the opcode token's controls.
  const uint32_t returnTypes = kReturnTypeFloat | kReturnTypeFloat << 4 | kReturnTypeFloat << 8 | kReturnTypeFloat << 12;
  Declare(kDeclareResource, dimension, {RegisterToken(kSm4Resource, 1), slot, returnTypes});
}

void Sm4ProgramWriter::DeclareSampler(uint32_t slot) {
  Declare(kDeclareSampler, 0, {RegisterToken(kSm4Sampler, 1), slot});
}

void Sm4ProgramWriter::DeclareInput(uint32_t reg, const char* mask) {
  const Sm4Operand operand = Sm4Destination(kSm4Input, reg, mask);
  Declare(kDeclareInput, 0, {operand.tokens[0], reg});
}

void Sm4ProgramWriter::DeclarePixelInput(uint32_t reg, const char* mask, bool flat) {
  const Sm4Operand operand = Sm4Destination(kSm4Input, reg, mask);
  Declare(kDeclarePixelInput, flat ? kInterpolationConstant : kInterpolationLinear, {operand.tokens[0], reg});
}

void Sm4ProgramWriter::DeclarePixelPositionInput(uint32_t reg, const char* mask) {
  const Sm4Operand operand = Sm4Destination(kSm4Input, reg, mask);
  Declare(kDeclarePixelInputSystemValue, kInterpolationLinearNoPerspective,
          {operand.tokens[0], reg, kSm4SystemPosition});
}

void Sm4ProgramWriter::DeclareOutput(uint32_t reg, const char* mask, uint32_t systemValue) {
  const Sm4Operand operand = Sm4Destination(kSm4Output, reg, mask);
  // A system value needs another opcode and a third word naming it, so 0 selects the plain form.
  if (systemValue != 0) {
    Declare(kDeclareOutputSystemValue, 0, {operand.tokens[0], reg, systemValue});
  } else {
    Declare(kDeclareOutput, 0, {operand.tokens[0], reg});
  }
}

void Sm4ProgramWriter::DeclareTemps(uint32_t count) { Declare(kDeclareTemps, 0, {count}); }

void Sm4ProgramWriter::DeclareVertexIdInput(uint32_t reg) {
  const Sm4Operand operand = Sm4Destination(kSm4Input, reg, "x");
  Declare(kDeclareInputSystemValue, 0, {operand.tokens[0], reg, kSm4SystemVertexId});
}

void Sm4ProgramWriter::DeclareThreadIdInput(const char* mask) {
  // The thread id register has no index, so the operand is a single token with dimension 0.
  Declare(kDeclareInput, 0, {kFourComponents | MaskBits(mask) << 4 | RegisterToken(kSm5ThreadId, 0)});
}

void Sm4ProgramWriter::DeclareThreadGroup(uint32_t x, uint32_t y, uint32_t z) {
  Declare(kDeclareThreadGroup, 0, {x, y, z});
}

void Sm4ProgramWriter::DeclareStructuredResource(uint32_t slot, uint32_t stride) {
  Declare(kDeclareStructuredResource, 0, {RegisterToken(kSm4Resource, 1), slot, stride});
}

void Sm4ProgramWriter::DeclareStructuredUnorderedAccess(uint32_t slot, uint32_t stride, bool counter) {
  Declare(kDeclareStructuredUnorderedAccess, counter ? kUnorderedAccessCounter : 0u,
          {RegisterToken(kSm5UnorderedAccess, 1), slot, stride});
}

void Sm4ProgramWriter::DeclareRawUnorderedAccess(uint32_t slot) {
  Declare(kDeclareRawUnorderedAccess, 0, {RegisterToken(kSm5UnorderedAccess, 1), slot});
}

// Operands are appended in the given order, destinations first. Flags in opcode, such as
// kSm4TestNonZero at bit 18, pass through because the length starts at bit 24. A mov between two
// registers takes 1 + 2 + 2 = 5 tokens and starts with 0x05000036.
void Sm4ProgramWriter::Instruction(uint32_t opcode, std::initializer_list<Sm4Operand> operands) {
  uint32_t length = 1;
  for (const Sm4Operand& operand : operands) length += static_cast<uint32_t>(operand.tokens.size());
  tokens_.push_back(opcode | length << kOpcodeLengthShift);
  for (const Sm4Operand& operand : operands) tokens_.insert(tokens_.end(), operand.tokens.begin(), operand.tokens.end());
}

// Works on a copy and leaves the writer as it was, so it may be called again after more
// instructions.
std::vector<uint32_t> Sm4ProgramWriter::Finish() const {
  // Version major.0 of the program type, then the length in tokens with these two.
  std::vector<uint32_t> program = {programType_ << 16 | major_ << 4, static_cast<uint32_t>(2 + tokens_.size())};
  program.insert(program.end(), tokens_.begin(), tokens_.end());
  return program;
}

std::vector<uint32_t> MakeSm4Signature(const std::vector<Sm4SignatureElement>& elements) {
  // Count and table offset, six words per element, then the names.
  std::vector<uint32_t> words = {static_cast<uint32_t>(elements.size()), 8};
  std::vector<char> names;
  // Name offsets count from the start of the chunk data. With two elements the names start at 8 +
  // 48 = 56; if the first is "SV_POSITION", 12 bytes with its NUL, the second name is at 68.
  const uint32_t namesStart = static_cast<uint32_t>(8 + 24 * elements.size());
  for (const Sm4SignatureElement& element : elements) {
    // The offset must be taken before the name is appended. Each semantic must be a non-null,
    // NUL-terminated string; equal names are stored again for each element.
    words.push_back(namesStart + static_cast<uint32_t>(names.size()));
    names.insert(names.end(), element.semantic, element.semantic + std::strlen(element.semantic) + 1);
    words.push_back(element.semanticIndex);
    words.push_back(element.systemValue);
    words.push_back(element.componentType);
    words.push_back(element.reg);
    words.push_back(element.mask | element.usedMask << 8);
  }
  while (names.size() % 4 != 0) names.push_back(0);
  const size_t first = words.size();
  // The padding made the names a multiple of four bytes, so the division loses nothing. The resize
  // may move the storage, so data() is taken after it.
  words.resize(first + names.size() / 4);
  if (!names.empty()) std::memcpy(words.data() + first, names.data(), names.size());
  return words;
}

std::vector<uint8_t> MakeSm4Container(const std::vector<Sm4SignatureElement>& inputs,
                                      const std::vector<Sm4SignatureElement>& outputs,
                                      const std::vector<uint32_t>& program) {
  const std::vector<uint32_t> data[3] = {MakeSm4Signature(inputs), MakeSm4Signature(outputs), program};
  // The major version sits in bits 4-7 of the first program word: 0x40 gives SHDR, 0x50050 gives
  // SHEX. An empty program is tested first because it has no word to read.
  const uint32_t tags[3] = {MakeDxbcTag('I', 'S', 'G', 'N'), MakeDxbcTag('O', 'S', 'G', 'N'),
                            program.empty() || ((program[0] >> 4) & 0xF) < 5 ? MakeDxbcTag('S', 'H', 'D', 'R')
                                                                             : MakeDxbcTag('S', 'H', 'E', 'X')};
  std::vector<uint8_t> chunks[3];
  const uint8_t* pointers[3];
  for (int i = 0; i < 3; ++i) {
    const uint32_t header[2] = {tags[i], static_cast<uint32_t>(4 * data[i].size())};
    chunks[i].resize(8 + 4 * data[i].size());
    std::memcpy(chunks[i].data(), header, 8);
    std::memcpy(chunks[i].data() + 8, data[i].data(), 4 * data[i].size());
    // The pointer is taken after the last resize of its chunk and stays valid while chunks lives,
    // through both builder calls.
    pointers[i] = chunks[i].data();
  }
  // The first call only measures; the second fills a buffer of exactly that size and writes the
  // checksum.
  std::vector<uint8_t> container(BuildDxbcContainer(pointers, 3, nullptr, 0));
  BuildDxbcContainer(pointers, 3, container.data(), container.size());
  return container;
}
