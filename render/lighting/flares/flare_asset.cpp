// The flare asset, its element layouts and its stored form: the asset name, the texture, the
// layout word, the element list (32 bytes per element in the binary forms) and the fog byte. The
// reference remapper passes the texture only.
#include "render/lighting/flares/flare_asset.h"

#include <new>

#include "foundation/reporting/report.h"
#include "objects/core/core_classes.h"
#include "render/lighting/flares/flare_constants.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/object_pointer_transfers.h"
#include "serialization/transfers/value_transfers.h"

TypeInfo FlareAsset::typeInfo;
const char* const FlareElement::kTransferTypeName = "FlareElement";

namespace {
// Every stored element is 32 bytes: a count the remaining data cannot hold is refused before the
// list grows for it.
struct FlareElementArrayElement : RecordElement<FlareElement> {
  static constexpr uint32_t kMinimumStoredSize = sizeof(FlareElement);
};
}  // namespace

// Each field is set on top of a zeroed element. ResetToDefaults uses this for its single element;
// the elements ResizeElements adds are different, having size zero and no tint, so they cover
// nothing until someone fills them in.
FlareElement MakeDefaultFlareElement() {
  FlareElement e{};
  e.imageIndex = 0;
  e.position = 0.0f;
  e.size = kFlareDefaultElementSize;
  e.color = {kLightUnit, kLightUnit, kLightUnit, 0.0f};
  e.tinted = 1;
  e.rotated = 0;
  e.zoomed = 1;
  e.fadeTinted = 1;
  return e;
}

void ComputeFlareElementRect(int32_t imageIndex, int32_t layout, float ix, float iy, Float2& min, Float2& max) {
  constexpr float E = kFlareExtent;
  constexpr float H = kFlareSplit;
  constexpr float S = kFlareSmallCellWidth;
  // Two columns wide: the low bit of j picks the column and the remaining bits the row, so j = 3
  // is column 1, row 1. The inset is added at the near edges and subtracted at the far ones, which
  // shrinks the cell on all four sides.
  auto grid = [&](int32_t j, float cellU, float cellV, float offsetU, float offsetV) {
    const float col = static_cast<float>(j & 1);
    const float row = static_cast<float>(j >> 1);
    min = {ix + col * cellU + offsetU, iy + row * cellV + offsetV};
    max = {(col + 1.0f) * cellU + offsetU - ix, (row + 1.0f) * cellV + offsetV - iy};
  };
  if (layout == 0) {
    if (imageIndex == 0) {
      min = {ix + kFlareLargeImageOffset, iy + kFlareLargeImageOffset};
      max = {E - ix, H - iy};
    } else {
      // Images 1 and up fill the part below the split in cells H wide and H * H high. Image 4
      // gives j = 3, so it runs from H to 2H across and from H + H * H to H + 2 * H * H down.
      grid(imageIndex - 1, H, H * H, 0.0f, H);
    }
  } else if (layout == 1) {
    // The inset of the three large images applies on their maximum side only.
    if (imageIndex == 0) {
      min = {0.0f, 0.0f};
      max = {E - ix, H - iy};
    } else if (imageIndex == 1) {
      min = {0.0f, kFlareBandLow};
      max = {H - ix, kFlareBandMiddle - iy};
    } else if (imageIndex == 2) {
      min = {0.0f, kFlareBandHigh};
      max = {H - ix, E - iy};
    } else {
      // The small images start at (H, H), in cells 0.25 wide and 0.25 * H high. Image 3 is the
      // first, hence the subtraction.
      grid(imageIndex - 3, S, S * H, H, H);
    }
  } else {
    // n >= 2 (and, by our choice, anything below 0): a grid of n - 1 cells per side.
    const int32_t cells = layout >= 2 ? layout - 1 : 1;
    const float w = E / static_cast<float>(cells);
    const float c = static_cast<float>(imageIndex % cells);
    const float r = static_cast<float>(imageIndex / cells);
    min = {ix + c * w, iy + r * w};
    max = {(c + 1.0f) * w - ix, (r + 1.0f) * w - iy};
  }
}

FlareAsset::FlareAsset(MemoryTag memoryTag, int32_t creationMode) : AssetObject(memoryTag, creationMode) {
  elements.tag = memoryTag;
}

FlareAsset::~FlareAsset() { elements.FreeStorage(); }

Object* FlareAsset::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateAligned(sizeof(FlareAsset), memoryTag, 16, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) FlareAsset(memoryTag, creationMode) : nullptr;
}

bool DefineFlareAssetClass() {
  return DefineCoreClass(kClassIdFlareAsset, {&FlareAsset::typeInfo, &FlareAsset::Create,
                                              static_cast<int32_t>(sizeof(FlareAsset)), nullptr, nullptr, nullptr});
}

void UndefineFlareAssetClass() { UndefineCoreClass(kClassIdFlareAsset); }

void FlareAsset::ResetToDefaults() {
  AssetObject::ResetToDefaults();
  // Fails only when the list has no storage yet, since going down to one element needs no memory.
  // The fog switch and layout then keep their old values too.
  if (!ResizeElements(1)) return;
  elements.data[0] = MakeDefaultFlareElement();
  fog = 1;
  layout = 0;
}

bool FlareAsset::ResizeElements(size_t count) {
  if (count > elements.Capacity() && !elements.ReserveElements(count)) {
    ENGINE_REPORT(kReportMemoryError, "Out of memory for %zu flare elements", count);
    return false;
  }
  // Shrinking only lowers the size, so old contents stay in the storage. This loop overwrites them
  // when the list grows again: going from 4 to 2 and back to 4 elements gives fresh elements 2 and
  // 3.
  for (size_t i = elements.size; i < count; ++i) {
    elements.data[i] = FlareElement{};
    elements.data[i].fadeTinted = 1;
  }
  elements.size = count;
  return true;
}

template <class Archive>
void FlareElement::Transfer(Archive& archive) {
  // Three 4-byte values, a 16-byte colour and four switch bytes make up the 32 bytes. Several
  // stored names differ from their members, so renaming a member must leave its string alone.
  archive.Transfer(imageIndex, "imageIndex");
  archive.Transfer(position, "position");
  archive.Transfer(size, "size");
  TransferValueField(color, "color", archive);
  archive.Transfer(tinted, "useLightColor", kFieldBool);
  archive.Transfer(rotated, "rotate", kFieldBool);
  archive.Transfer(zoomed, "zoom", kFieldBool);
  archive.Transfer(fadeTinted, "fade", kFieldBool);
}

template <class Archive>
void FlareAsset::Transfer(Archive& archive) {
  // The elements hold no object references, so this branch can leave them out. A reference added
  // to the asset or to FlareElement has to be passed in both branches.
  if constexpr (Archive::kKind == ArchiveKind::kReferenceRemapper) {
    archive.TransferReference(texture, "flareTexture", 0, "Ref<Texture>");
  } else {
    AssetObject::Transfer(archive);
    archive.TransferReference(texture, "flareTexture", 0, "Ref<Texture>");
    archive.Transfer(layout, "textureLayout");
    TransferArrayField<FlareElement, FlareElementArrayElement>(elements, "elements", archive);
    archive.Transfer(fog, "useFog", kFieldBool);
  }
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(FlareAsset)
ENGINE_INSTANTIATE_TRANSFERS(FlareAsset);
ENGINE_INSTANTIATE_TRANSFERS(FlareElement);
