/*
 * Starts and ends the FreeType library and the scratch bitmap that the text code shares. Start-up
 * makes the name lists before the library, and goes on after a FreeType error with a null library.
 * Shutdown ends what was made and resets the flags, so a second call skips the library and the
 * bitmap.
 */
#include "ui/text/font_class.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include <fontconfig/fontconfig.h>

#include "foundation/reporting/report.h"
#include "serialization/layouts/named_field_reader.h"
#include "ui/text/font_asset.h"
#include "ui/text/font_names.h"
#include "ui/text/freetype_library.h"
#include "ui/text/system_font_registry.h"

namespace {

FT_Library gLibrary = nullptr;
bool gLibraryStarted = false;
FT_Bitmap gConversionBitmap;
bool gConversionBitmapReady = false;

}  // namespace

void InitFontClass() {
  CreateFontNameLists();
  const int error = InitFreeTypeLibrary(&gLibrary, GetEngineFreeTypeMemory());
  if (error != 0) ENGINE_REPORT(kReportError, "FreeType could not be started (error %d); fonts render no glyphs", error);
  gLibraryStarted = true;
  RegisterFieldRename(kTypeNameGlyphRecord, kGlyphRecordFormerAdvanceField, "advance");
}

void ShutdownFontClass() {
  if (gConversionBitmapReady) {
    // FT_Bitmap_Done frees the pixels through the library's memory functions, so it has to run
    // while gLibrary is still alive.
    FT_Bitmap_Done(gLibrary, &gConversionBitmap);
    gConversionBitmapReady = false;
  }
  if (gLibraryStarted) {
    DoneFreeTypeLibrary(gLibrary);
    gLibrary = nullptr;
    gLibraryStarted = false;
  }
  DestroySystemFontRegistry();
  DestroyFontNameLists();
  // fontconfig's configuration, read on the first look-up, is the text code's alone: it goes too.
  FcFini();
}

FT_Library GetFontLibrary() { return gLibrary; }

FT_Bitmap_* GetGlyphConversionBitmap() {
  if (!gConversionBitmapReady) {
    FT_Bitmap_Init(&gConversionBitmap);
    gConversionBitmapReady = true;
  }
  return &gConversionBitmap;
}
