// Managed strings and arrays against the real runtime: conversions both ways, the in-place fast
// path, and element access at the runtime's array data offset.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "scripting/managed_strings.h"
#include "scripting/script_runtime_api.h"
#include "scripting/tests/runtime/runtime_test_support.h"

namespace {

// Converts text between native and managed strings and reads and writes managed arrays by element
// address, comparing the results with the runtime's own. SlowPathSpy replaces the UTF-8 conversion
// entry in the global runtime table with a function that counts and forwards, which shows whether
// a conversion used the runtime or read the characters in place. The counter and saved entry are
// globals because the replacement is a plain function with no user data. Arrays filled natively
// are handed to managed methods whose results prove the layout.
int gSlowConversions = 0;
char* (*gRuntimeToUtf8)(ManagedObject*) = nullptr;
char* CountingToUtf8(ManagedObject* string) {
  ++gSlowConversions;
  return gRuntimeToUtf8(string);
}

// Counts the runtime's conversions while it exists.
struct SlowPathSpy {
  SlowPathSpy() {
    gSlowConversions = 0;
    // Spies must not overlap. A second one would save CountingToUtf8 as the original, and the
    // forwarding call would then call itself without end.
    gRuntimeToUtf8 = gScriptRuntimeApi.RuntimeStringToUtf8;
    gScriptRuntimeApi.RuntimeStringToUtf8 = CountingToUtf8;
  }
  ~SlowPathSpy() { gScriptRuntimeApi.RuntimeStringToUtf8 = gRuntimeToUtf8; }
};

// The runtime allocates the text, so it is copied first and then given back through RuntimeFree,
// not free or delete.
std::string RuntimeUtf8(ManagedObject* string) {
  char* text = gScriptRuntimeApi.RuntimeStringToUtf8(string);
  std::string result = text;
  gScriptRuntimeApi.RuntimeFree(text);
  return result;
}

TEST(ManagedStrings, ShortAsciiIsReadInPlaceAndEverythingElseByTheRuntime) {
  struct Case {
    std::string text;
    int slowCalls;
  };
  // 256 ASCII characters are the longest text read in place; 257 go to the runtime. U+0080 is the
  // first character past ASCII, so a single one is enough to leave the fast path.
  const Case cases[] = {
      {std::string(256, 'a'), 0},
      {std::string(257, 'a'), 1},
      {"ab\xC2\x80", 1},  // "ab\u0080"
      {"", 0},
      {"gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x8E\xAE", 1},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.text.size());
    ManagedObject* string = NewManagedStringFromCString(item.text.c_str());
    ASSERT_NE(string, nullptr);
    // Taken before the spy exists, since this conversion goes through the same table entry and
    // would be counted.
    std::string expected = RuntimeUtf8(string);
    EXPECT_EQ(expected, item.text);
    SlowPathSpy spy;
    CoreString converted = ManagedStringToUtf8(string);
    EXPECT_EQ(std::string(converted.CStr(), converted.Size()), item.text);
    EXPECT_EQ(gSlowConversions, item.slowCalls);
  }
}

TEST(ManagedStrings, LayoutIsReadInPlace) {
  ManagedObject* string = NewManagedStringFromUtf16(u"h\u00e9\U0001F3AE");
  ManagedStringRef ref{string};
  ASSERT_FALSE(ref.IsNull());
  // One unit each for "h" and U+00E9 and two for the last character make 4, although the text has
  // three characters.
  EXPECT_EQ(ref.GetLength(), 4);  // the last character is a surrogate pair
  EXPECT_EQ(ref.GetUnits()[1], u'\u00e9');
  EXPECT_EQ(std::string(ref.ToStdStringValue().CStr()), "h\xC3\xA9\xF0\x9F\x8E\xAE");
  EXPECT_EQ(ManagedStringToUtf8(nullptr).Size(), 0u);
}

TEST(ManagedStrings, AZeroUnitEndsOnlyTheReferenceForm) {
  // The length is passed explicitly, because a C string would end at the zero after "a".
  ManagedObject* string = NewManagedString("a\0b", 3);
  ManagedStringRef ref{string};
  EXPECT_EQ(ref.GetLength(), 3);
  EXPECT_EQ(ManagedStringToUtf8(string).Size(), 3u);
  CoreString cut;
  EXPECT_STREQ(ref.ToStdString(cut).CStr(), "a");
}

TEST(ManagedStrings, RejectedTextGivesTheEmptyString) {
  // Mono refuses malformed UTF-8; the engine gets the empty string rather than null.
  for (ManagedObject* string : {NewManagedStringFromCString("\xFF\xFE"), NewManagedString("a\xC3", 2)}) {
    ASSERT_NE(string, nullptr);
    ManagedStringRef ref{string};
    EXPECT_EQ(ref.GetLength(), 0);
  }
}

TEST(ManagedArrays, ElementsLieAtTheRuntimesDataOffset) {
  ManagedClass* intClass = CoreClass("System", "Int32");
  ManagedObject* array = NewManagedArray(intClass, 4, 5);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(GetManagedArrayLength(array), 5u);
  EXPECT_EQ(GetManagedArrayLength(nullptr), 0u);
  char* base = reinterpret_cast<char*>(array);
  EXPECT_EQ(GetManagedArrayDataOffset(), 32u);  // 64-bit: header, bounds, length
  EXPECT_EQ(ManagedArrayElementAddress(array, 0, 4), base + GetManagedArrayDataOffset());
  // The helper takes index then element size, the runtime size then index. Element 3 lies at 32 +
  // 3 * 4 = 44 bytes from the object.
  EXPECT_EQ(ManagedArrayElementAddress(array, 3, 4), gScriptRuntimeApi.RuntimeArrayElementAddress(array, 4, 3));
  for (int32_t i = 0; i < 5; ++i) std::memcpy(ManagedArrayElementAddress(array, i, 4), &i, 4);

  ManagedMethodCall sum = StaticCall("Calls", "Sum");
  sum.AddPointerKind5(array);
  ManagedObject* exception = nullptr;
  // The elements were filled with 0 to 4, which add up to 10.
  EXPECT_EQ(sum.InvokeReturningWord(&exception, 0), 10u);

  ManagedMethodCall squares = StaticCall("Calls", "Squares");
  squares.AddInt(4);
  ManagedObject* made = squares.InvokeDefault(&exception);
  ASSERT_NE(made, nullptr);
  ASSERT_EQ(GetManagedArrayLength(made), 4u);
  int32_t third;
  std::memcpy(&third, ManagedArrayElementAddress(made, 3, 4), 4);
  // Squares(4) holds 0, 1, 4, 9, so index 3 gives 9.
  EXPECT_EQ(third, 9);
}

TEST(ManagedArrays, TwoDimensionalArraysAreRowMajor) {
  ManagedObject* grid = NewManagedArray2D(CoreClass("System", "Int32"), 4, 2, 3);
  ASSERT_NE(grid, nullptr);
  // The grid has 2 rows of 3, addressed here by flat index 0 to 5. Cell (1, 2) is at 1 * 3 + 2 =
  // 5, and each element holds its own index.
  for (int32_t i = 0; i < 6; ++i) std::memcpy(ManagedArrayElementAddress(grid, i, 4), &i, 4);
  ManagedMethodCall cell = StaticCall("Calls", "Cell");
  cell.AddPointerKind5(grid);
  cell.AddInt(1);
  cell.AddInt(2);
  ManagedObject* exception = nullptr;
  EXPECT_EQ(cell.InvokeReturningWord(&exception, 0), 5u);
  EXPECT_EQ(exception, nullptr);
}

TEST(ManagedArrays, PointerArraysHoldTheGivenObjects) {
  ManagedObject* strings[3] = {NewManagedStringFromCString("x"), NewManagedStringFromCString("yy"), nullptr};
  ManagedObject* array = NewManagedPointerArray(strings, 3, CoreClass("System", "String"));
  ASSERT_EQ(GetManagedArrayLength(array), 3u);
  // Compares addresses, not text: the array must hold the same objects, and the null slot must
  // stay null.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ManagedArrayGetPointer(array, i), strings[i]);
}

}  // namespace
