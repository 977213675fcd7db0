// SpriteRenderComponent (class 212, renderer kind 3): the renderer that draws a Sprite asset with a
// tint colour and optional mirroring in x and y. It owns no mesh: its nodes carry a counted
// reference to the sprite's mesh, and the frame's visible sprites are batched into the device's
// dynamic vertex buffer (sprite_drawing.h). The sprite's texture reaches the shader through the
// renderer's own value sheet. The renderer is a user of its sprite, which tells it when it goes.
// Main thread only, but for the extraction on jobs.
#pragma once

#include "render/pipeline/nodes/renderer.h"
#include "render/textures/sprites/sprite.h"

class RenderNodeQueue;
struct LinearBlockWriter;
struct RenderNodeJob;
struct SceneRendererEntry;

constexpr ClassId kClassIdSpriteRenderComponent = 212;
constexpr uint32_t kSpriteRendererKind = 3;
// The keyword of materials that read the sprite's separate alpha texture.
constexpr const char* kSpriteAlphaTextureKeyword = "SPRITE_ALPHA_SOURCE";
constexpr const char* kSpriteMainTextureName = "_MainTex";
constexpr const char* kSpriteTextureSizeName = "_SpriteTextureSize";
constexpr const char* kSpriteAlphaTextureName = "_AlphaTex";

class SpriteRenderComponent : public Renderer, public SpriteUser {
 public:
  SpriteRenderComponent(MemoryTag memoryTag, int32_t creationMode);
  ~SpriteRenderComponent() override;
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  static void RegisterClassCallbacks();
  static void CleanupClass();

  // The after-load operation: sort key, bounds, the sprite's shader values and the cached sprite.
  void CompleteSetup(int32_t mode) override;
  // One material: the graphics configuration's default sprite material.
  void ResetToDefaults() override;
  void CleanupBeforeDestroy() override;
  void ForgetSprite() override { sprite_ = nullptr; }

  void SetSprite(GlobalObjectId id);
  GlobalObjectId GetSpriteReference() const { return sprite; }
  Sprite* GetCachedSprite() const { return sprite_; }
  void RefreshSprite();
  void ApplySpriteProperties();

  void UpdateLocalBounds() override;
  AABB ComputeLocalBounds() const;
  void UpdateTransformAndBounds() override;

  // The renderer alone into the queue at its end; the node index, or -1 without a sprite, with more
  // than one material (warned) or without memory.
  int32_t ExtractRenderNode(RenderNodeQueue& queue, LinearBlockWriter& writer);
  static void ExtractBatchOnMainThread(RenderNodeJob* job);
  static void ExtractBatchOnJob(RenderNodeJob* job);
  bool ExtractIntoJobNode(RenderNodeJob& job, const SceneRendererEntry& entry, bool mainThread);

  GlobalObjectId sprite;
  float color[4];
  uint8_t flipX;
  uint8_t flipY;
  static TypeInfo typeInfo;

 private:
  // The draw record in the writer's scratch memory, with the node's callbacks; false without room.
  bool FinishSpriteNode(RenderNode& node, LinearBlockWriter& writer);
  void UnlinkSprite();

  Sprite* sprite_;
};

// The live or loadable Sprite of a reference; null for 0, nothing or another class.
Sprite* ResolveSpriteReference(GlobalObjectId reference);

bool DefineSpriteRenderComponentClass();
// Tests replace the class table here between cases; `game` keeps the class defined for the run.
void UndefineSpriteRenderComponentClass();
