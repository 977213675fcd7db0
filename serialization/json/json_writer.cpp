/*
 * Builds a JSON document in memory from named writes, then prints it as text. Field writes go
 * through WriteField with a callback that fills the value current points at, and composite values
 * make further writes inside that callback. Values and copied strings come from the writer's
 * allocator, while printing uses a separate one and leaves the document as it was.
 */
#include "serialization/json/json_writer.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "foundation/reporting/report.h"
#include "foundation/text/guid_text.h"
#include "objects/core/object_table.h"

const char* const kJsonVersionKey = "$version";
const char* const kJsonContainerError = "JSON value is not the object or array expected here";

namespace {
constexpr size_t kMetaFlagStackReserve = 64;
}

// The root is an object, so top-level fields need names. current points into the writer itself, so
// a bytewise copy of a writer would still write into the first one's document.
JsonWriter::JsonWriter(ArchiveFlags archiveFlags) : flags(archiveFlags), current(nullptr), document(&allocator) {
  metaFlagStack.tag = kMemoryTagThreadTemp;
  metaFlagStack.ReserveElements(kMetaFlagStackReserve);
  PushMetaFlags(0);
  document.SetObject();
  current = &document;
}

JsonWriter::~JsonWriter() { metaFlagStack.FreeStorage(); }

// False means nothing was pushed, so the caller must leave out the matching pop as well as the
// field.
bool JsonWriter::PushMetaFlags(FieldMetaFlags value) {
  if (metaFlagStack.PushBack(value) != nullptr) return true;
  ENGINE_REPORT(kReportMemoryError, "JSON writer: no room for the field flag stack; the field is not written");
  return false;
}

// RapidJSON moves value into the container and leaves null behind; the refused branch sets null
// too, so value ends the same on every path. Names are dropped in arrays. A name added twice to an
// object gives two members, as AddMember does not look for duplicates.
void JsonWriter::AddToContainer(JsonValue& container, const char* name, JsonValue& value) {
  if (container.IsObject()) {
    JsonValue key(name, static_cast<rapidjson::SizeType>(std::strlen(name)), allocator);
    container.AddMember(key, value, allocator);
  } else if (container.IsArray()) {
    container.PushBack(value, allocator);
  } else {
    ENGINE_REPORT(kReportError, "%s", kJsonContainerError);
    value.SetNull();
  }
}

// Copies text into the allocator, so the caller's buffer may go afterwards. The text must not be
// null.
void JsonWriter::SetCurrentString(const char* text) {
  current->SetString(text, static_cast<rapidjson::SizeType>(std::strlen(text)), allocator);
}

void JsonWriter::WriteBool(const bool* value, const char* name, FieldMetaFlags metaFlags) {
  WriteField(name, metaFlags, [&] { current->SetBool(*value); });
}
void JsonWriter::WriteInt8(const int8_t* value, const char* name, FieldMetaFlags metaFlags) {
  WriteField(name, metaFlags, [&] { current->SetInt(*value); });
}
void JsonWriter::WriteUInt8(const uint8_t* value, const char* name, FieldMetaFlags metaFlags) {
  WriteField(name, metaFlags, [&] {
    // Tests the effective flags, not just the argument. Under kFieldBool a byte of 3 becomes true,
    // so its exact value is lost.
    if ((EffectiveMetaFlags() & kFieldBool) != 0) {
      current->SetBool(*value != 0);
    } else {
      current->SetUint(*value);
    }
  });
}
void JsonWriter::WriteInt16(const int16_t* value, const char* name, FieldMetaFlags metaFlags) {
  WriteField(name, metaFlags, [&] { current->SetInt(*value); });
}
void JsonWriter::WriteUInt16(const uint16_t* value, const char* name, FieldMetaFlags metaFlags) {
  WriteField(name, metaFlags, [&] { current->SetUint(*value); });
}
void JsonWriter::WriteInt32(const int32_t* value, const char* name, FieldMetaFlags metaFlags) {
  WriteField(name, metaFlags, [&] { current->SetInt(*value); });
}
void JsonWriter::WriteUInt32(const uint32_t* value, const char* name, FieldMetaFlags metaFlags) {
  WriteField(name, metaFlags, [&] { current->SetUint(*value); });
}

// Callers pass 0 for whichever of asSigned and asUnsigned does not apply. In the hex form, two
// digits for each of the 8 bytes fill digits exactly, leaving no room for a NUL, hence the
// explicit length.
void JsonWriter::SetCurrent64(const void* bytes, bool asHex, int64_t asSigned, uint64_t asUnsigned, bool isSigned) {
  if (asHex) {
    char digits[16];
    BytesToHexDigits(static_cast<const uint8_t*>(bytes), 8, digits);
    current->SetString(digits, 16, allocator);
  } else if (isSigned) {
    current->SetInt64(asSigned);
  } else {
    current->SetUint64(asUnsigned);
  }
}
void JsonWriter::WriteInt64(const int64_t* value, const char* name, FieldMetaFlags metaFlags) {
  WriteField(name, metaFlags, [&] { SetCurrent64(value, (EffectiveMetaFlags() & kFieldHex64) != 0, *value, 0, true); });
}
void JsonWriter::WriteUInt64(const uint64_t* value, const char* name, FieldMetaFlags metaFlags) {
  WriteField(name, metaFlags, [&] { SetCurrent64(value, (EffectiveMetaFlags() & kFieldHex64) != 0, 0, *value, false); });
}

// Widening is exact, but the text shows the double's digits: 0.1f prints as 0.10000000149011612.
void JsonWriter::WriteFloat(const float* value, const char* name, FieldMetaFlags metaFlags) {
  double wide = *value;
  WriteDouble(&wide, name, metaFlags);
}
void JsonWriter::WriteDouble(const double* value, const char* name, FieldMetaFlags metaFlags) {
  WriteField(name, metaFlags, [&] {
    // JSON has no NaN or infinity, and RapidJSON's writer stops at one by default, which would cut
    // off the whole text. Null confines the loss to this field.
    if (std::isfinite(*value)) {
      current->SetDouble(*value);
    } else {
      current->SetNull();
    }
  });
}

void JsonWriter::WriteString(const CoreString* value, const char* name, FieldMetaFlags metaFlags) {
  WriteText(value->CStr(), name, metaFlags);
}
void JsonWriter::WriteText(const char* text, const char* name, FieldMetaFlags metaFlags) {
  WriteField(name, metaFlags, [&] { SetCurrentString(text); });
}

void JsonWriter::WriteStringVector(const std::vector<TempString>* strings, const char* name, FieldMetaFlags metaFlags) {
  WriteField(name, metaFlags, [&] {
    // Set before the loop so that an empty list is written as [] rather than left without an
    // array.
    current->SetArray();
    for (const TempString& text : *strings) WriteText(text.CStr(), kArrayElementFieldName, 0);
  });
}

void JsonWriter::WriteObjectReference(const GlobalObjectId* reference, const char* name, FieldMetaFlags metaFlags) {
  WriteField(name, metaFlags, [&] {
    // Without kArchiveFromFile the running id itself goes out as the file index with object id 0,
    // so id 1234 gives the pair 1234, 0. Text must be read back under the same setting of that
    // flag.
    int32_t fileIndex = *reference;
    int64_t objectId = 0;
    if ((flags & kArchiveFromFile) != 0) {
      ObjectFileReference stored{0, 0};
      ObjectIdToFileReference(*reference, &stored);
      fileIndex = stored.fileIndex;
      objectId = stored.localId;
    }
    WriteInt32(&fileIndex, kReferenceFileIndexFieldName, kFieldCarried);
    WriteInt64(&objectId, kReferenceObjectIdFieldName, kFieldCarried);
  });
}

// The version is stored as a string, "2" rather than 2, and added directly without WriteField.
// current must be an object here: in an array the name would be dropped and the version would
// become an element.
void JsonWriter::WriteVersion(int32_t version) {
  char text[256];
  std::snprintf(text, sizeof text, "%d", version);
  JsonValue value(text, static_cast<rapidjson::SizeType>(std::strlen(text)), allocator);
  AddToContainer(*current, kJsonVersionKey, value);
}

bool JsonWriter::ToText(FlexString& out, bool pretty) const {
  using Buffer = rapidjson::GenericStringBuffer<rapidjson::UTF8<>, JsonAllocator>;
  // Declared before the buffer and the writer, which keep pointers to it and so must be destroyed
  // first. The 16 passed below is a starting capacity for nesting levels, not a limit.
  JsonAllocator stackAllocator;
  Buffer buffer(&stackAllocator);
  bool written;
  if (pretty) {
    rapidjson::PrettyWriter<Buffer, rapidjson::UTF8<>, rapidjson::UTF8<>, JsonAllocator> writer(buffer, &stackAllocator, 16);
    writer.SetIndent(' ', 4);
    written = document.Accept(writer);
  } else {
    rapidjson::Writer<Buffer, rapidjson::UTF8<>, rapidjson::UTF8<>, JsonAllocator> writer(buffer, &stackAllocator, 16);
    written = document.Accept(writer);
  }
  if (!written) ENGINE_REPORT(kReportError, "JSON writer could not write the document as text");
  // Assign runs even when printing failed, so out may hold partial text when the result is false.
  return out.Assign(buffer.GetString(), buffer.GetSize()) && written;
}
