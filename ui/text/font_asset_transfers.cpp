// The stored form of FontAsset (version 5) and of its glyph records (version 2), the same field
// sequence in every archive kind. The named reader upgrades earlier versions: version 1 stored the
// line spacing one less, versions up to 4 stored no descent, and versions up to 3 end with the block
// of a legacy grid font whose glyph cells are made here and converted at activation.
#include <cmath>

#include "foundation/reporting/report.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/value_transfers.h"
#include "ui/text/face_cache.h"
#include "ui/text/font_asset.h"

const char* const GlyphRecord::kTransferTypeName = kTypeNameGlyphRecord;
const char* const KerningPair::kTransferTypeName = kTypeNamePair;

namespace {

constexpr char kReferenceToMaterial[] = "Ref<Material>";
constexpr char kReferenceToTexture[] = "Ref<Texture2D>";

// A pair of two values stored as first and second: a kerning pair's characters, an entry of a legacy
// grid font's width table.
template <class First, class Second>
struct StoredPair {
  First first{};
  Second second{};
  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(first, kPairFirstFieldName);
    archive.Transfer(second, kPairSecondFieldName);
  }
};
template <class First, class Second>
const char* const StoredPair<First, Second>::kTransferTypeName = kTypeNamePair;
using CharacterPair = StoredPair<uint16_t, uint16_t>;
using GridCharacterWidth = StoredPair<int32_t, float>;

}  // namespace

template <class Archive>
void GlyphRecord::Transfer(Archive& archive) {
  archive.Transfer(index, "index");
  TransferValueField(uvRect, "uvRect", archive);
  TransferValueField(vertexRect, "vertexRect", archive);
  archive.Transfer(advance, "advance");
  archive.Transfer(rotated, "rotated", kFieldBool);
  archive.Align();
  if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
    if (!archive.IsStoredVersion(kGlyphRecordTransferVersion)) advance = vertexRect.width;
  }
}

template <class Archive>
void KerningPair::Transfer(Archive& archive) {
  CharacterPair characters;
  characters.first = first;
  characters.second = second;
  archive.Transfer(characters, kPairFirstFieldName);
  archive.Transfer(amount, kPairSecondFieldName);
  if constexpr (IsReadingArchiveKind(Archive::kKind)) {
    first = characters.first;
    second = characters.second;
  }
}

template <class Archive>
void FontData::Transfer(Archive& archive) {
  constexpr ArchiveKind kKind = Archive::kKind;
  archive.Transfer(firstCharacter, "firstCharacter");
  archive.Transfer(advanceScale, "advanceScale");
  archive.Transfer(glyphGap, "glyphGap");
  archive.Transfer(glyphPadding, "glyphPadding");
  archive.Transfer(characterMapping, "characterMapping");
  // A dynamic font's glyphs are rasterised again at run time: none are stored, none are kept.
  if (characterMapping == kCharacterMappingDynamic && kKind != ArchiveKind::kLayoutTreeBuilder) {
    TemporaryArray<GlyphRecord> discarded(kMemoryTagFont);
    TransferArrayField(discarded.array, "glyphs", archive);
  } else {
    TransferArrayField(glyphs, "glyphs", archive);
  }
  TransferTypedArrayField(kerningPairs, "kerningPairs", kTypeNameMap, archive, kFieldCarried);
  archive.Transfer(pixelScale, "pixelScale", kFieldCarried);
  archive.Align();
  // Faces read the bytes in place: they are let go before the bytes can move.
  if constexpr (IsReadingArchiveKind(kKind)) {
    if (faceCache != nullptr) faceCache->Clear();
  }
  TransferArrayField(fontFileBytes, "fontFileBytes", archive, kFieldCarried);
  archive.Align();
  archive.Transfer(ascent, "ascent", kFieldCarried);
  bool storesDescent = true;
  if constexpr (kKind == ArchiveKind::kNamedFieldReader) storesDescent = !archive.IsStoredVersionAtMost(4);
  if (storesDescent) {
    archive.Transfer(descent, "descent", kFieldCarried);
  } else {
    descent = ascent - (owner != nullptr ? owner->lineSpacing : 0.0f);
  }
  archive.Transfer(baseStyle, "baseStyle", kFieldCarried);
  TransferArrayField(fontNames, "fontNames", archive, kFieldCarried);
  TransferReferenceArrayField(fallbackFonts, "fallbackFonts", archive, kFieldCarried);
  archive.Align();
  archive.Transfer(renderMode, "renderMode");
  if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
    if (!archive.IsStoredVersionAtMost(3)) return;
    bool gridFont = false;
    archive.Transfer(gridFont, "gridFont", kFieldBool);
    archive.Align();
    if (!gridFont) return;
    int32_t columns = 0;
    int32_t rows = 0;
    archive.Transfer(columns, "gridColumns");
    archive.Transfer(rows, "gridRows");
    TemporaryArray<GridCharacterWidth> widths(kMemoryTagFont);
    TransferArrayField(widths.array, "gridCharacterWidths", archive);
    const int64_t cells = int64_t{columns} * rows;
    if (cells > 0 && (columns < 0 || cells > kMaxGridCells)) {
      ENGINE_REPORT(kReportDataError, "A stored grid font of %d x %d cells is refused (at most %lld cells)", columns,
                    rows, static_cast<long long>(kMaxGridCells));
      return;
    }
    pixelScale = -static_cast<float>(columns);
    if (cells <= 0) return;
    const size_t first = glyphs.size;
    if (!ResizeArrayElements(glyphs, first + static_cast<size_t>(cells), glyphs.tag)) {
      ENGINE_REPORT(kReportMemoryError, "Could not make the %lld cells of a grid font", static_cast<long long>(cells));
      return;
    }
    for (int64_t i = 0; i < cells; ++i) {
      GlyphRecord& glyph = glyphs[first + static_cast<size_t>(i)];
      const int64_t column = i % columns;
      const int64_t row = i / columns;
      glyph = GlyphRecord();
      glyph.index = static_cast<uint32_t>(i);
      glyph.uvRect = {static_cast<float>(column) / static_cast<float>(columns),
                      1.0f - static_cast<float>(row + 1) / static_cast<float>(rows), 1.0f / static_cast<float>(columns),
                      1.0f / static_cast<float>(rows)};
      glyph.vertexRect = {0, 0, 1, -1};
      glyph.advance = 1;
    }
    // The last table entry of a cell gives its width.
    for (const GridCharacterWidth& entry : widths.array) {
      const int64_t cell = int64_t{entry.first} - firstCharacter;
      if (cell >= 0 && cell < cells) glyphs[first + static_cast<size_t>(cell)].advance = entry.second;
    }
  }
}

template <class Archive>
void FontAsset::Transfer(Archive& archive) {
  AssetObject::Transfer(archive);
  archive.Transfer(lineSpacing, "lineSpacing");
  if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
    if (archive.IsStoredVersion(1)) lineSpacing += 1;
  }
  archive.TransferReference(material, "material", 0, kReferenceToMaterial);
  // The size is stored as a float and read back truncated.
  float storedSize = static_cast<float>(fontSize);
  archive.Transfer(storedSize, "fontSize", kFieldCarried);
  if constexpr (IsReadingArchiveKind(Archive::kKind)) {
    if (std::isfinite(storedSize) && std::fabs(storedSize) < 2147483520.0f) {
      fontSize = static_cast<int32_t>(storedSize);
    } else {
      ENGINE_REPORT(kReportDataError, "A stored font size out of range is ignored");
    }
  }
  archive.TransferReference(texture, "texture", kFieldCarried, kReferenceToTexture);
  archive.Align();
  if (fontData != nullptr) {
    fontData->Transfer(archive);
  } else if constexpr (IsReadingArchiveKind(Archive::kKind)) {
    ENGINE_REPORT(kReportMemoryError, "A font without its data cannot be read");
  }
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(FontAsset, "FontAsset")
ENGINE_INSTANTIATE_TRANSFERS(FontAsset);
template void GlyphRecord::Transfer(BinaryWriter&);
template void GlyphRecord::Transfer(BinaryReader&);
