/*
 * Normalizes path text, lowering a copy but replacing backslashes in place, and cuts the directory
 * before the extension.
 */
#include "serialization/names/path_names.h"

#include "foundation/text/path_text.h"

CoreString ToLowerAscii(const CoreString& text) {
  CoreString lowered(text);
  for (size_t i = 0; i < lowered.Size(); ++i) {
    char c = lowered[i];
    // 'A' is 0x41, and adding 0x20 gives 0x61, 'a'.
    if (c >= 'A' && c <= 'Z') lowered[i] = static_cast<char>(c + 0x20);
  }
  return lowered;
}

void ReplaceBackslashesWithSlashes(CoreString& text) {
  for (size_t i = 0; i < text.Size(); ++i) {
    if (text[i] == '\\') text[i] = '/';
  }
}

CoreString GetFileNameWithoutExtension(const CoreString& path) {
  return DeletePathExtension(GetLastPathComponent(path));
}
