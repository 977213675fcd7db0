/*
 * Turns a JSON text into a document held in the reader's own arena and hands out its values as
 * typed fields by name. Construct resets the state, Parse runs the library's parser through
 * DocumentBuilder, and on success current points at the root object. Each named read gives
 * ReadField a decoding that works on current, so the look-ups and the decodings are tied together
 * only by that pointer. The top entries of the frame and cursor stacks remember how far the
 * look-ups have come in the open object or array. Decodings convert between JSON types rather than
 * fail, so a field of another kind yields a converted value or a default. Memory limits and excess
 * depth are reported as refusals with a fixed text, syntax errors as formatted text.
 */
#include "serialization/json/json_reader.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include <rapidjson/error/en.h>

#include "foundation/math/saturating_truncate.h"
#include "foundation/text/guid_text.h"
#include "foundation/text/string_utilities.h"
#include "objects/core/object_table.h"
#include "serialization/layouts/named_field_reader.h"

const char* const kJsonNotObjectError = "JSON text is not an object";
const char* const kJsonTooLargeError = "JSON text is too large for the memory left to read it";
// The limit is spelled out in the text while the check uses kJsonMaxDepth, so the two have to
// change together.
const char* const kJsonTooDeepError = "JSON text nests arrays and objects deeper than 512 levels";

namespace {

constexpr size_t kFrameStackReserve = 64;
const char* const kTrueText = "true";
const char* const kFalseText = "false";

// Builds the reader's document from the parser's events, which it passes on to the document after
// two checks the library does not make: the nesting depth (refused past kJsonMaxDepth, which also
// bounds the parser's recursion) and room for what the document takes next (a parse-stack slot per
// value, the member or element array when an object or array closes). The library would use a
// failed allocation unchecked, so room is made first and a refusal stops the parse.
class DocumentBuilder {
 public:
  using Ch = char;
  using Member = JsonValue::Member;

  DocumentBuilder(JsonReadDocument& document, JsonArena& arena, JsonParseStackAllocator& stack)
      : document_(document), arena_(arena), stack_(stack) {}

  // Null until one of the checks here fails. The parser knows a handler's false only as a general
  // termination error, so the real reason is kept here for Parse.
  const char* refusal = nullptr;

  // In all value handlers the room is made first: && keeps the document from pushing a value when
  // Push fails, and the false then stops the parser.
  bool Null() { return Push() && document_.Null(); }
  bool Bool(bool b) { return Push() && document_.Bool(b); }
  bool Int(int i) { return Push() && document_.Int(i); }
  bool Uint(unsigned u) { return Push() && document_.Uint(u); }
  bool Int64(int64_t i) { return Push() && document_.Int64(i); }
  bool Uint64(uint64_t u) { return Push() && document_.Uint64(u); }
  bool Double(double d) { return Push() && document_.Double(d); }
  bool RawNumber(const Ch* text, rapidjson::SizeType length, bool copy) {
    return String(text, length, copy);
  }
  // Text parsed in place stays where it is; a copied string takes its bytes from the arena.
  bool String(const Ch* text, rapidjson::SizeType length, bool copy) {
    // One byte more than the length, for the terminating NUL the document stores behind a copied
    // string.
    if (copy && !Room(size_t{length} + 1)) return false;
    return Push() && document_.String(text, length, copy);
  }
  // A name takes a parse-stack slot of its own, just like a value, which is why a member counts as
  // two slots when its object closes.
  bool Key(const Ch* text, rapidjson::SizeType length, bool copy) { return String(text, length, copy); }
  bool StartObject() { return Deeper() && Push() && document_.StartObject(); }
  // Closing an object moves its members from the parse stack into an array in the arena. With
  // three members the stack held seven slots, one for the object and six for names and values; the
  // six come off and the object's own slot stays, as a value of whatever encloses it. The count
  // has to follow this, or later Prepare calls would ask for the wrong size.
  bool EndObject(rapidjson::SizeType memberCount) {
    --depth_;
    stackBytes_ -= size_t{memberCount} * sizeof(Member);
    return Room(size_t{memberCount} * sizeof(Member)) && document_.EndObject(memberCount);
  }
  bool StartArray() { return Deeper() && Push() && document_.StartArray(); }
  // As for objects, but an element is a single slot: an array of three gives back three and keeps
  // its own.
  bool EndArray(rapidjson::SizeType elementCount) {
    --depth_;
    stackBytes_ -= size_t{elementCount} * sizeof(JsonValue);
    return Room(size_t{elementCount} * sizeof(JsonValue)) && document_.EndArray(elementCount);
  }

 private:
  // Counts the slot before the document pushes it, so Prepare is asked about the size the stack is
  // about to have. A growth block is then ready when the library asks for one.
  bool Push() {
    stackBytes_ += sizeof(JsonValue);
    if (stack_.Prepare(stackBytes_)) return true;
    refusal = kJsonTooLargeError;
    return false;
  }
  bool Room(size_t bytes) {
    if (arena_.Reserve(bytes)) return true;
    refusal = kJsonTooLargeError;
    return false;
  }
  // The root object is level 1, so exactly kJsonMaxDepth levels pass and the next one is refused.
  // The count is not taken back on refusal because the parse ends there.
  bool Deeper() {
    if (++depth_ <= kJsonMaxDepth) return true;
    refusal = kJsonTooDeepError;
    return false;
  }

  JsonReadDocument& document_;
  JsonArena& arena_;
  JsonParseStackAllocator& stack_;
  // Mirrors the bytes in use on the document's parse stack; each push and each closed container
  // must change both alike.
  size_t stackBytes_ = 0;
  int depth_ = 0;
};

// A double truncated toward zero; NaN gives 0 and values beyond the 64-bit range the nearest limit.
bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

JsonReader::JsonReader()
    : flags(0),
      arrayLabel(kJsonArrayLabel),
      expectedVersion(0),
      typeName(nullptr),
      found(0),
      current(nullptr),
      document(&arena, JsonParseStackAllocator::kInitialCapacity, &parseStack) {
  frameStack.tag = kMemoryTagThreadTemp;
  arrayCursorStack.tag = kMemoryTagThreadTemp;
}

JsonReader::~JsonReader() {
  arrayCursorStack.FreeStorage();
  frameStack.FreeStorage();
}

// Can be called again on the same reader, since it resets everything a former text left. With
// inSitu the text is rewritten and the document's strings point into it, so it must be writable
// and outlive their use. On failure current stays null and errorOut, if given, holds the reason.
bool JsonReader::Construct(const char* text, ArchiveFlags archiveFlags, MemoryTag label, bool inSitu,
                           FlexString* errorOut) {
  flags = archiveFlags;
  arrayLabel = label;
  current = nullptr;
  frameStack.size = 0;
  arrayCursorStack.size = 0;
  // The bottom entries serve the root: version -1 means not looked up yet, and member look-ups and
  // the array cursor start at 0. Code that uses the top entry relies on them being there.
  if (!frameStack.ReserveElements(kFrameStackReserve) || frameStack.PushBack(Frame{-1, 0}) == nullptr ||
      arrayCursorStack.PushBack(0) == nullptr) {
    if (errorOut != nullptr) errorOut->Assign("JSON reader: out of memory");
    return false;
  }
  CoreString parseError;
  const char* refusal = Parse(text, inSitu, &parseError);
  if (refusal != nullptr) {
    if (errorOut != nullptr) errorOut->Assign(refusal);
    return false;
  }
  if (!parseError.Empty()) {
    if (errorOut != nullptr) errorOut->Assign(parseError.CStr(), parseError.Size());
    return false;
  }
  current = &document;
  return true;
}

// Returns a fixed text for a refusal, or null. Null alone is not success: a syntax error comes
// back through parseError, so the caller has to check both.
const char* JsonReader::Parse(const char* text, bool inSitu, CoreString* parseError) {
  // The old values point into the arena, so the document lets go of them before the blocks are
  // freed.
  document.SetNull();
  arena.Clear();
  parseStack.Reset();
  // The parser works in place, so strings need no copies: on the caller's text when it may be
  // rewritten, else on a copy that the arena holds for the document's life.
  char* source = const_cast<char*>(text);
  if (!inSitu) {
    const size_t length = std::strlen(text);
    // Reserve can report failure, whereas Malloc ends the program when no block can be had. The
    // extra byte is the NUL at which the parser's stream ends.
    if (!arena.Reserve(length + 1)) return kJsonTooLargeError;
    source = static_cast<char*>(arena.Malloc(length + 1));
    std::memcpy(source, text, length + 1);
  }
  DocumentBuilder builder(document, arena, parseStack);
  rapidjson::ParseResult result;
  // Populate expects a function that feeds events to the document. Returning false on an error
  // makes it leave the document's value alone and only clear the stack.
  auto generate = [&](JsonReadDocument& target) {
    (void)target;  // the builder passes the events on to it
    rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, JsonAllocator> parser;
    rapidjson::GenericInsituStringStream<rapidjson::UTF8<>> stream(source);
    // Flags given here replace the library's default flags, the iterative one included, so the
    // parser recurses for nested containers and the builder's depth limit is what bounds the call
    // stack. Anything but white space after the root value is an error.
    result = parser.Parse<rapidjson::kParseInsituFlag>(stream, builder);
    return !result.IsError();
  };
  document.Populate(generate);
  // The library frees its stack through the static Free, which cannot update the allocator. Reset
  // sets the recorded capacity back to 0 and drops a block that was made ready but not used.
  parseStack.Reset();
  // A text such as [1,2] parses without error and is turned down only here.
  if (!result.IsError() && !document.IsObject()) builder.refusal = kJsonNotObjectError;
  if (result.IsError() && builder.refusal == nullptr) {
    *parseError = FormatString("JSON parse error: %s", rapidjson::GetParseError_En(result.Code()));
  }
  // After a failure neither half-built values nor the copied text stay behind. The messages do not
  // live in the arena, so they survive this.
  if (builder.refusal != nullptr || !parseError->Empty()) {
    document.SetNull();
    arena.Clear();
  }
  return builder.refusal;
}

// The result points into the document. In an object the key decides; in an array the key is
// ignored and each call hands out the next element.
const JsonValue* JsonReader::FindDirect(const JsonValue* container, const char* key) {
  if (container == nullptr) return nullptr;
  if (container->IsObject()) {
    if (key == nullptr) return nullptr;
    const size_t length = std::strlen(key);
    const rapidjson::SizeType count = container->MemberCount();
    // The current object's look-ups resume after the last member found in it.
    uint32_t* next = container == current && frameStack.size != 0 ? &frameStack.data[frameStack.size - 1].nextMember
                                                                   : nullptr;
    // Fields read in stored order match at the first comparison. With members a, b, c and a resume
    // position of 2, looking for a tries c, then a, and leaves position 1. A repeated name yields
    // its members in turn: in {"x":1,"x":2} two reads of x give 1 and then 2. A position at the
    // end starts over from 0.
    const rapidjson::SizeType start = next != nullptr && *next < count ? *next : 0;
    auto first = container->MemberBegin();
    for (rapidjson::SizeType step = 0; step < count; ++step) {
      const rapidjson::SizeType index = start + step < count ? start + step : start + step - count;
      const auto& member = first[index];
      if (member.name.GetStringLength() == length && std::memcmp(member.name.GetString(), key, length) == 0) {
        if (next != nullptr) *next = index + 1;
        return &member.value;
      }
    }
    return nullptr;
  }
  if (container->IsArray() && arrayCursorStack.size != 0) {
    // Only the top cursor is used, so it has to belong to this container. At the end the result is
    // null and the cursor stays where it is.
    int32_t& cursor = arrayCursorStack.data[arrayCursorStack.size - 1];
    if (cursor < 0 || static_cast<rapidjson::SizeType>(cursor) >= container->Size()) return nullptr;
    return &(*container)[static_cast<rapidjson::SizeType>(cursor++)];
  }
  return nullptr;
}

// Falls back to the names a field had before, in the order the registry lists them, and only when
// the current key is absent. Without a typeName there is no fallback.
const JsonValue* JsonReader::FindMember(const JsonValue* container, const char* key) {
  const JsonValue* member = FindDirect(container, key);
  if (member != nullptr || key == nullptr || typeName == nullptr) return member;
  const DynamicArray<const char*>* oldKeys = GetFieldRenameRegistry().Find(typeName, key);
  if (oldKeys == nullptr) return nullptr;
  for (const char* oldKey : *oldKeys) {
    member = FindDirect(container, oldKey);
    if (member != nullptr) return member;
  }
  return nullptr;
}

// ---- Decodings of the current value ------------------------------------------------------------

int32_t JsonReader::DecodeInt32() {
  const JsonValue& value = *current;
  if (value.IsInt()) return value.GetInt();
  // Fractions are cut off, and a number outside the int range keeps the low 32 bits of its 64-bit
  // value: 2.9 gives 2 and 3000000000 gives -1294967296.
  if (value.IsNumber()) return static_cast<int32_t>(SaturatingTruncate(value.GetDouble()));
  if (value.IsString()) return ParseInt(value.GetString());
  return 0;
}

uint32_t JsonReader::DecodeUInt32() {
  const JsonValue& value = *current;
  if (value.IsUint()) return value.GetUint();
  // Negative numbers wrap around: -1 gives 4294967295.
  if (value.IsNumber()) return static_cast<uint32_t>(SaturatingTruncate(value.GetDouble()));
  if (value.IsString()) return static_cast<uint32_t>(ParseInt(value.GetString()));
  return 0;
}

uint8_t JsonReader::DecodeUInt8() {
  // Without kFieldBool a JSON boolean is no number to DecodeUInt32 and gives 0, even for true.
  if (current->IsBool() && (EffectiveMetaFlags() & kFieldBool) != 0) return current->GetBool() ? 1 : 0;
  return static_cast<uint8_t>(DecodeUInt32());
}

// Of the strings only "true", in any letter case, counts as true, so "1" is false while the number
// 1 is true. Null, arrays and objects are false.
bool DecodeJsonBool(const JsonValue& value) {
  if (value.IsBool()) return value.GetBool();
  if (value.IsString()) return CompareStringsIgnoreCase(value.GetString(), kTrueText) == 0;
  if (value.IsNumber()) return value.GetDouble() != 0;
  return false;
}

bool JsonReader::DecodeBool() { return DecodeJsonBool(*current); }

double JsonReader::DecodeDouble() {
  const JsonValue& value = *current;
  if (value.IsNumber()) return value.GetDouble();
  if (value.IsString()) return ParseFloat(value.GetString(), nullptr);
  return 0;
}

float JsonReader::DecodeFloat() {
  double value = DecodeDouble();
  // Converting a double beyond the float range is undefined in C++, so such values become infinity
  // explicitly, 1e39 for example.
  if (value > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (value < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

// Writes 8 bytes to target through a copy, for signed and unsigned fields alike. Outside the hex
// form a null, array or object stores 0, while a malformed hex text leaves target as it was.
void JsonReader::DecodeInteger64(void* target, bool isSigned) {
  const JsonValue& value = *current;
  if ((EffectiveMetaFlags() & kFieldHex64) != 0) {
    // Exactly 16 hex digits, least significant byte first; anything else keeps the target.
    if (!value.IsString() || value.GetStringLength() != 16) return;
    const char* digits = value.GetString();
    // All digits are checked before the first byte is written, so target is never left half
    // changed.
    for (int i = 0; i < 16; ++i) {
      if (!IsHexDigit(digits[i])) return;
    }
    HexPairsToBytes(digits, 8, static_cast<uint8_t*>(target));
    return;
  }
  int64_t result = 0;
  if (value.IsInt64()) {
    result = value.GetInt64();
  } else if (value.IsUint64()) {
    // Keeps the bit pattern: 18446744073709551615 reaches an unsigned target unchanged and a
    // signed one as -1.
    result = static_cast<int64_t>(value.GetUint64());
  } else if (value.IsNumber()) {
    double number = value.GetDouble();
    // From 2^63 upward the signed truncation would stop at its limit, so unsigned targets convert
    // directly. The text 1e19 gives 10000000000000000000, and 1e20 is held at UINT64_MAX.
    if (!isSigned && number >= 9223372036854775808.0) {
      uint64_t unsignedResult = number >= 18446744073709551616.0 ? UINT64_MAX : static_cast<uint64_t>(number);
      std::memcpy(target, &unsignedResult, 8);
      return;
    }
    result = SaturatingTruncate(number);
  } else if (value.IsString()) {
    result = ParseInt64(value.GetString());
  }
  std::memcpy(target, &result, 8);
}

void JsonReader::DecodeTempString(TempString& text) {
  const JsonValue& value = *current;
  if (value.IsString()) {
    text = value.GetString();  // up to the first NUL
  } else if (value.IsBool()) {
    text = value.GetBool() ? kTrueText : kFalseText;
  } else if (value.IsNumber()) {
    char buffer[64];
    // Integers are printed from an integer type that holds them, so large ones keep all their
    // digits: 4294967295 goes through %u and 4294967296 through %lld. Only the remaining numbers
    // are formatted as doubles.
    if (value.IsInt()) {
      std::snprintf(buffer, sizeof buffer, "%d", value.GetInt());
    } else if (value.IsUint()) {
      std::snprintf(buffer, sizeof buffer, "%u", value.GetUint());
    } else if (value.IsInt64()) {
      std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(value.GetInt64()));
    } else if (value.IsUint64()) {
      std::snprintf(buffer, sizeof buffer, "%llu", static_cast<unsigned long long>(value.GetUint64()));
    } else {
      CoreString formatted = DoubleToString(value.GetDouble());
      std::snprintf(buffer, sizeof buffer, "%s", formatted.CStr());
    }
    text = buffer;
  } else {
    text = "";
  }
}

// Anything but an object leaves the reference as it was. In archives from a file the two members
// are a file index and a local id, which the object table turns into an id; otherwise the file
// index member holds the object id itself.
void JsonReader::DecodeReference(GlobalObjectId& reference) {
  if (!current->IsObject()) return;
  if ((flags & kArchiveFromFile) != 0) {
    ObjectFileReference stored{0, 0};
    ReadInt32(&stored.fileIndex, kReferenceFileIndexFieldName, kFieldCarried);
    ReadInt64(&stored.localId, kReferenceObjectIdFieldName, kFieldCarried);
    FileReferenceToObjectId(stored, &reference);
    return;
  }
  ReadInt32(&reference, kReferenceFileIndexFieldName, kFieldCarried);
  int64_t ignored = 0;
  ReadInt64(&ignored, kReferenceObjectIdFieldName, kFieldCarried);
}

// ---- Named reads -------------------------------------------------------------------------------

void JsonReader::ReadBool(bool* value, const char* key, FieldMetaFlags metaFlags) {
  // The decoding passed along reads current, so ReadField must have pointed it at the found value
  // by the time it runs. This holds for all the reads below.
  ReadField(key, metaFlags, kTypeNameBool, [&] { *value = DecodeBool(); });
}
void JsonReader::ReadInt8(int8_t* value, const char* key, FieldMetaFlags metaFlags) {
  // Narrow types keep the low bits of the wider result: 200 read as int8 gives -56.
  ReadField(key, metaFlags, kTypeNameInt8, [&] { *value = static_cast<int8_t>(DecodeInt32()); });
}
void JsonReader::ReadUInt8(uint8_t* value, const char* key, FieldMetaFlags metaFlags) {
  ReadField(key, metaFlags, kTypeNameUInt8, [&] { *value = DecodeUInt8(); });
}
void JsonReader::ReadInt16(int16_t* value, const char* key, FieldMetaFlags metaFlags) {
  ReadField(key, metaFlags, kTypeNameInt16, [&] { *value = static_cast<int16_t>(DecodeInt32()); });
}
void JsonReader::ReadUInt16(uint16_t* value, const char* key, FieldMetaFlags metaFlags) {
  ReadField(key, metaFlags, kTypeNameUInt16, [&] { *value = static_cast<uint16_t>(DecodeUInt32()); });
}
void JsonReader::ReadInt32(int32_t* value, const char* key, FieldMetaFlags metaFlags) {
  ReadField(key, metaFlags, kTypeNameInt32, [&] { *value = DecodeInt32(); });
}
void JsonReader::ReadUInt32(uint32_t* value, const char* key, FieldMetaFlags metaFlags) {
  ReadField(key, metaFlags, kTypeNameUInt32, [&] { *value = DecodeUInt32(); });
}
void JsonReader::ReadInt64(int64_t* value, const char* key, FieldMetaFlags metaFlags) {
  ReadField(key, metaFlags, kTypeNameInt64, [&] { DecodeInteger64(value, true); });
}
void JsonReader::ReadUInt64(uint64_t* value, const char* key, FieldMetaFlags metaFlags) {
  ReadField(key, metaFlags, kTypeNameUInt64, [&] { DecodeInteger64(value, false); });
}
void JsonReader::ReadFloat(float* value, const char* key, FieldMetaFlags metaFlags) {
  ReadField(key, metaFlags, kTypeNameFloat, [&] { *value = DecodeFloat(); });
}
void JsonReader::ReadDouble(double* value, const char* key, FieldMetaFlags metaFlags) {
  ReadField(key, metaFlags, kTypeNameDouble, [&] { *value = DecodeDouble(); });
}
void JsonReader::ReadString(CoreString* value, const char* key, FieldMetaFlags metaFlags) {
  ReadField(key, metaFlags, kTypeNameString, [&] { DecodeText(*value); });
}
void JsonReader::ReadTempString(TempString* value, const char* key, FieldMetaFlags metaFlags) {
  ReadField(key, metaFlags, kTypeNameString, [&] { DecodeTempString(*value); });
}

void JsonReader::ReadStringVector(std::vector<TempString>* strings, const char* key, FieldMetaFlags metaFlags) {
  // Elements follow the rules for a single string, so numbers and booleans in the array become
  // text.
  ReadField(key, metaFlags, kTypeNameVector,
            [&] { TransferArrayElements(*strings, kTypeNameString, [&](TempString& slot) { DecodeTempString(slot); }); });
}

void JsonReader::ReadObjectReference(GlobalObjectId* reference, const char* key, FieldMetaFlags metaFlags) {
  ReadField(key, metaFlags, kTypeNameObjectReference, [&] { DecodeReference(*reference); });
}

// Looks the version up once per frame and keeps it there, so the first call has to come while
// current is the object the frame belongs to. A missing member or a value that is no object counts
// as version 1.
int32_t JsonReader::GetStoredVersion() {
  if (frameStack.size == 0) return 1;
  Frame& frame = frameStack.data[frameStack.size - 1];
  if (frame.storedVersion == -1) {
    frame.storedVersion = 1;
    if (current != nullptr && current->IsObject()) {
      // This is the library's own search, which leaves the frame's resume position for named
      // fields untouched.
      auto member = current->FindMember(kJsonVersionKey);
      if (member != current->MemberEnd()) {
        const JsonValue* saved = current;
        // DecodeInt32 works on current, so current is moved to the member for the call and put
        // back afterwards. That way a version stored as the text "3" is read as 3.
        current = &member->value;
        frame.storedVersion = DecodeInt32();
        current = saved;
      }
    }
  }
  return frame.storedVersion;
}

// Returns null on failure, with the reason in errorOut if one was given. The reader lives on the
// thread's temporary heap and must be given back through DestroyJsonReader, not delete.
JsonReader* CreateJsonReader(ArchiveFlags flags, const char* text, bool inSitu, FlexString* errorOut) {
  void* memory = AllocateAligned(sizeof(JsonReader), kMemoryTagThreadTemp, 16, __FILE__, __LINE__);
  if (memory == nullptr) {
    if (errorOut != nullptr) errorOut->Assign("JSON reader: out of memory");
    return nullptr;
  }
  auto* reader = new (memory) JsonReader();
  if (!reader->Construct(text, flags | kArchiveMemoryCopy, kJsonArrayLabel, inSitu, errorOut)) {
    DestroyJsonReader(reader);
    return nullptr;
  }
  return reader;
}

void DestroyJsonReader(JsonReader* reader) {
  if (reader == nullptr) return;
  // The object was built by placement new, so its destructor is called by hand before the memory
  // is freed.
  reader->~JsonReader();
  FreeTagged(reader, kMemoryTagThreadTemp);
}
