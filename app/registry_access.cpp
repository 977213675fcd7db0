/*
 * Maps registry-style reads and writes onto folders of a file store. Each access turns root and
 * sub-key into a folder through RegistryKeyFolder, then addresses the value by its UTF-8 name;
 * without a configuration folder, reads fail or give the default and writes fail. The UTF-16
 * functions do the work, and the UTF-8 ones at the end convert their arguments and call them.
 */
#include "app/registry_access.h"

#include <cstdlib>
#include <cstring>

#include "app/preferences.h"
#include "foundation/text/utf8_conversion.h"
#include "platform/registry/registry_store.h"

namespace {

constexpr size_t kPathCapacity = 4096;

const char* RootFolderName(RegistryRoot root) {
  switch (root) {
    case kRegistryCurrentUser: return "user";
    case kRegistryLocalMachine: return "machine";
    case kRegistryClassesRoot: return "classes";
  }
  return nullptr;
}

size_t UnitCount(const char16_t* text) {
  size_t count = 0;
  if (text != nullptr) {
    while (text[count] != 0) ++count;
  }
  return count;
}

CoreString ToUtf8Span(const char16_t* units, size_t count) {
  DynamicArray<char16_t> view;
  view.BorrowBuffer(const_cast<char16_t*>(units), count);
  CoreString out;
  ConvertUtf16ArrayToUtf8String(view, out);
  return out;
}

CoreString ToUtf8(const char16_t* text) { return ToUtf8Span(text != nullptr ? text : u"", UnitCount(text)); }

// An empty append returns before memcpy, so units may be null when count is zero. Otherwise units
// must not point into out, whose storage the reservation can move.
bool AppendUnits(DynamicArray<char16_t>& out, const char16_t* units, size_t count) {
  if (count == 0) return true;
  if (!out.ReserveElements(out.size + count)) return false;
  std::memcpy(out.data + out.size, units, count * sizeof(char16_t));
  out.size += count;
  return true;
}

// %NAME% references replaced by the environment's values; a reference to an unset name stays as it
// is. False when the result would exceed the expansion limit.
bool ExpandReferences(const char16_t* text, size_t count, DynamicArray<char16_t>& out) {
  out.Clear();
  for (size_t i = 0; i < count;) {
    if (text[i] == u'%') {
      size_t end = i + 1;
      while (end < count && text[end] != u'%') ++end;
      // The name must be closed and not empty, so "%%" is copied as it stands. After an unset name
      // only the first '%' is copied and the scan goes on, so the closing '%' may open the next
      // reference: with A unset and B set to x, "%A%B%" gives "%Ax".
      if (end < count && end > i + 1) {
        CoreString name = ToUtf8Span(text + i + 1, end - i - 1);
        if (const char* value = std::getenv(name.CStr())) {
          DynamicArray<char16_t> wide;
          // The value is appended without being searched for references of its own, so the
          // expansion cannot loop.
          if (!ConvertUtf8ToUtf16Array(value, std::strlen(value), wide) || !AppendUnits(out, wide.data, wide.size)) {
            wide.FreeStorage();
            return false;
          }
          wide.FreeStorage();
          i = end + 1;
          if (out.size > kRegistryExpandedCharacters) return false;
          continue;
        }
      }
    }
    if (!AppendUnits(out, text + i, 1)) return false;
    ++i;
  }
  return out.size <= kRegistryExpandedCharacters;
}

}  // namespace

CoreString RegistryKeyFolder(RegistryRoot root, const char16_t* subKey) {
  const char* rootName = RootFolderName(root);
  CoreString base = GetUserConfigFolder();
  if (rootName == nullptr || base.Empty()) return CoreString();
  // The sub-key's components, split at '\'.
  CoreString path = ToUtf8(subKey);
  const char* components[64];
  int count = 0;
  components[count++] = kRegistryAreaFolder;
  components[count++] = rootName;
  // The path is cut up in place and the components point into it, so it must outlive the call that
  // builds the folder. Empty pieces are skipped, so doubled or trailing separators change nothing.
  // Splitting bytes works because '\' never occurs inside a longer UTF-8 sequence.
  char* text = path.Data();
  for (char* start = text; count < 64;) {
    char* separator = std::strchr(start, '\\');
    if (separator != nullptr) *separator = 0;
    if (*start != 0) components[count++] = start;
    if (separator == nullptr) break;
    start = separator + 1;
  }
  char folder[kPathCapacity];
  if (!BuildRegistryKeyFolder(folder, sizeof folder, base.CStr(), components, count)) return CoreString();
  return CoreString(folder);
}

bool ReadRegistryDword(RegistryRoot root, const char16_t* subKey, const char16_t* valueName, uint32_t* out, bool) {
  CoreString folder = RegistryKeyFolder(root, subKey);
  if (folder.Empty() || out == nullptr) return false;
  uint8_t bytes[4];
  // The size goes in as the buffer's capacity and comes back as the value's length; out is written
  // only after both type and length fit.
  uint32_t type = 0, size = sizeof bytes;
  if (RegistryQueryValue(folder.CStr(), ToUtf8(valueName).CStr(), &type, bytes, &size) != kRegistryOk) return false;
  if ((type != kRegistryTypeBinary && type != kRegistryTypeWord) || size != 4) return false;
  std::memcpy(out, bytes, 4);
  return true;
}

bool ReadRegistryString(RegistryRoot root, const char16_t* subKey, const char16_t* valueName,
                        DynamicArray<char16_t>& out, bool) {
  CoreString folder = RegistryKeyFolder(root, subKey);
  if (folder.Empty()) return false;
  char16_t buffer[kRegistryStringBufferBytes / 2];
  uint32_t type = 0, size = sizeof buffer;
  if (RegistryQueryValue(folder.CStr(), ToUtf8(valueName).CStr(), &type, buffer, &size) != kRegistryOk) return false;
  // Only one terminator is dropped below: a list stored as a, 0, b, 0, 0 comes back as a, 0, b, 0.
  size_t units = size / 2;
  // A stored terminator is dropped; a value written without one keeps its last character.
  if (units > 0 && buffer[units - 1] == 0) --units;
  out.Clear();
  if (type == kRegistryTypeText || type == kRegistryTypeTextList) {
    if (size < 2) return false;
    return AppendUnits(out, buffer, units);
  }
  if (type == kRegistryTypeExpandText && size >= 1) {
    DynamicArray<char16_t> expanded;
    // When the expansion fails, for instance by passing the length limit, the caller gets the
    // stored text with its references untouched.
    bool ok = ExpandReferences(buffer, units, expanded);
    out.Clear();
    bool copied = ok ? AppendUnits(out, expanded.data, expanded.size) : AppendUnits(out, buffer, units);
    expanded.FreeStorage();
    return copied;
  }
  return false;
}

// A null text is stored as an empty one, two bytes of terminator, so it later reads as present and
// empty rather than missing; "ab" takes 6 bytes.
bool WriteRegistryString(RegistryRoot root, const char16_t* subKey, const char16_t* valueName, const char16_t* text,
                         bool) {
  CoreString folder = RegistryKeyFolder(root, subKey);
  if (folder.Empty()) return false;
  if (text == nullptr) text = u"";
  // The terminator is stored too, so that a read gives back every character written.
  uint32_t bytes = static_cast<uint32_t>((UnitCount(text) + 1) * sizeof(char16_t));
  return RegistrySetValue(folder.CStr(), ToUtf8(valueName).CStr(), kRegistryTypeText, text, bytes) == kRegistryOk;
}

// The first root that yields a text wins, even an empty one; the default applies only when all
// three fail.
void ReadRegistryStringAnyRoot(const char16_t* subKey, const char16_t* valueName, const char16_t* defaultValue,
                               bool use32BitView, DynamicArray<char16_t>& out) {
  for (RegistryRoot root : {kRegistryCurrentUser, kRegistryLocalMachine, kRegistryClassesRoot}) {
    if (ReadRegistryString(root, subKey, valueName, out, use32BitView)) return;
  }
  out.Clear();
  if (defaultValue != nullptr) AppendUnits(out, defaultValue, UnitCount(defaultValue));
}

namespace {
// Terminated UTF-16 copy of a UTF-8 argument, null becoming empty. The pointer from Get lasts no
// longer than the object, so the callers keep theirs in locals for the whole call.
struct WideText {
  DynamicArray<char16_t> units;
  explicit WideText(const char* text) {
    const char* source = text != nullptr ? text : "";
    ConvertUtf8ToUtf16Array(source, std::strlen(source), units);
    units.PushBack(0);
  }
  ~WideText() { units.FreeStorage(); }
  const char16_t* Get() const { return units.size > 0 ? units.data : u""; }
};
}  // namespace

// Unlike the text read, this does not try the classes root. The value is returned as signed: a
// stored 0xFFFFFFFF gives -1.
int32_t ReadRegistryInteger(const char* subKey, const char* valueName, int32_t defaultValue, bool use32BitView) {
  WideText key(subKey), name(valueName);
  uint32_t value;
  for (RegistryRoot root : {kRegistryCurrentUser, kRegistryLocalMachine}) {
    if (ReadRegistryDword(root, key.Get(), name.Get(), &value, use32BitView)) return static_cast<int32_t>(value);
  }
  return defaultValue;
}

CoreString ReadRegistryText(const char* subKey, const char* valueName, const char* defaultValue, bool use32BitView) {
  WideText key(subKey), name(valueName), fallback(defaultValue);
  DynamicArray<char16_t> units;
  ReadRegistryStringAnyRoot(key.Get(), name.Get(), fallback.Get(), use32BitView, units);
  CoreString text;
  ConvertUtf16ArrayToUtf8String(units, text);
  units.FreeStorage();
  return text;
}

// Writes go to the current user's root, the first one the reads try, so a written text takes
// precedence over the machine's.
bool WriteRegistryText(const char* subKey, const char* valueName, const char* text, bool use32BitView) {
  WideText key(subKey), name(valueName), value(text);
  return WriteRegistryString(kRegistryCurrentUser, key.Get(), name.Get(), value.Get(), use32BitView);
}
