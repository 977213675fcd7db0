/*
 * Checks the path helpers, which work purely on text: joining, replacing a prefix, taking the
 * parent, the last component or the extension, splitting, and converting separators. The tables
 * mostly pin down edge cases such as empty sides, doubled separators and roots. Functions differ
 * in whether a backslash counts as a separator, so several inputs mix both kinds. Counted inputs
 * are tested with a length shorter than the text, to show that the count is the bound.
 */
#include "foundation/text/path_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Str(const CoreString& text) { return std::string(text.CStr(), text.Size()); }

struct BinaryCase {
  const char* first;
  const char* second;
  const char* expected;
};

TEST(PathTextTest, AppendPathNameKeepsOneSeparatorAtTheSeam) {
  // At most one slash is dropped at the seam: "a//" and "/b" give "a//b". An empty side adds no
  // separator, and a backslash is an ordinary character here, hence "a\/b".
  const BinaryCase cases[] = {
      {"a/", "/b", "a/b"}, {"a", "b", "a/b"},   {"", "b", "b"},     {"a", "", "a"},   {"", "", ""},
      {"a/", "b", "a/b"},  {"a", "/b", "a/b"},  {"a/", "//b", "a//b"}, {"a//", "/b", "a//b"},
      {"/", "/", "/"},     {"a\\", "b", "a\\/b"},
  };
  for (const BinaryCase& c : cases) {
    EXPECT_EQ(Str(AppendPathName(c.first, c.second)), c.expected) << c.first << " + " << c.second;
  }
  EXPECT_EQ(Str(AppendPathNameBackslash("a\\", "\\b")), "a\\b");
  EXPECT_EQ(Str(AppendPathNameBackslash("a", "b")), "a\\b");
  // The backslash form mirrors this: a slash at the seam is not a separator and stays.
  EXPECT_EQ(Str(AppendPathNameBackslash("a/", "b")), "a/\\b");
}

TEST(PathTextTest, AppendPathNameWithSeparatorNamesASibling) {
  EXPECT_EQ(Str(AppendPathNameWithSeparator("dir/folder", "old")), std::string("dir/folder") + kPathNameSeparatorText + "old");
  // An empty second name adds no separator, while an empty first path still gets one.
  EXPECT_EQ(Str(AppendPathNameWithSeparator("dir/folder", "")), "dir/folder");
  EXPECT_EQ(Str(AppendPathNameWithSeparator("", "x")), std::string(kPathNameSeparatorText) + "x");
  // The result must not lie inside the first path, or renaming a folder to it would fail.
  EXPECT_EQ(Str(DeleteLastPathComponent(AppendPathNameWithSeparator("dir/folder", "old"))), "dir");
}

TEST(PathTextTest, ReplacePathPrefixDropsTheOldLengthUnchecked) {
  // The old prefix is 7 characters long, so "\x.txt" is left and is joined to the new root with a
  // single slash.
  EXPECT_EQ(Str(ReplacePathPrefix("C:\\data\\x.txt", "C:\\data", "/mnt/d")), "/mnt/d/x.txt");
  EXPECT_EQ(Str(ReplacePathPrefix("assets/a", "zzzzzz", "root")), "root/a");  // not compared
  EXPECT_EQ(Str(ReplacePathPrefix("ab", "abcdef", "root")), "root");          // longer than the path
  EXPECT_EQ(Str(ReplacePathPrefix("a/b", "", "")), "a/b");
}

// The parent is found by dropping trailing separators, then the last component, then the
// separators before it, so "a/b/" gives "a" and "a//b" gives "a". A path directly under the root
// keeps one slash, and separators alone have an empty parent. The second function also splits at
// backslashes and writes a root as a slash, so "\a" gives "/".
TEST(PathTextTest, ParentFollowsTheParentRule) {
  struct Case {
    const char* path;
    const char* slashOnly;
    const char* anySeparator;
  };
  const Case cases[] = {
      {"a/b/c", "a/b", "a/b"},   {"a//b", "a", "a"},       {"a", "", ""},         {"/a", "/", "/"},
      {"///", "", ""},           {"", "", ""},             {"a/b/", "a", "a"},    {"//a", "/", "/"},
      {"a\\b\\c", "", "a\\b"},   {"a/b\\c", "a", "a/b"},   {"\\a", "", "/"},      {"a\\/b", "a\\", "a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Str(DeleteLastPathComponent(c.path)), c.slashOnly) << c.path;
    EXPECT_EQ(Str(DeleteLastPathComponentAnySeparator(c.path)), c.anySeparator) << c.path;
  }
}

TEST(PathTextTest, ComponentsAndExtensions) {
  // remainder is what follows the first slash, so it is empty without one and "/root/y" gives
  // "root/y". An extension starts after the last dot of the last component: the dot in
  // "dir.old/file" does not count, and "x." has an empty extension although its dot is still
  // removed.
  struct Case {
    const char* path;
    const char* last;
    const char* remainder;
    const char* extension;
    const char* withoutExtension;
  };
  const Case cases[] = {
      {"dir.old/file", "file", "file", "", "dir.old/file"},
      {"file.tar.gz", "file.tar.gz", "", "gz", "file.tar"},
      {"a/.hidden", ".hidden", ".hidden", "hidden", "a/"},
      {"a/b.txt", "b.txt", "b.txt", "txt", "a/b"},
      {"a/b/", "", "b/", "", "a/b/"},
      {"", "", "", "", ""},
      {"x.", "x.", "", "", "x"},
      {"/root/y", "y", "root/y", "", "/root/y"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Str(GetLastPathComponent(c.path)), c.last) << c.path;
    EXPECT_EQ(Str(GetFirstPathComponentRemainder(c.path)), c.remainder) << c.path;
    EXPECT_EQ(Str(GetPathExtension(c.path)), c.extension) << c.path;
    EXPECT_EQ(Str(DeletePathExtension(c.path)), c.withoutExtension) << c.path;
  }
  const char span[] = "a/b/cd";
  // With all six characters counted the last slash is at index 3, so the result is index 4. Where
  // no slash lies within the count, the result is the start.
  EXPECT_EQ(FindLastPathComponent(span, 6), span + 4);
  EXPECT_EQ(FindLastPathComponent(span, 3), span + 2);  // only the counted characters are searched
  EXPECT_EQ(FindLastPathComponent(span, 1), span);
  EXPECT_EQ(FindLastPathComponent(span, 0), span);
}

TEST(PathTextTest, StripLeadingSlash) {
  // One slash is removed only when something other than a slash follows, so "/" and "//a" stay
  // whole. The second field is unused here.
  const BinaryCase cases[] = {{"/a", nullptr, "a"}, {"/", nullptr, "/"}, {"//a", nullptr, "//a"},
                              {"a/", nullptr, "a/"}, {"", nullptr, ""}};
  for (const BinaryCase& c : cases) EXPECT_EQ(Str(StripLeadingSlash(c.first)), c.expected) << c.first;
}

TEST(PathTextTest, SkipPathPrefix) {
  const char* data = "data/\\/x/data/y";
  // At the start: no match returns the text at once, separators included.
  const char* other = "/other";
  EXPECT_EQ(SkipPathPrefix(other, "data", 4, true), other);
  // After the four matching characters the whole run of separators of both kinds is skipped, and
  // the later "data" is left alone.
  EXPECT_STREQ(SkipPathPrefix(data, "data", 4, true), "x/data/y");
  EXPECT_STREQ(SkipPathPrefix(data, "dataXYZ", 4, true), "x/data/y");  // compared over prefixLength
  EXPECT_STREQ(SkipPathPrefix("/x", "", 0, true), "x");
  // Anywhere: after the first occurrence, or the start of the text.
  EXPECT_STREQ(SkipPathPrefix("root/data/y", "data", 4, false), "y");
  EXPECT_STREQ(SkipPathPrefix("root/y", "data", 4, false), "root/y");
  // Unlike the match at the start, this mode skips leading separators even when the prefix is not
  // found.
  EXPECT_STREQ(SkipPathPrefix("//root", "data", 4, false), "root");
  EXPECT_STREQ(SkipPathPrefix("dat", "data", 4, false), "dat");  // never reads past the text
}

TEST(PathTextTest, SplitByCharacterLeavesOutEmptyParts) {
  struct Case {
    const char* text;
    std::vector<std::string> parts;
  };
  const Case cases[] = {
      {",a,,b,", {"a", "b"}},
      {"", {}},
      {",,,", {}},
      {"one", {"one"}},
      {"a long part beyond sixteen characters,x", {"a long part beyond sixteen characters", "x"}},
  };
  for (const Case& c : cases) {
    TextParts parts = SplitByCharacter(c.text, std::strlen(c.text), ',');
    std::vector<std::string> got;
    for (const CoreString& part : parts) got.push_back(Str(part));
    EXPECT_EQ(got, c.parts) << c.text;
  }
  // Many parts: the list grows and frees every string (the sanitizer build checks the frees).
  std::string many;
  for (int i = 0; i < 100; ++i) many += "part-number-" + std::to_string(i) + ",";
  TextParts parts = SplitByCharacter(many.c_str(), many.size(), ',');
  ASSERT_EQ(parts.Size(), 100u);
  EXPECT_EQ(Str(parts[99]), "part-number-99");
  // The cast makes this a move. The source must end up empty, or both lists would free the same
  // strings.
  TextParts moved = static_cast<TextParts&&>(parts);
  EXPECT_EQ(parts.Size(), 0u);
  EXPECT_EQ(Str(moved[0]), "part-number-0");
  // The length bounds the split, not a terminator.
  TextParts counted = SplitByCharacter("ab,cd", 4, ',');
  ASSERT_EQ(counted.Size(), 2u);
  EXPECT_EQ(Str(counted[1]), "c");
}

TEST(PathTextTest, SeparatorConversionInPlace) {
  // An array and not a pointer to a literal, because the conversion writes into the text.
  char text[] = "a\\b/c\\";
  ConvertBackslashesToSlashes(text);
  EXPECT_STREQ(text, "a/b/c/");
  ConvertBackslashesToSlashes(nullptr);
  CoreString path("x/y\\z/");
  ConvertSlashesToBackslashes(path);
  EXPECT_EQ(Str(path), "x\\y\\z\\");
}

}  // namespace
