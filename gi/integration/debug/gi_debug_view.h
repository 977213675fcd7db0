// The GI debug view: one object with GI data picked from the scene's GI description (a mesh
// renderer or a terrain), a texture of one kind of its system's GI data from the manager, and after
// each camera render a wire box around the object, the texture's preview in the screen's corner and
// the object's realtime charts over it. It can step through the candidates on a real-time timer.
// One view exists from start-up to shut-down (GiDebugViewHolder). Main thread only.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/memory/memory_manager.h"
#include "gi/integration/gi_key_set.h"
#include "objects/core/object_ids.h"

class GiEngineManager;
class LightingDataTable;
class Object;
class Texture;
class Texture2D;

struct GiDebugCandidate {
  Object* object;  // null when the record's object is gone
  GiHashKey systemKey;
};

class GiDebugView {
 public:
  // The scene description's renderer records, each terrain laid over a grid of systems once.
  void CollectCandidates(DynamicArray<GiDebugCandidate>& out) const;
  void SelectRelative(int32_t offset);
  void StepToNextSystem(int32_t count);
  // A change of the flag drops the selection and the texture; switching on selects anew.
  void SetActive(bool flag);
  // Drops the texture: the next camera step builds it again.
  void Reset();
  // Builds the texture again only when the key derived for the system and kind changed.
  void RefreshTexture(GiEngineManager& manager);
  // After a camera rendered: the timed step, the texture and the drawing.
  void OnCameraRendered();
  void OnCameraRendered(GiEngineManager* manager);

  GlobalObjectId targetId = 0;
  int32_t viewKind = 3;
  GiHashKey systemKey{};
  GiHashKey textureKey{};
  Texture2D* texture = nullptr;
  int32_t filterMode = 0;
  bool active = false;
  bool paused = false;
  int32_t selection = 0;
  float interval;
  double nextStepTime = 0.0;
  // The table candidates are read from instead of the active lighting data's (tests).
  const LightingDataTable* sceneOverride = nullptr;

  GiDebugView();
  ~GiDebugView();
  GiDebugView(const GiDebugView&) = delete;
  GiDebugView& operator=(const GiDebugView&) = delete;

 private:
  void SelectRelativeAmong(const DynamicArray<GiDebugCandidate>& candidates, int32_t offset);
  void DropTexture();
};

struct GiDebugViewHolder {
  GiDebugView* instance = nullptr;
  MemoryTag label;
  size_t alignment;
  uint8_t flags = 0;

  static bool Create(GiDebugViewHolder& holder);
  static void EnsureCreated(GiDebugViewHolder& holder);
  static void Destroy(GiDebugViewHolder& holder);
};

GiDebugViewHolder& GetGiDebugViewHolder();
bool HasGiGlobalObject();
GiDebugView* GetGiGlobalObject();

// The box around the object (a mesh renderer's cached bounds or a terrain's), then the preview with
// the object's realtime charts. Nothing without an object or a texture.
void DrawGiDebugViewForObject(Object* object, Texture* texture, int32_t viewKind, float zoom);
