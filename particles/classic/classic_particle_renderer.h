// ClassicParticleRenderer (class 26, renderer kind 4): draws the particles of the classic emitter on
// the same object as camera-facing, stretched, flat or upright quads. It keeps the quad shape, the
// stretch, the screen-size limit and the texture-tile animation, builds its bounds from the
// emitter's frame state, and for each camera hands a copy of the particles to a render node whose
// draw builds the quads (classic_quad_builder.h). The emitter's update puts it into the scene list
// each update. Main thread.
#pragma once

#include <cstdint>

#include "foundation/math/small_value_types.h"
#include "particles/classic/classic_constants.h"
#include "render/pipeline/nodes/renderer.h"

class ClassicParticleEmitter;

constexpr uint32_t kClassicRendererKind = 4;

class ClassicParticleRenderer : public Renderer {
 public:
  static constexpr int16_t kTransferVersion = 2;

  ClassicParticleRenderer(MemoryTag memoryTag, int32_t creationMode);
  ~ClassicParticleRenderer() override;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  void ResetToDefaults() override;
  // The load clamps: maxScreenSize and tileCycles not negative (nor above the cycle cap), at least
  // one tile column and row, the tile count capped.
  void CheckConsistency() override;
  // The base's sort-key step, then the tile table.
  void CompleteSetup(int32_t mode) override;
  // Active while the emitter beside it has particles (bounds then stale); out of the scene list
  // without an emitter; then the base's registration.
  void ApplyEnabledState() override;

  // The tile table of tileColumns × tileRows rectangles (none for a single tile); tile 0 is the
  // top-left one when v grows upward. false (reported, no table) when memory runs out.
  bool BuildTileRects();
  void SetTileColumns(int32_t value);
  void SetTileRows(int32_t value);
  void SetTileCycles(float value);
  // A copy of count rectangles (at most the tile cap) replaces the table; 0 leaves none.
  void SetTileRects(const FloatRect* rects, int32_t count);
  const FloatRect* GetTileRects() const { return tileRects_; }
  int32_t GetTileCount() const { return tileCount_; }
  // truncate(tileCycles × tileCount), within 32 bits.
  int32_t GetFrameTotal() const;

  void UpdateLocalBounds() override;
  void UpdateTransformAndBounds() override;
  // No node without particles; else the base's node with a frame copy of the particles and the
  // camera's snapshot for the quad builder.
  int32_t FillRenderNode(RenderNode* nodes, const RenderNodeFillArguments& arguments) override;

  ClassicParticleEmitter* FindEmitter() const;

  static void RegisterClass();
  static TypeInfo typeInfo;

  int32_t renderMode;
  float stretchLength;
  float stretchSpeed;
  float maxScreenSize;
  int32_t tileColumns;
  int32_t tileRows;
  float tileCycles;
  float cameraStretch;

 private:
  void FreeTiles();
  void ClampSettings();

  int32_t tileCount_ = 0;
  FloatRect* tileRects_ = nullptr;
  AABB worldBox_{};
};

// The renderer beside a component on the same entity, or null.
ClassicParticleRenderer* FindClassicRenderer(const Component& component);
