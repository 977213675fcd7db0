// The engine's own layout of a compiled program variant: little-endian 32-bit words that carry the
// program type, the variant's keywords, the program code, the vertex channel bindings and every
// parameter record. Program creation reads the type first (to skip types the device cannot run) and
// then parses the blob into a sub-program record it builds the program from.
//   magic, program type, four words the parse skips,
//   keyword count K and K strings, code length L and L bytes (padded to 4), flags word F,
//   pair count P and P pairs (a, b), constant-buffer count C and C records, binding count B and B records.
// A string is a u32 length and that many bytes, padded to 4. A constant-buffer record is its name,
// its size, a parameter count N and N parameters (a name and six words w1..w6); the first record
// holds the loose parameters. A binding record is a name and three words: kind, index, extra.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/text/core_string.h"

struct ShaderProgramVariant;

constexpr uint32_t kGpuProgramBlobMagic = 0x0C044BEAu;
// Magic, type and the four skipped words.
constexpr size_t kGpuProgramBlobHeaderBytes = 24;
// Binding kinds of the blob.
constexpr uint32_t kBlobBindingTexture = 0;
constexpr uint32_t kBlobBindingBuffer = 1;
constexpr uint32_t kBlobBindingConstantBuffer = 2;
constexpr uint32_t kBlobBindingOther = 3;
// A texture binding's extra word at or above this value has no sampler.
constexpr uint32_t kBlobNoSamplerThreshold = 0xFFFFFF00u;

// The program type word, or 0 when the blob is shorter than 8 bytes or does not begin with the magic.
uint32_t GetGpuProgramBlobType(const uint8_t* first, const uint8_t* last);
// Reads one string and moves the cursor past its padding; false (cursor unchanged) when fewer than 4
// bytes remain or the padded characters do not fit.
bool ReadBlobString(const uint8_t*& cursor, const uint8_t* last, CoreString& out);
// A new record (memory tag 20) with the blob's type, keywords, code, channel bindings and parameters;
// null when any part is missing or cut short (nothing partial is kept). Channel bindings are
// validated, with their errors reported.
ShaderProgramVariant* ParseGpuProgramBlob(const uint8_t* first, const uint8_t* last);
void DestroyParsedGpuProgram(ShaderProgramVariant* record);

// What a blob carries, for the tools that write program content: parameters are a name and the six
// words w1..w6 (w4 non-zero makes a matrix), the first buffer holds the loose parameters.
struct GpuProgramBlobParameter {
  std::string name;
  uint32_t words[6];
};
struct GpuProgramBlobBuffer {
  std::string name;
  uint32_t size = 0;
  std::vector<GpuProgramBlobParameter> parameters;
};
struct GpuProgramBlobBinding {
  std::string name;
  uint32_t kind, index, extra;
};
struct GpuProgramBlobContents {
  uint32_t type = 0;
  std::vector<std::string> keywords;
  std::string code;
  uint32_t flags = 0;
  std::vector<std::pair<uint32_t, uint32_t>> channelPairs;
  std::vector<GpuProgramBlobBuffer> buffers;  // empty: one empty loose record is written
  std::vector<GpuProgramBlobBinding> bindings;
};
// Appends the blob of the contents to out.
void WriteGpuProgramBlob(const GpuProgramBlobContents& contents, std::vector<uint8_t>& out);
// A blob table: u32 count, (u32 offset, u32 size) per blob from the table's start, then the blobs.
std::vector<uint8_t> MakeGpuProgramBlobTable(const std::vector<std::vector<uint8_t>>& blobs);
