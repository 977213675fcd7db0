// Text operations on paths: separator conversion, joining, splitting into parent, last component
// and extension, and prefix handling. They never touch the file system and never fail. Engine paths
// use '/' as separator; the functions that also accept '\' say so.
#pragma once

#include <cstddef>

#include "foundation/text/core_string.h"
#include "foundation/containers/dynamic_array.h"

// Memory tag of the part lists that SplitByCharacter returns.
constexpr MemoryTag kMemoryTagTextParts = 68;

// The parent of a root-level component ("/a" gives this).
constexpr char kPathRootText[] = "/";
// What AppendPathNameWithSeparator puts between its parts. It is not a path separator, so that
// "folder" + separator + "old" names a sibling of the folder, never a child.
constexpr char kPathNameSeparatorText[] = ".";

// In place on a zero-terminated text: every '\' becomes '/'. Null does nothing.
void ConvertBackslashesToSlashes(char* text);
// In place: every '/' becomes '\'.
// entry point for callers outside the engine that make Windows paths: nothing in game calls it.
void ConvertSlashesToBackslashes(CoreString& path);

// Joins two parts with '/', keeping one separator at the seam: "a/" + "/b" and "a" + "b" give "a/b";
// an empty part gives the other one; only one doubled separator is dropped ("a/" + "//b" is "a//b").
CoreString AppendPathName(const CoreString& first, const CoreString& second);
// The same with '\'.
// entry point for callers outside the engine that join Windows paths: nothing in game calls it.
CoreString AppendPathNameBackslash(const CoreString& first, const CoreString& second);
// first + kPathNameSeparatorText + second, with no check for doubled separators; an empty second part
// gives a copy of first.
CoreString AppendPathNameWithSeparator(const CoreString& first, const CoreString& second);
// Turns '\' into '/' in all three texts, drops as many leading characters of the path as oldPrefix
// has (they are not compared with it) and joins newPrefix with the rest.
// entry point for callers outside the engine that move a path under another root: nothing in game calls it.
CoreString ReplacePathPrefix(const CoreString& path, const CoreString& oldPrefix, const CoreString& newPrefix);

// The parent path, with '/' as separator: trailing separators are ignored and a run of separators
// counts as one ("a/b/" and "a//b" give "a"); a single component gives the empty text, a component
// right under the root gives kPathRootText, and a text of separators only gives the empty text.
CoreString DeleteLastPathComponent(const CoreString& path);
// The same with both '\' and '/' as separators.
CoreString DeleteLastPathComponentAnySeparator(const CoreString& path);
// The text after the last '/'; the whole path when there is none.
CoreString GetLastPathComponent(const CoreString& path);
// Within count characters, the position just after the last '/'; the start when there is none.
const char* FindLastPathComponent(const char* characters, size_t count);
// The text after the first '/'; empty when there is none.
// entry point for callers outside the engine that drop a path's first component: nothing in game calls it.
CoreString GetFirstPathComponentRemainder(const CoreString& path);
// Drops a leading '/' when the path is longer than one character and its second character is not
// '/' as well; otherwise the path unchanged.
CoreString StripLeadingSlash(const CoreString& path);
// The text after the last '.' of the last component; empty when the last component has none.
CoreString GetPathExtension(const CoreString& path);
// The path up to its last '.' when that '.' lies in the last component; otherwise unchanged.
CoreString DeletePathExtension(const CoreString& path);
// With atStart: text itself when it does not begin with the first prefixLength characters of prefix,
// else the position after them. Without atStart: the position after the first occurrence of the
// prefix, or the start of the text when there is none. Except in the first case, a run of '/' and
// '\' that follows is skipped too.
const char* SkipPathPrefix(const char* text, const char* prefix, size_t prefixLength, bool atStart);

// The parts of a split text, owned: the strings and the list are freed with it.
class TextParts {
 public:
  TextParts() { items_.tag = kMemoryTagTextParts; }
  TextParts(TextParts&& other) noexcept;
  TextParts& operator=(TextParts&& other) noexcept;
  TextParts(const TextParts&) = delete;
  TextParts& operator=(const TextParts&) = delete;
  ~TextParts();

  size_t Size() const { return items_.size; }
  const CoreString& operator[](size_t index) const { return items_[index]; }
  const CoreString* begin() const { return items_.begin(); }
  const CoreString* end() const { return items_.end(); }
  // False when the list could not grow.
  bool Append(const char* characters, size_t count);

 private:
  void Release();
  DynamicArray<CoreString> items_;
};

// The parts between separators, in order; empty parts (leading, trailing or doubled separators) are
// left out.
TextParts SplitByCharacter(const char* characters, size_t length, char separator);
