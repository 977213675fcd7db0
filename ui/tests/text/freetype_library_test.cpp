// FreeType on the engine allocator: a library made on the engine's memory record serves faces, and a
// record that cannot be allocated refuses the library with FreeType's unimplemented-feature error.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include "foundation/tests/report_capture.h"
#include "ui/tests/text/text_test_support.h"
#include "ui/text/font_class.h"
#include "ui/text/freetype_library.h"

namespace {

TEST(FreeTypeLibrary, AFaceOpensOnTheEngineMemoryRecordAndTheLibraryEnds) {
  FT_Library library = nullptr;
  ASSERT_EQ(InitFreeTypeLibrary(&library, GetEngineFreeTypeMemory()), 0);
  ASSERT_NE(library, nullptr);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Face(library, FontPath("DejaVuSans.ttf").c_str(), 0, &face), 0);
  // A face carries the memory record of its library, so these pointers show which allocator serves
  // it.
  EXPECT_EQ(face->memory->alloc, &FreeTypeAllocate);
  EXPECT_EQ(face->memory->realloc, &FreeTypeReallocate);
  EXPECT_STREQ(face->family_name, "DejaVu Sans");
  // The face goes first, because ending a FreeType library also destroys the faces still open on
  // it.
  FT_Done_Face(face);
  EXPECT_EQ(DoneFreeTypeLibrary(library), 0);
  EXPECT_EQ(DoneFreeTypeLibrary(nullptr), 0);
}

// Has the signature of FreeType's alloc callback; null is how that callback reports failure.
void* RefuseAllocation(FT_Memory, long) { return nullptr; }

TEST(FreeTypeLibrary, AnErrorOfTheLibraryIsPassedBackWithNoLibrary) {
  // A local copy with only alloc replaced, so the engine's own record stays as it is.
  FT_MemoryRec_ refusing = GetEngineFreeTypeMemory();
  refusing.alloc = &RefuseAllocation;
  // Starts as a non-null marker, so the null check below proves that the failed call wrote the
  // output.
  FT_Library library = reinterpret_cast<FT_Library>(1);
  EXPECT_EQ(InitFreeTypeLibrary(&library, refusing), FT_Err_Out_Of_Memory);
  EXPECT_EQ(library, nullptr);
}

using FontClassTest = TextTest;

TEST_F(FontClassTest, TheClassStartsTheLibraryAndItsCleanupEndsIt) {
  EXPECT_NE(GetFontLibrary(), nullptr);
  ShutdownFontClass();
  EXPECT_EQ(GetFontLibrary(), nullptr);
  // Started again so that the fixture's teardown finds the library running, as it was when the
  // test began.
  InitFontClass();
  EXPECT_NE(GetFontLibrary(), nullptr);
}

}  // namespace
