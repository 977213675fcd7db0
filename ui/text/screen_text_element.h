// ScreenTextElement (class 132): a string drawn on the screen over a camera's picture by the
// camera's screen-element layer. The entity's position places it as a fraction of the viewport; it
// draws the cached text mesh of its settings with its font's material (or its own), scaled with the
// entity in viewport units or pixel-exact at the rounded pixel position plus a pixel offset.
#pragma once

#include <cstdint>

#include "foundation/math/small_value_types.h"
#include "foundation/text/core_string.h"
#include "render/pipeline/immediate/screen_element.h"

class FontAsset;
class Material;
class TextMeshCacheEntry;

constexpr ClassId kClassIdScreenTextElement = 132;
constexpr int16_t kScreenTextTransferVersion = 3;
// Layout pixels to viewport units (the layout's rows run down, the viewport's y up), and the far
// plane of the viewport-relative projection.
constexpr float kScreenTextViewportScaleX = 1.0f / 640.0f;
constexpr float kScreenTextViewportScaleY = -1.0f / 480.0f;
constexpr float kScreenTextViewportFar = 100.0f;

class ScreenTextElement : public ScreenElement {
 public:
  ScreenTextElement(MemoryTag memoryTag, int32_t creationMode);
  ~ScreenTextElement() override;
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
  static constexpr int16_t kTransferVersion = kScreenTextTransferVersion;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  void ResetToDefaults() override;
  void Render(const FloatRect& pixelRect) override;
  FloatRect GetScreenRect(const FloatRect& pixelRect) override;

  // The font when its reference resolves, else the built-in default font.
  FontAsset* GetFont() const;
  void SetFont(GlobalObjectId reference) { font = reference; }
  Material* GetMaterial() const;
  void SetMaterial(const Material* value);
  // The font and material to draw with; false (reported at log severity) when there are none.
  bool GetFontAndMaterial(FontAsset** outFont, Material** outMaterial) const;
  // The cached mesh of the element's settings; null for an empty text or without a font.
  TextMeshCacheEntry* GetTextMesh(FontAsset* textFont) const;

  CoreString text;
  int16_t alignment = 0;
  int16_t anchor = 0;
  float lineSpacing = 1;
  float tabSize = 4;
  bool pixelCorrect = true;
  bool richText = true;
  Float2 pixelOffset{0, 0};
  int32_t fontSize = 0;
  int32_t fontStyle = 0;
  Rgba8Color colour{255, 255, 255, 255};
  GlobalObjectId font = 0;
  GlobalObjectId material = 0;

 private:
  // The anchor offset of the entry's text block; with the line alignment's share when aligned.
  Float2 BlockOffset(const TextMeshCacheEntry& entry, bool withAlignment) const;
  float PixelScale(const TextMeshCacheEntry& entry) const;
};

void RegisterScreenTextElementClass();
