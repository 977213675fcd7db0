// Small values of two to four 4-byte words (vectors, quaternions, colours, integer triples), arrays
// of words and of 8-byte pairs, served by shared functions: one function for every type with the
// same bytes, whatever the type means. Named vectors store their components as kFieldNameX..W
// floats.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "serialization/archives/archives.h"

// An 8-byte array element.
struct WordPair {
  uint32_t first;
  uint32_t second;
};
struct ReferencePair {
  GlobalObjectId first;
  GlobalObjectId second;
};
// A count and a pointer to that many words.
struct WordArrayView {
  uint32_t count;
  const uint32_t* words;
};
// An array inside a relocatable blob: the address of the offset field of its elements and of its count.
struct BlobArrayView {
  const void* offsetField;  // holds a 32-bit offset from itself to the elements, 0 for none
  const uint32_t* count;
};

void WriteThreeWords(const void* value, BinaryWriter& archive);
void WriteFourWordsTo(const void* value, BinaryWriter& archive);
void ReadThreeWords(void* value, BinaryReader& archive);
void ReadFourWords(void* value, BinaryReader& archive);
void ReadTwoWordsSwapped(void* value, SwappedBinaryReader& archive);
void ReadThreeWordsSwapped(void* value, SwappedBinaryReader& archive);
void ReadFourWordsSwapped(void* value, SwappedBinaryReader& archive);
// The three swapped forms that take their arguments the other way round.
inline void ReadThreeWordsSwappedDuplicate(SwappedBinaryReader& archive, void* value) { ReadThreeWordsSwapped(value, archive); }
inline void ReadThreeWordsSwappedTo(SwappedBinaryReader& archive, void* value) { ReadThreeWordsSwapped(value, archive); }
inline void ReadFourWordsSwappedTo(SwappedBinaryReader& archive, void* value) { ReadFourWordsSwapped(value, archive); }

// Called between the vector field's BeginField and EndField.
void DescribeVector4(const float value[4], LayoutTreeBuilder& builder);
void DescribeVector3(const float value[3], LayoutTreeBuilder& builder);
// Components absent from the stored vector keep their values; other stored types are converted.
void ReadNamedVector3(float value[3], NamedFieldReader& reader);
void ReadNamedVector4(float value[4], NamedFieldReader& reader);
// One 32-bit field of type int32 by name.
void ReadNamedInt32Word(void* value, const char* fieldName, NamedFieldReader& reader);

void WritePairArray(const DynamicArray<WordPair>& pairs, BinaryWriter& archive);
void WriteReferencePairArray(DynamicArray<ReferencePair>& pairs, BinaryWriter& archive);
// Each reference through the functor, stored back only when the remapper writes back; no flags pushed.
void RemapPairReferences(DynamicArray<ReferencePair>& pairs, ReferenceRemapper& remapper);
// Count (byte-reversed), resize to exactly count with a zeroed tail, each reference swapped.
void ReadReferenceArraySwapped(DynamicArray<GlobalObjectId>& references, SwappedBinaryReader& archive);
void WriteWordArray(const WordArrayView& words, BinaryWriter& archive);
void WriteBlobWordArray(const BlobArrayView& words, BinaryWriter& archive);
// The pairs hold no references: nothing reaches the functor; the field's flags are pushed and
// popped once per element when not 0.
void RemapBlobPairArray(const BlobArrayView& pairs, ReferenceRemapper& remapper, FieldMetaFlags metaFlags);
// Classes that add no field to their named base: the base's name followed by alignment.
void ForwardReadToNamedBase(CoreString& name, BinaryReader& archive);
void ForwardWriteToNamedBase(CoreString& name, BinaryWriter& archive);
