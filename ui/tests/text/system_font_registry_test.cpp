// The system font registry: which face of a (family, style) wins, the names it lists, the font files
// fontconfig gives (an upper-case extension included) and the faces of the installed DejaVu files.
#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "ui/tests/text/text_test_support.h"
#include "ui/text/font_names.h"
#include "ui/text/system_font_registry.h"

namespace {

// Describes a face by path and index. Index 0 is the only face of a plain font file; a collection
// numbers its faces from there.
SystemFontLocation At(const char* path, int32_t index = 0) {
  SystemFontLocation location;
  location.path.Assign(path);
  location.faceIndex = index;
  return location;
}

TEST(SystemFontRegistry, AStandardStyleNameTakesAKeyOverAndKeepsIt) {
  const FontKey key{"F", 1};
  // The same two faces are offered in both orders, so the result has to come from the style name
  // and not from who was first: Bold replaces Semibold, and Semibold cannot replace Bold.
  SystemFontRegistry semiboldFirst;
  semiboldFirst.Offer(At("/a.ttf"), key, "Semibold");
  semiboldFirst.Offer(At("/b.ttf"), key, "Bold");
  EXPECT_STREQ(semiboldFirst.Find(key)->path.CStr(), "/b.ttf");

  SystemFontRegistry boldFirst;
  boldFirst.Offer(At("/b.ttf"), key, "Bold");
  boldFirst.Offer(At("/a.ttf"), key, "Semibold");
  EXPECT_STREQ(boldFirst.Find(key)->path.CStr(), "/b.ttf");

  // Without a standard name the first met stays; faces of one file differ by index.
  SystemFontRegistry book;
  // Neither Book nor Light is the standard name for style 0, so the second offer changes nothing
  // and index 0 remains.
  book.Offer(At("/c.ttc", 0), FontKey{"F", 0}, "Book");
  book.Offer(At("/c.ttc", 1), FontKey{"F", 0}, "Light");
  EXPECT_EQ(book.Find(FontKey{"F", 0})->faceIndex, 0);
  // A style that was never offered gives null, even though the family has another face.
  EXPECT_EQ(book.Find(FontKey{"F", 2}), nullptr);
}

TEST(SystemFontRegistry, NamesAreListedInKeyOrderWithTheirStyleSuffix) {
  SystemFontRegistry registry;
  // Offered out of order on purpose. The family decides first, so E with style 2 comes before F
  // with style 0; the regular style adds no suffix.
  registry.Offer(At("/3.ttf"), FontKey{"F", 3}, "Bold Italic");
  registry.Offer(At("/0.ttf"), FontKey{"F", 0}, "Regular");
  registry.Offer(At("/1.ttf"), FontKey{"F", 1}, "Bold");
  registry.Offer(At("/e.ttf"), FontKey{"E", 2}, "Italic");
  DynamicArray<CoreString> names;
  names.tag = kMemoryTagDefault;
  registry.ListNames(names);
  ASSERT_EQ(names.size, 4u);
  EXPECT_STREQ(names[0].CStr(), "E Italic");
  EXPECT_STREQ(names[1].CStr(), "F");
  EXPECT_STREQ(names[2].CStr(), "F Bold");
  EXPECT_STREQ(names[3].CStr(), "F Bold Italic");
  // The strings are destroyed by hand while their storage still exists; only then can the array's
  // memory go.
  for (CoreString& name : names) name.~CoreString();
  names.FreeStorage();
}

TEST(SystemFontRegistry, StandardStyleNamesAreExact) {
  struct Case {
    const char* name;
    int32_t style;
    bool standard;
  } cases[] = {{"Regular", 0, true},   {"Bold", 1, true},    {"Italic", 2, true},  {"Bold Italic", 3, true},
               {"Book", 0, false},     {"bold", 1, false},   {"Bold", 0, false},   {"Oblique", 2, false},
               {"Regular", 4, false},  {"Regular", -1, false}};
  // A name is standard only together with its own style number, so Bold with style 0 is not, and
  // letter case counts. Numbers outside 0 to 3 match nothing.
  for (const Case& c : cases) EXPECT_EQ(IsStandardStyleName(c.name, c.style), c.standard) << c.name << c.style;
  // A style past 3 leaves the name as it is.
  EXPECT_STREQ(AppendStyleSuffix(CoreString("G"), 5).CStr(), "G");
}

TEST(SystemFontFiles, ExtensionsAreMatchedInAnyCase) {
  struct Case {
    const char* path;
    bool kept;
  } cases[] = {{"/f/a.ttf", true},  {"/f/a.TTF", true},   {"/f/a.Otf", true},   {"/f/a.ttc", true},
               {"/f/a.pfb", true},  {"/f/a.woff", false}, {"/f/a.ttfx", false}, {"/f.ttf/a", false},
               {"/f/ttf", false},   {"/f/a.pcf.gz", false}};
  // Only the ending after the last dot of the file name counts: a folder called f.ttf does not
  // help, a name without a dot has no extension, and a.pcf.gz ends in gz.
  for (const Case& c : cases) EXPECT_EQ(HasFontFileExtension(c.path), c.kept) << c.path;
}

using SystemFontsTest = TextTest;

TEST_F(SystemFontsTest, FontconfigListsTheInstalledFilesSortedWithAnUpperCaseCopy) {
  // The process id keeps test runs that go on at the same time out of each other's folder.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("text_fonts_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path copy = folder / "Copy.TTF";
  std::filesystem::copy_file(FontPath("DejaVuSans-Bold.ttf"), copy, std::filesystem::copy_options::overwrite_existing);
  // A null configuration is fontconfig's current one. The file is added for this process only, so
  // nothing is installed on the machine.
  ASSERT_TRUE(FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(copy.c_str())));

  DynamicArray<CoreString> files;
  files.tag = kMemoryTagDefault;
  GetSystemFontFolder(files);
  bool sawCopy = false, sawRegular = false;
  for (size_t i = 0; i < files.size; ++i) {
    if (i > 0) {
      // Strictly less, so this rules out duplicates as well as a wrong order.
      EXPECT_LT(std::strcmp(files[i - 1].CStr(), files[i].CStr()), 0);
    }
    sawCopy |= std::strcmp(files[i].CStr(), copy.c_str()) == 0;
    sawRegular |= std::strcmp(files[i].CStr(), FontPath("DejaVuSans.ttf").c_str()) == 0;
  }
  EXPECT_TRUE(sawCopy);
  EXPECT_TRUE(sawRegular);
  for (CoreString& file : files) file.~CoreString();
  files.FreeStorage();
  // The copy is taken out of fontconfig before its file is deleted, so no later listing in this
  // process names a file that is gone.
  FcConfigAppFontClear(nullptr);
  std::filesystem::remove_all(folder);
}

TEST_F(SystemFontsTest, TheRegistryHoldsTheScalableFacesOfTheSystemFiles) {
  const SystemFontLocation bold = LookupSystemFont(FontKey{"DejaVu Sans", 1});
  EXPECT_EQ(std::string(bold.path.CStr()), FontPath("DejaVuSans-Bold.ttf"));
  EXPECT_EQ(bold.faceIndex, 0);
  const SystemFontLocation serif = LookupSystemFont(FontKey{"DejaVu Serif", 3});
  EXPECT_EQ(std::string(serif.path.CStr()), FontPath("DejaVuSerif-BoldItalic.ttf"));
  // An unknown family gives a location with an empty path, which is how a caller can tell that
  // nothing was found.
  EXPECT_TRUE(LookupSystemFont(FontKey{"No Such Family", 0}).path.Empty());

  DynamicArray<CoreString> names;
  names.tag = kMemoryTagDefault;
  ListSystemFontNames(names);
  bool sawBold = false;
  for (const CoreString& name : names) sawBold |= std::strcmp(name.CStr(), "DejaVu Sans Bold") == 0;
  EXPECT_TRUE(sawBold);
  for (CoreString& name : names) name.~CoreString();
  names.FreeStorage();
}

}  // namespace

namespace {

TEST(FontKeys, FamiliesCompareByteWiseWithAPrefixFirstThenStyles) {
  struct Case {
    const char* a;
    int32_t aStyle;
    const char* b;
    int32_t bStyle;
  } ordered[] = {{"Ab", 0, "Abc", 0},      {"Abc", 0, "Abd", 0}, {"A", 0, "A", 1},
                 {"B", 3, "a", 0},         {"z", 0, "\xC3\xA9", 0}, {"", 2, "A", 0}};
  // The family decides before the style: B with style 3 precedes a with style 0, as 0x42 is below
  // 0x61. Bytes compare as unsigned: the accented letter starts with 0xC3, above the 0x7A of z,
  // but as a signed char it would be negative and come first.
  for (const Case& c : ordered) {
    const FontKey a{c.a, c.aStyle};
    const FontKey b{c.b, c.bStyle};
    EXPECT_TRUE(FontKeyLess(a, b)) << c.a << " " << c.b;
    // Each pair is tried both ways round, and a key is never less than itself: a sorted container
    // relies on both to tell equal keys from ordered ones.
    EXPECT_FALSE(FontKeyLess(b, a)) << c.a << " " << c.b;
  }
  EXPECT_FALSE(FontKeyLess(FontKey{"A", 1}, FontKey{"A", 1}));
}

}  // namespace
