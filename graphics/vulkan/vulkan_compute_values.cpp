/*
 * Finds a kernel's block of named values in its SPIR-V and lists each member's name id, binding
 * word, offset and size. One pass over the instructions gathers names, decorations, types and
 * uniform variables into maps keyed by id; a second step joins them, from variable through pointer
 * type to block and members. ResolveComputeKernel creates the constant buffer from the returned
 * byte size, and SetComputeUniform later writes through the entries. A byte size of zero means the
 * kernel has no such values.
 */
#include "graphics/vulkan/vulkan_compute_values.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "foundation/reporting/report.h"
#include "graphics/vulkan/compact_spirv.h"
#include "graphics/vulkan/vulkan_stage_code.h"
#include "graphics/device/programs/shader_property_name.h"

namespace {

// Opcode and decoration numbers are fixed by the SPIR-V standard; instructions not listed here are
// stepped over by their length.
constexpr uint32_t kOpName = 5, kOpMemberName = 6, kOpTypeInt = 21, kOpTypeFloat = 22, kOpTypeVector = 23,
                   kOpTypeMatrix = 24, kOpTypeArray = 28, kOpTypeStruct = 30, kOpTypePointer = 32, kOpConstant = 43,
                   kOpVariable = 59, kOpDecorate = 71, kOpMemberDecorate = 72;
constexpr uint32_t kDecorationBlock = 2, kDecorationArrayStride = 6, kDecorationMatrixStride = 7,
                   kDecorationBinding = 33, kDecorationDescriptorSet = 34, kDecorationOffset = 35;
constexpr uint32_t kStorageUniform = 2;
// Bounds a matrix's or array's size as well as the end of each member, in bytes.
constexpr uint64_t kValuesBlockLimit = 65536;

// A literal string of an instruction from word at on, within end.
std::string LiteralString(const uint32_t* words, size_t at, size_t end) {
  // Characters are packed four to a word, lowest byte first: 0x00434241 reads as "ABC" and its
  // zero byte ends the string. Without a terminator the text stops at the instruction's end.
  std::string text;
  for (size_t i = at; i < end; ++i) {
    for (int b = 0; b < 4; ++b) {
      const char c = static_cast<char>((words[i] >> (8 * b)) & 0xFF);
      if (c == '\0') return text;
      text.push_back(c);
    }
  }
  return text;
}

// What the operands mean depends on the opcode: a width in bits for int and float, a component or
// column type id and a count for vectors and matrices. For an array the second is the id of the
// constant holding the length, not the length itself.
struct TypeRecord {
  uint32_t opcode = 0;
  uint32_t operands[3] = {};  // component type and count, or width
};

}  // namespace

// Appends to entries without clearing them, so the caller empties the array first. Code that is
// too short or lacks the magic number gives an empty result.
VulkanKernelValues ReflectKernelValues(const uint32_t* words, size_t count, DynamicArray<ComputeUniformEntry>& entries) {
  VulkanKernelValues result;
  if (words == nullptr || count < 5 || words[0] != kSpirvMagic) return result;
  std::map<uint32_t, std::string> names;
  std::map<uint32_t, std::map<uint32_t, std::string>> memberNames;
  std::map<uint32_t, std::map<uint32_t, uint32_t>> memberOffsets, memberMatrixStrides;
  std::map<uint32_t, uint32_t> sets, bindings, arrayStrides, constants;
  std::map<uint32_t, bool> blocks;
  std::map<uint32_t, TypeRecord> types;
  std::map<uint32_t, std::vector<uint32_t>> structs;
  std::map<uint32_t, uint32_t> pointers;  // uniform pointer type -> pointee
  std::vector<std::pair<uint32_t, uint32_t>> variables;  // (variable, pointer type)
  // Instructions start after the five-word header. Each one's first word holds its length in words
  // in the high half and its opcode in the low half.
  for (size_t at = 5; at < count;) {
    const uint32_t length = words[at] >> 16, opcode = words[at] & 0xFFFF;
    // A zero length would keep the loop in place forever, and one past the end would read outside
    // the code; either ends the reflection with an empty result.
    if (length == 0 || at + length > count) return result;
    const uint32_t* op = words + at;
    switch (opcode) {
      case kOpName:
        if (length >= 3) names[op[1]] = LiteralString(words, at + 2, at + length);
        break;
      case kOpMemberName:
        if (length >= 4) memberNames[op[1]][op[2]] = LiteralString(words, at + 3, at + length);
        break;
      case kOpDecorate:
        if (length >= 3 && op[2] == kDecorationBlock) blocks[op[1]] = true;
        if (length >= 4 && op[2] == kDecorationDescriptorSet) sets[op[1]] = op[3];
        if (length >= 4 && op[2] == kDecorationBinding) bindings[op[1]] = op[3];
        if (length >= 4 && op[2] == kDecorationArrayStride) arrayStrides[op[1]] = op[3];
        break;
      case kOpMemberDecorate:
        if (length >= 5 && op[3] == kDecorationOffset) memberOffsets[op[1]][op[2]] = op[4];
        if (length >= 5 && op[3] == kDecorationMatrixStride) memberMatrixStrides[op[1]][op[2]] = op[4];
        break;
      case kOpTypeInt:
      case kOpTypeFloat:
        if (length >= 3) types[op[1]] = {opcode, {op[2], 0, 0}};
        break;
      case kOpTypeVector:
      case kOpTypeMatrix:
      case kOpTypeArray:
        if (length >= 4) types[op[1]] = {opcode, {op[2], op[3], 0}};
        break;
      case kOpTypeStruct:
        if (length >= 2) structs[op[1]].assign(op + 2, op + length);
        break;
      case kOpTypePointer:
        if (length >= 4 && op[2] == kStorageUniform) pointers[op[1]] = op[3];
        break;
      case kOpConstant:
        // A constant's result id follows its type id, hence op[2]; only the first word of the
        // value is kept, which is enough for a 32-bit array length.
        if (length >= 4) constants[op[2]] = op[3];
        break;
      case kOpVariable:
        // Stores the variable's id before its pointer type, the reverse of their order in the
        // instruction.
        if (length >= 4 && op[3] == kStorageUniform) variables.push_back({op[2], op[1]});
        break;
      default:
        break;
    }
    at += length;
  }
  // The byte size of a member type: scalars, vectors, matrices by their stride, arrays by theirs.
  const auto sizeOf = [&](uint32_t type, uint32_t matrixStride) -> uint32_t {
    // Structs and booleans are not in the type map, so a member of such a type has size 0 and is
    // left out.
    const auto found = types.find(type);
    if (found == types.end()) return 0;
    const TypeRecord& record = found->second;
    const auto scalar = [&](uint32_t id) -> uint32_t {
      const auto t = types.find(id);
      return t != types.end() && (t->second.opcode == kOpTypeInt || t->second.opcode == kOpTypeFloat)
                 ? t->second.operands[0] / 8
                 : 0;
    };
    switch (record.opcode) {
      case kOpTypeInt:
      case kOpTypeFloat: return record.operands[0] / 8;
      // A vector of three 32-bit floats gives 4 * 3 = 12 bytes.
      case kOpTypeVector: return record.operands[1] <= 4 ? scalar(record.operands[0]) * record.operands[1] : 0;
      case kOpTypeMatrix: {
        // The stride is a decoration of the struct member, not of the matrix type, so the caller
        // passes it in. Four columns at stride 16 give 64 bytes; without a stride the size is 0.
        // The product is taken in 64 bits so that it cannot wrap before the limit is tested.
        const uint64_t bytes = uint64_t{matrixStride} * record.operands[1];
        return bytes <= kValuesBlockLimit ? bytes : 0;
      }
      case kOpTypeArray: {
        const auto length = constants.find(record.operands[1]);
        const auto stride = arrayStrides.find(type);
        if (length == constants.end() || stride == arrayStrides.end()) return 0;
        // The stride includes padding between elements: ten floats at stride 16 take 160 bytes,
        // not 40.
        const uint64_t bytes = uint64_t{length->second} * stride->second;
        return bytes <= kValuesBlockLimit ? static_cast<uint32_t>(bytes) : 0;
      }
      default: return 0;
    }
  };
  for (const auto& [variable, pointer] : variables) {
    const auto pointee = pointers.find(pointer);
    // Indexing a map with an unknown id adds a default, so a type without the block decoration
    // reads as false, and a missing name, set or binding as empty or 0.
    if (pointee == pointers.end() || !blocks[pointee->second]) continue;
    const uint32_t block = pointee->second;
    if (names[block] != kVulkanKernelValuesBlock) continue;
    result.bindingWord = MakeBindingWord(bindings[variable], sets[variable], 0);
    const std::vector<uint32_t>& members = structs[block];
    for (uint32_t m = 0; m < members.size(); ++m) {
      const auto name = memberNames[block].find(m);
      const auto offset = memberOffsets[block].find(m);
      if (name == memberNames[block].end() || offset == memberOffsets[block].end()) continue;
      const uint32_t size = sizeOf(members[m], memberMatrixStrides[block][m]);
      // A member past the largest uniform block a device reads comes only from damaged code.
      if (size == 0 || uint64_t{offset->second} + size > kValuesBlockLimit) continue;
      // Members may come in any offset order, so the furthest end counts. The limit test above
      // keeps this 32-bit sum from overflowing.
      result.byteSize = std::max(result.byteSize, offset->second + size);
      ComputeUniformEntry entry;
      entry.words[0] = ShaderPropertyName::IdFromString(name->second.c_str());
      entry.words[1] = static_cast<int32_t>(result.bindingWord);
      // SetComputeUniform takes this word as the write offset and the next as the most bytes it
      // may write.
      entry.words[2] = static_cast<int32_t>(offset->second);
      entry.words[3] = static_cast<int32_t>(size);
      if (entries.PushBack(entry) == nullptr) {
        ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory for a kernel's values");
        return result;
      }
    }
    // A uniform block is read in 16-byte rows.
    result.byteSize = (result.byteSize + 15) & ~15u;
    return result;
  }
  return result;
}
