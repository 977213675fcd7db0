/*
 * Converts compiled program variants from and to a stream of little-endian 32-bit words. Parsing
 * moves one cursor forward, compares each length or count with the bytes left before using it, and
 * fills the record through the Add and Begin functions of program creation; the first failed check
 * ends the parse and the half-filled record is destroyed. The stream does not label its fields, so
 * ParseInto and WriteGpuProgramBlob must keep the same order, and a change to one needs the same
 * change to the other.
 */
#include "render/pipeline/shaders/gpu_program_blob.h"

#include <cstring>
#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "render/pipeline/shaders/gpu_program_creation.h"
#include "serialization/shader/shader_program_variant.h"

namespace {
constexpr MemoryTag kMemoryTagParsedProgram = 20;

// A cursor past the end counts as nothing left; a plain subtraction would turn into a huge size
// and let length checks pass.
size_t Remaining(const uint8_t* cursor, const uint8_t* last) {
  return cursor <= last ? static_cast<size_t>(last - cursor) : 0;
}

// The word is put together byte by byte, so neither host byte order nor alignment matters: 01 02
// 00 00 gives 0x201. On failure cursor and out stay as they were.
bool ReadWord(const uint8_t*& cursor, const uint8_t* last, uint32_t& out) {
  if (Remaining(cursor, last) < 4) return false;
  out = static_cast<uint32_t>(cursor[0]) | static_cast<uint32_t>(cursor[1]) << 8 |
        static_cast<uint32_t>(cursor[2]) << 16 | static_cast<uint32_t>(cursor[3]) << 24;
  cursor += 4;
  return true;
}

// A count of records each at least minimumBytes long that cannot fit the rest of the blob is damage.
bool ReadCount(const uint8_t*& cursor, const uint8_t* last, size_t minimumBytes, uint32_t& out) {
  if (!ReadWord(cursor, last, out)) return false;
  // Multiplied in 64 bits so that a large count cannot wrap: 0x40000000 records of 4 bytes make
  // 0x100000000, which would be 0 in 32 bits and seem to fit.
  return static_cast<uint64_t>(out) * minimumBytes <= Remaining(cursor, last);
}

int32_t Signed(uint32_t word) { return static_cast<int32_t>(word); }

bool ParseInto(ShaderProgramVariant& record, const uint8_t* cursor, const uint8_t* last) {
  uint32_t word = 0;
  // The 24 header bytes and the keyword count make 28, the least a blob can hold up to that point.
  if (Remaining(cursor, last) < 28) return false;
  if (!ReadWord(cursor, last, word) || word != kGpuProgramBlobMagic) return false;
  if (!ReadWord(cursor, last, word)) return false;
  record.kindB = Signed(word);
  for (int i = 0; i < 4; ++i) {
    if (!ReadWord(cursor, last, word)) return false;
  }
  uint32_t keywordCount = 0;
  if (!ReadCount(cursor, last, 4, keywordCount)) return false;
  record.keywords.ClearAll();
  CoreString text;
  for (uint32_t i = 0; i < keywordCount; ++i) {
    if (!ReadBlobString(cursor, last, text)) return false;
    record.keywords.Set(InternName256(text.CStr()));
  }
  uint32_t codeLength = 0;
  if (!ReadWord(cursor, last, codeLength)) return false;
  // Rounded up in 64 bits: 5 bytes of code take 8 in the blob, and a length of 0xFFFFFFFF gives
  // 0x100000000 instead of wrapping to 0.
  const uint64_t paddedCode = (static_cast<uint64_t>(codeLength) + 3) & ~uint64_t{3};
  if (paddedCode > Remaining(cursor, last)) return false;
  ResizeArrayElements(record.programBytes, 0, record.programBytes.tag);
  if (codeLength > 0) {
    if (!record.programBytes.ReserveElements(codeLength)) {
      ENGINE_REPORT(kReportMemoryError, "The code of a program blob (%u bytes) cannot be kept: out of memory",
                    codeLength);
      return false;
    }
    std::memcpy(record.programBytes.data, cursor, codeLength);
    record.programBytes.size = codeLength;
  }
  cursor += paddedCode;
  uint32_t flags = 0;
  if (!ReadWord(cursor, last, flags)) return false;
  uint32_t pairCount = 0;
  if (!ReadCount(cursor, last, 8, pairCount)) return false;
  for (uint32_t i = 0; i < pairCount; ++i) {
    uint32_t a = 0, b = 0;
    if (!ReadWord(cursor, last, a) || !ReadWord(cursor, last, b)) return false;
    // The first word is the source and the second the target. A pair that fails validation is
    // reported and left out, and the parse goes on.
    AddChannelBinding(record, Signed(a), Signed(b), true, nullptr);
  }
  // Merged rather than assigned, because AddChannelBinding has already set a bit here for each
  // source it accepted.
  record.bytePairs.pairsExtra |= flags;
  uint32_t bufferCount = 0;
  // The least record is 12 bytes: the length word of an empty name, the size and the parameter
  // count. The 28 below is likewise a name's length word and six words.
  if (!ReadCount(cursor, last, 12, bufferCount)) return false;
  for (uint32_t i = 0; i < bufferCount; ++i) {
    uint32_t size = 0, parameterCount = 0;
    if (!ReadBlobString(cursor, last, text) || !ReadWord(cursor, last, size)) return false;
    if (!ReadCount(cursor, last, 28, parameterCount)) return false;
    // The first record opens no block, so its parameters land in the loose lists and its own name
    // and size are dropped. Later parameters go to the block begun last.
    if (i > 0) BeginConstantBuffer(record, text.CStr(), Signed(size));
    for (uint32_t p = 0; p < parameterCount; ++p) {
      uint32_t w[6];
      if (!ReadBlobString(cursor, last, text)) return false;
      for (uint32_t& value : w) {
        if (!ReadWord(cursor, last, value)) return false;
      }
      // For both kinds the last word is the slot, the fifth the array size and the first the type.
      // The dimension is the second word for a matrix and the third for a vector.
      if (w[3] != 0) {
        AddMatrixParameter(record, text.CStr(), Signed(w[5]), Signed(w[4]), Signed(w[0]), Signed(w[1]));
      } else {
        AddVectorParameter(record, text.CStr(), Signed(w[5]), Signed(w[4]), Signed(w[0]), Signed(w[2]));
      }
    }
  }
  uint32_t bindingCount = 0;
  if (!ReadCount(cursor, last, 16, bindingCount)) return false;
  for (uint32_t i = 0; i < bindingCount; ++i) {
    uint32_t kind = 0, index = 0, extra = 0;
    if (!ReadBlobString(cursor, last, text) || !ReadWord(cursor, last, kind) || !ReadWord(cursor, last, index) ||
        !ReadWord(cursor, last, extra)) {
      return false;
    }
    switch (kind) {
      case kBlobBindingTexture:
        // The sampler sits above the low byte and the dimension in it: 0x0302 gives sampler 3 and
        // dimension 2, while 0xFFFFFF02 gives sampler -1 and dimension 2.
        AddTextureParameter(record, text.CStr(), Signed(index),
                            extra >= kBlobNoSamplerThreshold ? -1 : static_cast<int32_t>(extra >> 8),
                            static_cast<int32_t>(extra & 0xFF));
        break;
      case kBlobBindingBuffer:
        AddBufferParameter(record, text.CStr(), Signed(index), 0);
        break;
      case kBlobBindingConstantBuffer:
        // Kept apart from the buffer blocks; BuildVariant joins the two by name.
        AddConstantBufferBinding(record, text.CStr(), Signed(index));
        break;
      case kBlobBindingOther:
        // The extra word has no place in the stored record; the index is what the device binds.
        AddOtherBinding(record, text.CStr(), Signed(index));
        break;
      default:
        break;  // unknown kinds are skipped
    }
  }
  return true;
}
}  // namespace

uint32_t GetGpuProgramBlobType(const uint8_t* first, const uint8_t* last) {
  const uint8_t* cursor = first;
  uint32_t magic = 0, type = 0;
  if (first == nullptr || Remaining(first, last) < 8) return 0;
  // Neither read can fail once 8 bytes are known to be there, so their results are not tested.
  ReadWord(cursor, last, magic);
  ReadWord(cursor, last, type);
  return magic == kGpuProgramBlobMagic ? type : 0;
}

bool ReadBlobString(const uint8_t*& cursor, const uint8_t* last, CoreString& out) {
  // Works on a copy, so a failure after the length word leaves the caller at the start of the
  // string. A length of 5 moves the cursor by 4 + 8 = 12 bytes.
  const uint8_t* at = cursor;
  uint32_t length = 0;
  if (!ReadWord(at, last, length)) return false;
  const uint64_t padded = (static_cast<uint64_t>(length) + 3) & ~uint64_t{3};
  if (padded > Remaining(at, last)) return false;
  out.Assign(reinterpret_cast<const char*>(at), length);
  cursor = at + padded;
  return true;
}

// The caller owns the record and gives it back through DestroyParsedGpuProgram, which uses the
// memory tag it was made with.
ShaderProgramVariant* ParseGpuProgramBlob(const uint8_t* first, const uint8_t* last) {
  if (first == nullptr || last < first) return nullptr;
  ShaderProgramVariant* record = NewTagged<ShaderProgramVariant>(kMemoryTagParsedProgram);
  if (record == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "A program blob cannot be parsed: out of memory");
    return nullptr;
  }
  // Cleared before parsing because channel bindings and the flags word are only ever or-ed into
  // it.
  record->bytePairs.pairsExtra = 0;
  if (ParseInto(*record, first, last)) return record;
  DestroyParsedGpuProgram(record);
  return nullptr;
}

void DestroyParsedGpuProgram(ShaderProgramVariant* record) {
  if (record != nullptr) DeleteTagged(record, kMemoryTagParsedProgram);
}

namespace {
void PutWord(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
// The padding goes by the size of the whole output, while the reader goes by the string's length.
// The two agree only if out holds a multiple of 4 bytes when the string begins.
void PutBytes(std::vector<uint8_t>& out, const std::string& bytes) {
  PutWord(out, static_cast<uint32_t>(bytes.size()));
  out.insert(out.end(), bytes.begin(), bytes.end());
  while (out.size() % 4 != 0) out.push_back(0);
}
}  // namespace

void WriteGpuProgramBlob(const GpuProgramBlobContents& contents, std::vector<uint8_t>& out) {
  PutWord(out, kGpuProgramBlobMagic);
  PutWord(out, contents.type);
  for (int i = 0; i < 4; ++i) PutWord(out, 0);
  PutWord(out, static_cast<uint32_t>(contents.keywords.size()));
  for (const std::string& keyword : contents.keywords) PutBytes(out, keyword);
  PutBytes(out, contents.code);
  PutWord(out, contents.flags);
  PutWord(out, static_cast<uint32_t>(contents.channelPairs.size()));
  for (const auto& [a, b] : contents.channelPairs) {
    PutWord(out, a);
    PutWord(out, b);
  }
  const GpuProgramBlobBuffer empty;
  // The entry at index 0 is read back as the loose record, so a real constant buffer has to stand
  // at index 1 or later.
  const size_t bufferCount = contents.buffers.empty() ? 1 : contents.buffers.size();
  PutWord(out, static_cast<uint32_t>(bufferCount));
  for (size_t i = 0; i < bufferCount; ++i) {
    const GpuProgramBlobBuffer& buffer = contents.buffers.empty() ? empty : contents.buffers[i];
    PutBytes(out, buffer.name);
    PutWord(out, buffer.size);
    PutWord(out, static_cast<uint32_t>(buffer.parameters.size()));
    for (const GpuProgramBlobParameter& parameter : buffer.parameters) {
      PutBytes(out, parameter.name);
      for (uint32_t word : parameter.words) PutWord(out, word);
    }
  }
  PutWord(out, static_cast<uint32_t>(contents.bindings.size()));
  for (const GpuProgramBlobBinding& binding : contents.bindings) {
    PutBytes(out, binding.name);
    PutWord(out, binding.kind);
    PutWord(out, binding.index);
    PutWord(out, binding.extra);
  }
}

std::vector<uint8_t> MakeGpuProgramBlobTable(const std::vector<std::vector<uint8_t>>& blobs) {
  std::vector<uint8_t> table;
  PutWord(table, static_cast<uint32_t>(blobs.size()));
  // Blobs begin after the count and the 8-byte entries: two blobs put the first at 4 + 16 = 20,
  // and if it is 40 bytes long the second is at 60.
  uint32_t offset = static_cast<uint32_t>(4 + 8 * blobs.size());
  for (const std::vector<uint8_t>& blob : blobs) {
    PutWord(table, offset);
    PutWord(table, static_cast<uint32_t>(blob.size()));
    offset += static_cast<uint32_t>(blob.size());
  }
  for (const std::vector<uint8_t>& blob : blobs) table.insert(table.end(), blob.begin(), blob.end());
  return table;
}
