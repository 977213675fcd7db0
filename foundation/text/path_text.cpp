/*
 * Cuts, joins and rewrites path texts by looking at their characters alone, and splits texts into
 * owned lists of parts. The public joins and parent functions are thin wrappers that pick a
 * separator for one shared helper, while the component and extension functions build on a backward
 * search. Most functions return a new string and leave their input as it was; the two in-place
 * converters are the exception. TextParts owns the strings that SplitByCharacter collects and
 * passes them on by move.
 */
#include "foundation/text/path_text.h"

#include <cstring>
#include <utility>

namespace {

// The early returns for empty parts also make the reads of the last character of first and the
// first character of second valid.
CoreString JoinWithSeparator(const CoreString& first, const CoreString& second, char separator) {
  if (first.Empty()) return second;
  if (second.Empty()) return first;
  CoreString result;
  result.Reserve(first.Size() + second.Size() + 1);
  bool firstEnds = first[first.Size() - 1] == separator;
  bool secondBegins = second[0] == separator;
  result.Append(first);
  // Both sides bring a separator, so the one at the start of second is left out.
  if (firstEnds && secondBegins) {
    result.Append(second.CStr() + 1, second.Size() - 1);
  } else {
    if (!firstEnds && !secondBegins) result.PushBack(separator);
    result.Append(second);
  }
  return result;
}

bool IsSlash(char character) { return character == '/'; }
bool IsAnySeparator(char character) { return character == '/' || character == '\\'; }

// Walks back from the end in three steps. For "/a//b/" the index goes from 6 to 5 (trailing
// slash), to 4 (the "b"), to 2 (the double slash), which gives "/a". For "/a" the last step
// reaches 0, which means the parent is the root; for "a" the second step already does, so there is
// no parent.
template <typename IsSeparator>
CoreString ParentPath(const CoreString& path, IsSeparator isSeparator) {
  const char* text = path.CStr();
  size_t index = path.Size();
  // The last character that is not a separator: trailing separators are ignored.
  while (index > 0 && isSeparator(text[index - 1])) --index;
  if (index == 0) return CoreString();
  // The separator before the last component.
  while (index > 0 && !isSeparator(text[index - 1])) --index;
  if (index == 0) return CoreString();
  // The end of the component before that separator run.
  while (index > 0 && isSeparator(text[index - 1])) --index;
  if (index == 0) return CoreString(kPathRootText);
  return CoreString(text, index);
}

// Works on a copy, so the caller's text keeps its backslashes.
CoreString WithSlashes(const CoreString& text) {
  CoreString copy(text);
  char* characters = copy.Data();
  for (size_t i = 0; i < copy.Size(); ++i) {
    if (characters[i] == '\\') characters[i] = '/';
  }
  return copy;
}

// Position of the last occurrence of character in text[0, count), or count when there is none.
size_t FindLast(const char* text, size_t count, char character) {
  // The index runs one above the position it tests, because an unsigned counter could not go below
  // 0 to end the loop.
  for (size_t i = count; i > 0; --i) {
    if (text[i - 1] == character) return i - 1;
  }
  return count;
}

}  // namespace

void ConvertBackslashesToSlashes(char* text) {
  if (text == nullptr) return;
  for (; *text != '\0'; ++text) {
    if (*text == '\\') *text = '/';
  }
}

void ConvertSlashesToBackslashes(CoreString& path) {
  char* characters = path.Data();
  for (size_t i = 0; i < path.Size(); ++i) {
    if (characters[i] == '/') characters[i] = '\\';
  }
}

CoreString AppendPathName(const CoreString& first, const CoreString& second) {
  return JoinWithSeparator(first, second, '/');
}

CoreString AppendPathNameBackslash(const CoreString& first, const CoreString& second) {
  return JoinWithSeparator(first, second, '\\');
}

CoreString AppendPathNameWithSeparator(const CoreString& first, const CoreString& second) {
  CoreString result(first);
  if (second.Empty()) return result;
  // The sizeof counts the terminator of the separator text, hence the - 1.
  result.Reserve(first.Size() + second.Size() + sizeof kPathNameSeparatorText - 1);
  // An empty first part still gets the separator: "" and "b" give ".b".
  result.Append(kPathNameSeparatorText);
  result.Append(second);
  return result;
}

CoreString ReplacePathPrefix(const CoreString& path, const CoreString& oldPrefix, const CoreString& newPrefix) {
  CoreString pathCopy = WithSlashes(path);
  CoreString oldCopy = WithSlashes(oldPrefix);
  CoreString newCopy = WithSlashes(newPrefix);
  // Limits the cut to the length of the path, so a path shorter than the prefix leaves an empty
  // rest and the result is newPrefix alone. Otherwise "/old\a" with "/old" and "/new" leaves "/a"
  // and gives "/new/a".
  size_t drop = oldCopy.Size() < pathCopy.Size() ? oldCopy.Size() : pathCopy.Size();
  CoreString rest(pathCopy.CStr() + drop, pathCopy.Size() - drop);
  return AppendPathName(newCopy, rest);
}

CoreString DeleteLastPathComponent(const CoreString& path) { return ParentPath(path, IsSlash); }

CoreString DeleteLastPathComponentAnySeparator(const CoreString& path) { return ParentPath(path, IsAnySeparator); }

// A trailing slash counts here, unlike in DeleteLastPathComponent: "a/b/" has an empty last
// component.
CoreString GetLastPathComponent(const CoreString& path) {
  const char* start = FindLastPathComponent(path.CStr(), path.Size());
  return CoreString(start, path.Size() - static_cast<size_t>(start - path.CStr()));
}

const char* FindLastPathComponent(const char* characters, size_t count) {
  size_t slash = FindLast(characters, count, '/');
  return slash == count ? characters : characters + slash + 1;
}

CoreString GetFirstPathComponentRemainder(const CoreString& path) {
  size_t slash = path.Find('/');
  if (slash == CoreString::kNotFound) return CoreString();
  return CoreString(path.CStr() + slash + 1, path.Size() - slash - 1);
}

CoreString StripLeadingSlash(const CoreString& path) {
  if (path.Size() > 1 && path[0] == '/' && path[1] != '/') return CoreString(path.CStr() + 1, path.Size() - 1);
  return path;
}

CoreString GetPathExtension(const CoreString& path) {
  const char* component = FindLastPathComponent(path.CStr(), path.Size());
  size_t length = path.Size() - static_cast<size_t>(component - path.CStr());
  // Searching inside the last component keeps a dot in a folder name out: "v1.2/name" has no
  // extension.
  size_t dot = FindLast(component, length, '.');
  if (dot == length) return CoreString();
  return CoreString(component + dot + 1, length - dot - 1);
}

CoreString DeletePathExtension(const CoreString& path) {
  size_t dot = FindLast(path.CStr(), path.Size(), '.');
  size_t slash = FindLast(path.CStr(), path.Size(), '/');
  // In "v1.2/name" the dot at 2 lies before the slash at 4, so cutting there would lose the file
  // name. A component that begins with its only dot is cut down to nothing: "a/.x" gives "a/".
  if (dot == path.Size() || (slash != path.Size() && dot < slash)) return path;
  return CoreString(path.CStr(), dot);
}

const char* SkipPathPrefix(const char* text, const char* prefix, size_t prefixLength, bool atStart) {
  const char* position = text;
  if (atStart) {
    if (std::strncmp(text, prefix, prefixLength) != 0) return text;
    position = text + prefixLength;
  } else {
    // An empty prefix matches at the start, even in an empty text, where the loop below would not
    // run.
    const char* found = prefixLength == 0 ? text : nullptr;
    for (const char* candidate = text; found == nullptr && *candidate != '\0'; ++candidate) {
      // strncmp stops at the terminator of the text, so a candidate near the end is not read past
      // it. Text "x/Data//a" with prefix "Data" matches at 2, moves to 6 and then skips both
      // slashes to "a".
      if (std::strncmp(candidate, prefix, prefixLength) == 0) found = candidate;
    }
    position = found != nullptr ? found + prefixLength : text;
  }
  while (IsAnySeparator(*position)) ++position;
  return position;
}

// The list record goes over as a whole, and other gets a fresh one, so its destructor does not
// free the same strings again. The tag has to be set anew because the fresh list replaces the one
// the constructor tagged.
TextParts::TextParts(TextParts&& other) noexcept : items_(other.items_) {
  other.items_ = DynamicArray<CoreString>();
  other.items_.tag = kMemoryTagTextParts;
}

TextParts& TextParts::operator=(TextParts&& other) noexcept {
  if (this != &other) {
    // The strings held so far must go before the record is overwritten, since nothing else refers
    // to them. The self check above keeps this from destroying the very strings being moved.
    Release();
    items_ = other.items_;
    other.items_ = DynamicArray<CoreString>();
    other.items_.tag = kMemoryTagTextParts;
  }
  return *this;
}

TextParts::~TextParts() { Release(); }

// Destroys the strings before freeing the memory they live in, then zeroes the counts so that the
// list reads as empty.
void TextParts::Release() {
  for (CoreString& item : items_) item.~CoreString();
  items_.FreeStorage();
  items_.size = 0;
  items_.capacity = 0;
}

bool TextParts::Append(const char* characters, size_t count) {
  CoreString part(characters, count);
  if (items_.Capacity() < items_.size + 1) {
    // Room grows 4, 8, 16 and so on, so long lists are not reallocated for each part.
    size_t grown = items_.Capacity() == 0 ? 4 : items_.Capacity() * 2;
    if (!items_.ReserveElements(grown)) return false;
  }
  // The string record moves bitwise; the moved-from one is left empty.
  new (items_.data + items_.size) CoreString(std::move(part));
  ++items_.size;
  return true;
}

TextParts SplitByCharacter(const char* characters, size_t length, char separator) {
  TextParts parts;
  size_t start = 0;
  // The loop runs one step past the last character so that the end closes the final part like a
  // separator; testing i == length first keeps that step from reading characters[length]. "/a//b"
  // gives "a" at i = 2 and "b" at i = 5.
  for (size_t i = 0; i <= length; ++i) {
    if (i == length || characters[i] == separator) {
      if (i > start) parts.Append(characters + start, i - start);
      start = i + 1;
    }
  }
  return parts;
}
