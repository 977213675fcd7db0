#include "objects/interfaces/managed_string_ref.h"

CoreString ManagedStringToUtf8(ManagedObject* string) {
  if (string == nullptr) return CoreString();
  ManagedStringRef ref{string};
  int32_t length = ref.GetLength();
  char buffer[kManagedStringFastPathUnits];
  if (length >= 0 && length <= kManagedStringFastPathUnits && NarrowAsciiUtf16(buffer, ref.GetChars(), length)) {
    return CoreString(buffer, static_cast<size_t>(length));
  }
  ScriptRuntimeInterface& runtime = GetScriptRuntimeInterface();
  char* converted = runtime.CopyManagedStringToUtf8(string);
  if (converted == nullptr) return CoreString();
  CoreString result(converted);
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
