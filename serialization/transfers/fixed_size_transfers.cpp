/*
 * Moves small values as runs of 4-byte words through binary archives, and as named float
 * components through the layout tree and the named reader. The fixed-count functions pass their
 * count to shared helpers in the unnamed namespace, which treat the value as raw bytes or as a
 * float array. The array writers store a 4-byte count and then the elements, so the count must
 * match what follows it. Nothing is kept between calls: the position in the data belongs to the
 * archive passed in.
 */
#include "serialization/transfers/fixed_size_transfers.h"

#include <cstring>

#include "serialization/transfers/array_transfers.h"

namespace {

// Indexed by component position, so a count of 3 uses x, y and z and leaves w out.
const char* const kVectorComponentNames[4] = {kFieldNameX, kFieldNameY, kFieldNameZ, kFieldNameW};

void WriteWords(const void* value, int count, BinaryWriter& archive) {
  const uint8_t* bytes = static_cast<const uint8_t*>(value);
  for (int i = 0; i < count; ++i) archive.writer.WriteInline(bytes + 4 * i, 4);
}

// Words are reversed one at a time, so their order within the value stays the same. On a
// little-endian machine the stored bytes 3F 80 00 00 come out of the swapped reader as 1.0f. The
// memcpy lets value have any alignment.
template <class Reader>
void ReadWords(void* value, int count, Reader& archive) {
  uint8_t* bytes = static_cast<uint8_t*>(value);
  for (int i = 0; i < count; ++i) {
    uint32_t word;
    archive.ReadWord(&word);  // reversed by the swapped reader
    std::memcpy(bytes + 4 * i, &word, 4);
  }
}

void DescribeComponents(const float* value, int count, LayoutTreeBuilder& builder) {
  // This has to precede the loop, while the current node is still the vector's own and not one of
  // its components.
  if (!builder.current.IsNull()) builder.current.Node().metaFlags |= 0x200000;
  for (int i = 0; i < count; ++i) {
    builder.BeginField(kVectorComponentNames[i], kTypeNameFloat, value + i, 0);
    builder.SetByteSize(4);
    builder.EndField();
  }
}

void ReadNamedComponents(float* value, int count, NamedFieldReader& reader) {
  for (int i = 0; i < count; ++i) {
    NamedFieldConverter converter = nullptr;
    int found = reader.BeginField(kVectorComponentNames[i], kTypeNameFloat, &converter, false);
    // An absent component skips EndField; every other result must reach it, even when there is no
    // converter and the float keeps its value.
    if (found == kFieldAbsent) continue;
    if (found > 0) {
      reader.ReadWord(value + i);
    } else if (converter != nullptr) {
      converter(value + i, reader);
    }
    reader.EndField();
  }
}

uint32_t BlobCount(const BlobArrayView& view) { return view.count != nullptr ? *view.count : 0; }

// The offset counts from the address of the offset field itself, not from the start of the blob: a
// field at 0x1000 holding 0x20 puts the elements at 0x1020.
const uint8_t* BlobElements(const BlobArrayView& view) {
  if (view.offsetField == nullptr) return nullptr;
  int32_t offset;
  std::memcpy(&offset, view.offsetField, 4);
  return offset == 0 ? nullptr : static_cast<const uint8_t*>(view.offsetField) + offset;
}

}  // namespace

void WriteThreeWords(const void* value, BinaryWriter& archive) { WriteWords(value, 3, archive); }
void WriteFourWordsTo(const void* value, BinaryWriter& archive) { WriteWords(value, 4, archive); }
void ReadThreeWords(void* value, BinaryReader& archive) { ReadWords(value, 3, archive); }
void ReadFourWords(void* value, BinaryReader& archive) { ReadWords(value, 4, archive); }
void ReadTwoWordsSwapped(void* value, SwappedBinaryReader& archive) { ReadWords(value, 2, archive); }
void ReadThreeWordsSwapped(void* value, SwappedBinaryReader& archive) { ReadWords(value, 3, archive); }
void ReadFourWordsSwapped(void* value, SwappedBinaryReader& archive) { ReadWords(value, 4, archive); }

void DescribeVector4(const float value[4], LayoutTreeBuilder& builder) { DescribeComponents(value, 4, builder); }
void DescribeVector3(const float value[3], LayoutTreeBuilder& builder) { DescribeComponents(value, 3, builder); }
void ReadNamedVector3(float value[3], NamedFieldReader& reader) { ReadNamedComponents(value, 3, reader); }
void ReadNamedVector4(float value[4], NamedFieldReader& reader) { ReadNamedComponents(value, 4, reader); }

void ReadNamedInt32Word(void* value, const char* fieldName, NamedFieldReader& reader) {
  ReadNamedWord(value, fieldName, kTypeNameInt32, 0, reader);
}

void WritePairArray(const DynamicArray<WordPair>& pairs, BinaryWriter& archive) {
  uint32_t count = static_cast<uint32_t>(pairs.size);
  archive.writer.WriteInline(&count, 4);
  for (const WordPair& pair : pairs) {
    archive.writer.WriteInline(&pair.first, 4);
    archive.writer.WriteInline(&pair.second, 4);
  }
}

void WriteReferencePairArray(DynamicArray<ReferencePair>& pairs, BinaryWriter& archive) {
  uint32_t count = static_cast<uint32_t>(pairs.size);
  archive.writer.WriteInline(&count, 4);
  for (ReferencePair& pair : pairs) {
    WriteReference(pair.first, archive);
    WriteReference(pair.second, archive);
  }
}

void RemapPairReferences(DynamicArray<ReferencePair>& pairs, ReferenceRemapper& remapper) {
  for (ReferencePair& pair : pairs) {
    remapper.RemapReference(pair.first);
    remapper.RemapReference(pair.second);
  }
}

void ReadReferenceArraySwapped(DynamicArray<GlobalObjectId>& references, SwappedBinaryReader& archive) {
  TransferArray<GlobalObjectId, ReferenceElement>(references, archive);
}

// A null pointer is stored as count 0 whatever count says, so a reader never expects words that
// were not written.
void WriteWordArray(const WordArrayView& words, BinaryWriter& archive) {
  uint32_t count = words.words != nullptr ? words.count : 0;
  archive.writer.WriteInline(&count, 4);
  if (count != 0) archive.writer.Write(words.words, count * 4);
}

// The elements are located before the count is trusted: a count of 5 with an offset of 0 is stored
// as 0.
void WriteBlobWordArray(const BlobArrayView& words, BinaryWriter& archive) {
  const uint8_t* elements = BlobElements(words);
  uint32_t count = elements != nullptr ? BlobCount(words) : 0;
  archive.writer.WriteInline(&count, 4);
  if (count != 0) archive.writer.Write(elements, count * 4);
}

void RemapBlobPairArray(const BlobArrayView& pairs, ReferenceRemapper& remapper, FieldMetaFlags metaFlags) {
  if (metaFlags == 0) return;
  for (uint32_t i = 0, count = BlobCount(pairs); i < count; ++i) {
    remapper.PushFlags(metaFlags);
    remapper.PopFlags();
  }
}

// Has to mirror ForwardWriteToNamedBase step for step; an Align on one side only could shift
// everything read after the name.
void ForwardReadToNamedBase(CoreString& name, BinaryReader& archive) {
  ReadString(name, archive);
  archive.Align();
}

void ForwardWriteToNamedBase(CoreString& name, BinaryWriter& archive) {
  WriteString(name, archive);
  archive.Align();
}
