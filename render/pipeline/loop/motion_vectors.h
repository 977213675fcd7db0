// Motion vectors: when a camera asks for them (its depth texture and its frame history), a
// two-channel target receives first the motion the camera causes, drawn full screen from the
// previous and the current view-projection, then the motion of the opaque objects that moved or
// always write their own, with their shaders' motion-vector passes (or the built-in material's).
// The target lies in built-in slot 15 of the camera's render loop and is published as a global
// texture.
#pragma once

#include <cstdint>

#include "foundation/math/matrix44.h"

class Camera;
class Material;
class MaterialValueBlock;
class Shader;
class ShaderPass;
struct RenderLoopContext;
struct RenderListEntry;
struct RenderNode;

// The light mode of passes that write motion vectors.
constexpr int32_t kLightModeMotionVectors = 12;
// The built-in shader setting of the motion-vector material.
constexpr int32_t kBuiltinShaderMotionVectors = 5;
constexpr int32_t kBuiltinTargetMotionVectors = 15;
// The target's format: two half-float channels.
constexpr int32_t kMotionVectorTargetFormat = 13;
// Node flags: bit 9 the renderer keeps previous-frame data of its own; bits 10-11 the mode.
constexpr uint32_t kMotionVectorModeMask = 0xC00u;
constexpr uint32_t kMotionVectorModePerObject = 0x400u;
constexpr uint32_t kMotionVectorModeForced = 0x800u;
// World matrices within this distance per element count as unmoved.
constexpr float kMotionMatrixTolerance = 1e-6f;
// The third per-draw value: the depth bias of object motion against the camera-motion pass.
constexpr float kMotionVectorDepthBias = 0.0f;

struct MotionVectorRecord {
  MaterialValueBlock* materialData;
  Shader* shader;
  ShaderPass* pass;
  int32_t passIndex;
  int32_t entryIndex;
  Matrix44 previousViewProjection;
  Matrix44 previousWorld;
  Matrix44 currentViewProjection;
};

void RenderMotionVectors(RenderLoopContext* context);
bool IsMotionVectorShaderAvailable();
// The built-in material (made once from setting 5's shader when its active sub-shader has more than
// two passes); null without one.
Material* GetMotionVectorMaterial();
// The first light-mode-12 pass of the active sub-shader of the data's shader into the record; false
// when there is none.
bool FindMotionVectorPass(MotionVectorRecord* record, MaterialValueBlock* materialData);
// The camera's projection as the device takes it, times its world-to-camera matrix.
const Matrix44* GetNonJitteredViewProjection(Matrix44* out, Camera* camera);
// Whether the node's record is drawn: a motion mode, and then either own previous-frame data, a
// motion-vector pass of its shader, a move since the last frame or the forced mode.
bool NodeWritesMotionVectors(const RenderNode& node, bool shaderHasMotionPass);
// Sort order of the records through their entries and nodes.
bool CompareMotionVectorRecords(const MotionVectorRecord& left, const MotionVectorRecord& right,
                                const RenderListEntry* entries, const RenderNode* nodes);
