/*
 * Looks the default font up in the built-in asset table and writes one log line, with its metrics
 * or saying that there is none; it keeps nothing between calls.
 */
#include "program/builtin_font_log.h"

#include "app/modules/builtin_asset_table.h"
#include "foundation/reporting/report.h"
#include "ui/text/font_asset.h"
#include "ui/text/font_names.h"

void LogBuiltinFont() {
  // FindId is asked first, so Find runs only for a name the table holds. A missing table or name
  // leaves font null, which ends in the "none" line below.
  BuiltinAssetTable* table = GetBuiltinAssetTable();
  FontAsset* font = table != nullptr && table->FindId(&FontAsset::typeInfo, kBuiltinFontName) != 0
                        ? AsFontAsset(table->Find(&FontAsset::typeInfo, kBuiltinFontName))
                        : nullptr;
  if (font == nullptr || font->fontData == nullptr) {
    LogFormatted("built-in font: none in the built-in resources\n");
    return;
  }
  const FontData& data = *font->fontData;
  LogFormatted("built-in font: '%s', family '%s', %s, size %d: ascent %.4f, line spacing %.4f\n", font->GetName(),
               data.fontNames.size > 0 ? data.fontNames[0].CStr() : "",
               data.characterMapping == kCharacterMappingDynamic ? "dynamic" : "static", font->fontSize, data.ascent,
               font->lineSpacing);
}
