#include "serialization/transfers/color_transfers.h"

#include <cstring>

const char* const kByteColorWordFieldName = "rgba";

void WriteNamedColor(const FloatColor& value, LayoutTreeBuilder& builder) {
  if (!builder.current.IsNull()) builder.current.Node().metaFlags |= kFieldCompactValue;
  FloatColor copy = value;
  builder.Transfer(copy.r, kFieldNameR, kFieldCarried);
  builder.Transfer(copy.g, kFieldNameG, kFieldCarried);
  builder.Transfer(copy.b, kFieldNameB, kFieldCarried);
  builder.Transfer(copy.a, kFieldNameA, kFieldCarried);
}

void ReadNamedColor(FloatColor& value, NamedFieldReader& reader) {
  reader.Transfer(value.r, kFieldNameR);
  reader.Transfer(value.g, kFieldNameG);
  reader.Transfer(value.b, kFieldNameB);
  reader.Transfer(value.a, kFieldNameA);
}

void WriteNamedByteColor(const Rgba8Color& value, LayoutTreeBuilder& builder) {
  builder.SetVersion(kByteColorTypeVersion);
  builder.BeginField(kByteColorWordFieldName, kTypeNameUInt32, &value, kFieldCarried);
  builder.SetByteSize(4);
  builder.EndField();
}

void ReadNamedByteColor(Rgba8Color& value, NamedFieldReader& reader) {
  reader.SetExpectedVersion(kByteColorTypeVersion);
  NamedFieldConverter converter = nullptr;
  int found = reader.BeginField(kByteColorWordFieldName, kTypeNameUInt32, &converter, false);
  if (found == kFieldAbsent) return;
  uint32_t word;
  std::memcpy(&word, &value, 4);
  if (found > 0) {
    reader.ReadWord(&word);
    // The word read reverses the bytes of the other byte order; the channels keep their stored order.
    if ((reader.flags & kArchiveSwapBytes) != 0) word = __builtin_bswap32(word);
  } else if (converter != nullptr) {
    converter(&word, reader);
  }
  std::memcpy(&value, &word, 4);
  reader.EndField();
}

void ReadByteColorSwapped(Rgba8Color& value, SwappedBinaryReader& archive) {
  uint32_t word;
  archive.ReadWord(&word);
  word = __builtin_bswap32(word);
  std::memcpy(&value, &word, 4);
}
