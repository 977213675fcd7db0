// The transfers of strings in every archive kind. Stored form in the binary kinds: a 4-byte length
// (the byte count, in the archive's byte order) and the bytes, no terminator, no padding; the
// caller aligns where its layout asks for it, except after a shared string's text, which is always
// aligned. In a layout tree a string is an array node (kArrayFieldName) of 1-byte kTypeNameChar
// elements. Characters are bytes without interpretation.
#include <cstring>

#include "foundation/text/core_string.h"
#include "foundation/text/flex_string.h"
#include "objects/core/shared_string.h"
#include "serialization/archives/binary_reader.h"
#include "serialization/archives/binary_writer.h"
#include "serialization/layouts/named_field_reader.h"

namespace {

// The length was checked against the bytes left; a text the string cannot hold (above its length
// limit, reported by the string) is skipped and reads as empty. The read writes every character
// (zeros for bytes it cannot read), so they are not cleared first.
template <class String, class Reader>
void ReadCharacters(String& text, uint32_t length, Reader& archive) {
  if (!text.ResizeForOverwrite(length)) {
    text.Resize(0);
    archive.reader.Skip(length);
    return;
  }
  if (length != 0) archive.reader.ReadLarge(text.Data(), length);
}

// The characters of an open string field: a character array node whose elements are read by
// position when they have a fixed size, else one by one by name.
template <class String>
void ReadNamedCharacters(String& text, NamedFieldReader& reader) {
  int32_t count = static_cast<int32_t>(text.Size());
  if (!reader.BeginArray(kArrayFieldName, kArrayFieldName, &count)) return;  // absent: unchanged
  uint32_t length = static_cast<uint32_t>(count);
  // Characters the stored tree has no element for keep the byte value 1.
  if (!text.Resize(length, 1)) {
    reader.EndArray();
    return;
  }
  if (length != 0) {
    int found = reader.BeginField(kArrayElementFieldName, kTypeNameChar, nullptr, false);
    reader.SetArrayElementIndex(0);
    char* characters = text.Data();
    if (found == kFieldPresentFixedSize) {
      // Fixed-size elements without alignment: read by position, no search per character.
      uint64_t step = static_cast<uint64_t>(reader.currentFrame->node.Node().byteSize);
      uint64_t first = reader.currentFrame->dataPosition;
      if (step == 1) {
        // Contiguous characters: one read, the frame left on the last one as the loop leaves it.
        reader.ReadBytesAt(static_cast<uint32_t>(first), characters, length);
        uint64_t last = first + length - 1;
        reader.MoveCurrentFrame(last > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(last));
      } else {
        for (uint32_t i = 0; i < length; ++i) {
          uint64_t position = first + i * step;
          reader.MoveCurrentFrame(position > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(position));
          reader.ReadByte(characters + i);
        }
      }
      reader.SetArrayElementIndex(static_cast<int32_t>(length));
      reader.EndField();
    } else {
      if (found != kFieldAbsent) reader.EndField();
      for (uint32_t i = 0; i < length; ++i) {
        ReadNamedByte(characters + i, kArrayElementFieldName, kTypeNameChar, 0, reader);
      }
    }
  }
  reader.EndArray();
}

// FlexString through the same steps: new characters start as 1, like the other string kinds.
struct FlexStringCharacters {
  FlexString& text;
  size_t Size() const { return text.Size(); }
  bool Resize(size_t size, char fill = 1) { return text.Resize(size, fill); }
  bool ResizeForOverwrite(size_t size) { return Resize(size); }
  char* Data() { return text.MutableData(); }
};

}  // namespace

void ReadFlexString(FlexString& text, BinaryReader& archive) {
  FlexStringCharacters characters{text};
  ReadCharacters(characters, archive.ReadCount(1), archive);
}

void ReadFlexStringSwapped(FlexString& text, SwappedBinaryReader& archive) {
  FlexStringCharacters characters{text};
  ReadCharacters(characters, archive.ReadCount(1), archive);
}

void WriteFlexString(const FlexString& text, BinaryWriter& archive) {
  uint32_t length = text.Size();
  archive.writer.WriteInline(&length, 4);
  archive.writer.Write(text.CStr(), length);
}

void ReadNamedFlexString(FlexString& text, NamedFieldReader& reader) {
  FlexStringCharacters characters{text};
  ReadNamedCharacters(characters, reader);
}

void ReadNamedFlexStringField(FlexString& text, const char* fieldName, NamedFieldReader& reader) {
  NamedFieldConverter converter = nullptr;
  int found = reader.BeginField(fieldName, kTypeNameString, &converter, false);
  if (found == kFieldAbsent) return;
  if (found > 0) {
    ReadNamedFlexString(text, reader);
  } else if (converter != nullptr) {
    converter(&text, reader);
  }
  reader.EndField();
}

void ReadString(CoreString& text, BinaryReader& archive) { ReadCharacters(text, archive.ReadCount(1), archive); }

void ReadTempString(TempString& text, BinaryReader& archive) { ReadCharacters(text, archive.ReadCount(1), archive); }

// Characters are bytes: only the length is in the other byte order.
void ReadStringSwapped(CoreString& text, SwappedBinaryReader& archive) {
  ReadCharacters(text, archive.ReadCount(1), archive);
}

void ReadTempStringSwapped(TempString& text, SwappedBinaryReader& archive) {
  ReadCharacters(text, archive.ReadCount(1), archive);
}

// A shared string is read through a temporary on the thread's temporary heap.
void ReadSharedStringText(SharedString& text, BinaryReader& archive) {
  TempString read;
  ReadTempString(read, archive);
  archive.Align();
  text.AssignText(read.CStr(), kMemoryTagString);
}

void ReadSharedStringTextSwapped(SharedString& text, SwappedBinaryReader& archive) {
  TempString read;
  ReadTempStringSwapped(read, archive);
  archive.Align();
  text.AssignText(read.CStr(), kMemoryTagString);
}

void WriteString(const CoreString& text, BinaryWriter& archive) {
  uint32_t length = static_cast<uint32_t>(text.Size());
  archive.writer.WriteInline(&length, 4);
  archive.writer.Write(text.CStr(), length);
}

void WriteSharedStringText(const SharedString& text, BinaryWriter& archive) {
  const char* characters = text.CStr() != nullptr ? text.CStr() : "";
  uint32_t length = static_cast<uint32_t>(std::strlen(characters));
  archive.writer.WriteInline(&length, 4);
  archive.writer.Write(characters, length);
  archive.Align();
}

void ReadNamedString(CoreString& text, NamedFieldReader& reader) { ReadNamedCharacters(text, reader); }

void ReadNamedTempString(TempString& text, NamedFieldReader& reader) { ReadNamedCharacters(text, reader); }

void ReadNamedStringField(CoreString& text, const char* fieldName, const char* typeName, FieldMetaFlags,
                          NamedFieldReader& reader) {
  NamedFieldConverter converter = nullptr;
  int found = reader.BeginField(fieldName, typeName, &converter, false);
  if (found == kFieldAbsent) return;
  if (found > 0) {
    ReadNamedString(text, reader);
  } else if (converter != nullptr) {
    converter(&text, reader);
  }
  reader.EndField();
}

void ReadNamedSharedString(SharedString& text, NamedFieldReader& reader) {
  TempString read;
  ReadNamedTempString(read, reader);
  text.AssignText(read.CStr(), kMemoryTagString);
}
