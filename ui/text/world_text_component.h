// WorldTextComponent (class 102): a string as a mesh in the scene. It owns a mesh, fills it from the
// cached text mesh of its settings scaled by its character size and placed by its anchor, and hands
// the mesh (and the font's material, where the renderer has none) to its entity's mesh renderer.
// Every change of a setting rebuilds the mesh at once; atlas changes rebuild every world text.
#pragma once

#include <cstdint>

#include "foundation/math/small_value_types.h"
#include "foundation/text/core_string.h"
#include "objects/core/object_ids.h"
#include "objects/entities/component.h"

class FontAsset;
class Mesh;

constexpr ClassId kClassIdWorldTextComponent = 102;
constexpr int16_t kWorldTextTransferVersion = 3;

class WorldTextComponent : public Component {
 public:
  WorldTextComponent(MemoryTag memoryTag, int32_t creationMode);
  ~WorldTextComponent() override;
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  static void RegisterMessageHandlers();
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
  static constexpr int16_t kTransferVersion = kWorldTextTransferVersion;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  void CompleteSetup(int32_t mode) override;
  void ResetToDefaults() override;
  void CleanupBeforeDestroy() override;

  // The owned mesh, made on first use; null when it cannot be had (reported).
  Mesh* GetMesh();
  // The font when its reference resolves, else the built-in default font (or null).
  FontAsset* GetFont() const;
  void AttachMesh();
  void RebuildMesh();
  void DestroyMesh();

  // Each stores the value and rebuilds only when it differs.
  void SetText(const char* value);
  void SetFont(GlobalObjectId value);
  void SetFontSize(int32_t value);
  void SetFontStyle(int32_t value);
  void SetAlignment(int16_t value);
  void SetOffsetZ(float value);
  void SetAnchor(int16_t value);
  void SetCharacterSize(float value);
  void SetLineSpacing(float value);
  void SetTabSize(float value);
  void SetRichText(bool value);
  void SetColor(Rgba8Color value);

  CoreString text;
  GlobalObjectId font = 0;
  float offsetZ = 0;
  int16_t alignment = 0;
  int16_t anchor = 0;
  float characterSize = 1;
  float lineSpacing = 1;
  float tabSize = 4;
  int32_t fontSize = 0;
  int32_t fontStyle = 0;
  Rgba8Color colour{255, 255, 255, 255};
  bool richText = true;
  Mesh* mesh = nullptr;
};

void RegisterWorldTextComponentClass();
// Every world text rebuilds its mesh (the atlases changed).
void RebuildAllWorldTexts();
