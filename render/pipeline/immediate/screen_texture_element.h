// ScreenTextureElement (class 131): a texture drawn as a nine-slice rectangle, placed by its
// transform's world position and scale in units of the camera's pixel rectangle, moved and grown by
// a pixel inset, tinted by a colour. It keeps a property sheet of its own, copied from the default
// texture material's, with its texture and the texture's scale.
#pragma once

#include "foundation/math/small_value_types.h"
#include "render/pipeline/immediate/immediate_texture_drawing.h"
#include "render/pipeline/immediate/screen_element.h"

class Texture;
class ShaderValueSheet;

constexpr ClassId kClassIdScreenTextureElement = 131;
// White: a new element draws its texture untinted.
constexpr float kScreenTextureDefaultColor = 1.0f;

class ScreenTextureElement : public ScreenElement {
 public:
  ScreenTextureElement(MemoryTag memoryTag, int32_t creationMode);
  ~ScreenTextureElement() override;
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  // Clean-up: the cached default texture material goes.
  static void CleanupClass();

  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  void ResetToDefaults() override;
  void CompleteSetup(int32_t mode) override;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  void Render(const FloatRect& pixelRect) override;
  FloatRect GetScreenRect(const FloatRect& pixelRect) override;
  void DrawRect(const FloatRect& rect);

  Texture* GetTexture() const;
  void SetTexture(const Texture* texture);
  const FloatColor& GetColor() const { return color_; }
  void SetColor(const FloatColor& color);
  const FloatRect& GetPixelInset() const { return pixelInset_; }
  void SetPixelInset(const FloatRect& inset) { pixelInset_ = inset; }
  const TextureBorders& GetBorders() const { return borders_; }
  void SetBorders(const TextureBorders& borders) { borders_ = borders; }
  const ShaderValueSheet* GetSheet() const { return sheet_; }
  void RebuildSheet();

  static TypeInfo typeInfo;

 private:
  void DropSheet();
  void CacheTextureSize(const Texture& texture);

  TextureBorders borders_;
  GlobalObjectId texture_;
  FloatColor color_;
  FloatRect pixelInset_;
  ShaderValueSheet* sheet_;
  int32_t dataWidth_;
  int32_t dataHeight_;
  int32_t mipShift_;
};
