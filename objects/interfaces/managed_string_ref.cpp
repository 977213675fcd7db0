/*
 * Reads managed strings in native code and makes managed strings from native UTF-16. The
 * wide-buffer adapter lends out characters in place and creates strings by way of UTF-8.
 * ManagedStringToUtf8 does the general conversion, and the ManagedStringRef methods build on it,
 * cutting its result at the first zero.
 */
#include "objects/interfaces/managed_string_ref.h"

#include "foundation/text/utf8_conversion.h"

namespace {

class ManagedWideStrings final : public WideBufferManagedStrings {
 public:
  bool GetCharacters(ManagedObject* string, const char16_t** characters, uint32_t* length) override {
    ManagedStringRef ref{string};
    int32_t count = ref.GetLength();
    // An empty string also returns false, with both outputs left unwritten.
    if (count <= 0) return false;
    *characters = ref.GetChars();
    *length = static_cast<uint32_t>(count);
    return true;
  }
  ManagedObject* CreateFromUtf16(const char16_t* units, uint32_t length) override {
    DynamicArray<char16_t> view{const_cast<char16_t*>(units), kMemoryTagDefault, length, kDynamicArrayNotOwned};
    CoreString text;
    if (!ConvertUtf16ArrayToUtf8String(view, text)) return nullptr;
    return GetScriptRuntimeInterface().NewManagedStringFromText(text.CStr());
  }
};
ManagedWideStrings gManagedWideStrings;

}  // namespace

WideBufferManagedStrings& GetManagedStringsForWideBuffers() { return gManagedWideStrings; }

CoreString ManagedStringToUtf8(ManagedObject* string) {
  if (string == nullptr) return CoreString();
  ManagedStringRef ref{string};
  int32_t length = ref.GetLength();
  char buffer[kManagedStringFastPathUnits];
  // 256 units just fill the buffer, which needs no terminator because the length is passed along;
  // 257 go to the runtime. A unit of 0x80 or more abandons the partly filled buffer.
  if (length >= 0 && length <= kManagedStringFastPathUnits && NarrowAsciiUtf16(buffer, ref.GetChars(), length)) {
    return CoreString(buffer, static_cast<size_t>(length));
  }
  ScriptRuntimeInterface& runtime = GetScriptRuntimeInterface();
  char* converted = runtime.CopyManagedStringToUtf8(string);
  if (converted == nullptr) return CoreString();
  CoreString result(converted);
  // Freed only after result has been built from it.
  runtime.FreeRuntimeText(converted);
  return result;
}

CoreString ManagedStringRef::ToStdStringValue() const {
  CoreString result;
  ToStdString(result);
  return result;
}

CoreString& ManagedStringRef::ToStdString(CoreString& out) const {
  CoreString full = ManagedStringToUtf8(string);
  // A U+0000 unit ends the text here.
  out.Assign(full.CStr(), std::strlen(full.CStr()));
  return out;
}
