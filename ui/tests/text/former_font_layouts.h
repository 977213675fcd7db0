// Fonts as earlier versions of the stored form had them, for the tests and the fuzz target of the
// named reader's upgrades: the fields the upgrades read, under their stored names, with the legacy
// grid block of versions up to 3 at the end.
#pragma once

#include <cstdint>

#include "objects/core/shared_string.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/object_pointer_transfers.h"

// One entry of a grid font's width table.
struct GridWidth {
  int32_t first = 0;
  float second = 0;
  static constexpr const char* kTransferTypeName = "pair";
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(first, "first");
    archive.Transfer(second, "second");
  }
};

// A font of stored version kVersion; the named reader finds its fields by name.
template <int16_t kVersion>
struct FormerFont {
  static constexpr int16_t kTransferVersion = kVersion;
  FormerFont() { name.Reset(); }
  ~FormerFont() {
    name.Release();
    DestroyArrayElements(widths);
  }
  SharedString name;
  float lineSpacing = 14;
  float fontSize = 16;
  int32_t firstCharacter = 0;
  float ascent = 10;
  float descent = 99;
  int32_t renderMode = 2;
  bool gridFont = false;
  int32_t columns = 0;
  int32_t rows = 0;
  DynamicArray<GridWidth> widths{nullptr, kMemoryTagDefault, 0, 0};

  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(name, kAssetNameFieldName, kFieldCarried);
    archive.Align();
    archive.Transfer(lineSpacing, "lineSpacing");
    archive.Transfer(fontSize, "fontSize");
    archive.Transfer(firstCharacter, "firstCharacter");
    archive.Transfer(ascent, "ascent");
    archive.Transfer(descent, "descent");
    archive.Transfer(renderMode, "renderMode");
    archive.Transfer(gridFont, "gridFont", kFieldBool);
    archive.Align();
    archive.Transfer(columns, "gridColumns");
    archive.Transfer(rows, "gridRows");
    TransferArrayField(widths, "gridCharacterWidths", archive);
  }
};

