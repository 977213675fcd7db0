// FlareAsset (class 121): the look of a lens flare, a row of textured quads ("elements") placed on
// the line from the flare through the screen centre: one texture holding the element images, the
// layout of those images, the element list and the fog switch. ComputeFlareElementRect says where
// an image of a layout lies in the texture.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/small_value_types.h"
#include "objects/core/asset_object.h"
#include "render/lighting/lights/light.h"

struct FlareElement {
  int32_t imageIndex;
  float position;  // 0 on the flare, kFlareExtent at the screen centre
  float size;      // half size before distance and fade scaling
  FloatColor color;
  uint8_t tinted;       // multiplied by the flare's own colour
  uint8_t rotated;      // corners point along the flare's screen direction
  uint8_t zoomed;       // scaled with the fade
  uint8_t fadeTinted;   // the fade also applies to tinted elements

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);
};
static_assert(sizeof(FlareElement) == 32, "a flare element is stored and kept as 32 bytes");

// The element a reset asset holds.
FlareElement MakeDefaultFlareElement();

// Where image imageIndex of a layout lies in the texture, the half-texel inset applied. No index
// is range-checked: indices past a layout's images continue its rows.
void ComputeFlareElementRect(int32_t imageIndex, int32_t layout, float insetU, float insetV, Float2& min, Float2& max);

class FlareAsset : public AssetObject {
 public:
  FlareAsset(MemoryTag memoryTag, int32_t creationMode);
  ~FlareAsset() override;
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  static TypeInfo typeInfo;

  // One element with the reset values, fog on, layout 0; the texture is kept.
  void ResetToDefaults() override;
  // Grows or shrinks the list; new elements are zero but for the fade-tinted switch. False (the
  // list unchanged, reported) without memory.
  bool ResizeElements(size_t count);

  DynamicArray<FlareElement> elements;
  GlobalObjectId texture = 0;
  int32_t layout = 0;
  uint8_t fog = 0;
};

bool DefineFlareAssetClass();
// Tests replace the class table here between cases; `game` keeps the class defined for the run.
void UndefineFlareAssetClass();
