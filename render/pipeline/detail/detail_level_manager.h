// DetailLevelManager: one entry per registered detail-level group with its distance thresholds and
// fade slots, and per camera the level mask and fade of every entry. The global manager serves the
// detail-level group components; other owners (terrain) embed managers of their own. Manager ids
// come from one shared index pool. Main thread only; nothing is locked.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/vector_math.h"
#include "foundation/memory/memory_manager.h"
#include "render/pipeline/detail/detail_level_constants.h"

class DetailLevelSource;

constexpr MemoryTag kMemoryTagDetailLevels = 52;

struct DetailLevelGroupEntry {
  Float3 worldPosition;
  float worldSize;
  float cullThreshold;
  int32_t levelCount;
  float thresholds[kMaxDetailLevels];
  float fadeSlots[kMaxDetailLevels];
  DetailLevelSource* group;
  uint32_t forcedMask;
  // Bits of levels 0 to levelCount - 1 when no fade slot is set and the thresholds grow strictly up
  // to the cull threshold, else 0: such entries are selected without the walk.
  uint32_t plainLevels;

  // Tells the entry's group its new index.
  void SetGroupIndex(int32_t index) const;
};

// What the per-camera pass reads of an entry, kept beside the entries in an array of its own so
// that the pass streams 48 bytes an entry instead of the whole entry: the reference point, the
// entry's plainLevels (0 when it is forced, or not plain) and the thresholds.
struct alignas(16) DetailLevelSelectRecord {
  Float3 worldPosition;
  uint32_t plainLevels;
  float thresholds[kMaxDetailLevels];
};

struct DetailLevelCameraState {
  uint32_t key;
  double lastComputeTime;
  DynamicArray<uint8_t> masks;
  DynamicArray<float> fades;
};

struct DetailLevelCameraParams {
  uint8_t orthographic;
  Float3 position;
  float fieldOfView;  // vertical, degrees
  float orthographicSize;
};

struct DetailLevelResult {
  const uint8_t* masks;
  const float* fades;
  int32_t count;
};

struct DetailLevelManager {
  int32_t id;
  DynamicArray<DetailLevelGroupEntry> entries;
  float lodBias;
  int32_t maximumLevel;
  float fadeDuration;
  DynamicArray<DetailLevelCameraState*> cameraStates;
  // One per entry, in the entries' order (see DetailLevelSelectRecord).
  DynamicArray<DetailLevelSelectRecord, 16> selectRecords;
  // The clock camera states are aged by; the real-time clock unless a test sets another.
  double (*clock)();

  // False (reported) when no id or no room for entry 0 could be had; the manager is then empty.
  bool Construct(MemoryTag tag);
  void Destroy();
  bool Reserve(size_t count);
  void Clear();
  // The new entry's index; 0 (reported) when there is no room.
  int32_t AddGroup(DetailLevelSource* group, const Float3& worldPosition, float worldSize);
  void UpdateGroup(int32_t index, DetailLevelSource* group, const Float3& worldPosition, float worldSize);
  void RemoveGroup(int32_t index);
  // Sets an entry's forcedMask (0: not forced); entries are only changed through the manager.
  void SetForcedMask(int32_t index, uint32_t mask);
  DetailLevelResult GetLevelsForCamera(const DetailLevelCameraParams& params, uint32_t key, float deltaTime);
  void RemoveCamera(uint32_t key);
  void PurgeStaleCameras();
  void ComputeLevels(const DetailLevelCameraParams& params, float deltaTime, uint8_t* masks, float* fades) const;
  DetailLevelCameraState* FindCamera(uint32_t key) const;
};

// The global manager (null before creation and after destruction).
bool CreateDetailLevelManager();
void DestroyDetailLevelManager();
DetailLevelManager* GetDetailLevelManager();
// Slots of the shared id pool (the size a manager list by id needs).
int32_t GetDetailLevelManagerSlotCount();

// Sizes managers to the id pool's slot count (new elements null), puts the global manager at 0 and,
// unless globalOnly, lets the terrain module (when there is one) store its managers that serve the
// camera at their ids.
bool CollectDetailLevelManagers(const void* camera, DynamicArray<DetailLevelManager*>& managers, bool globalOnly);

// Per-entry selection and the fade steps (mask and fade are the camera's previous values, updated).
void SelectDetailLevel(const DetailLevelGroupEntry& entry, float x, uint32_t startLevel, uint8_t startBit, float step,
                       uint8_t& mask, float& fade);
bool StepAnimatedFade(uint32_t tag, uint8_t bit, float step, uint8_t& mask, float& fade);
bool StepAnimatedFadeFromPrevious(uint8_t bit, float step, uint8_t& mask, float& fade);
// The weight a renderer of level mask rendererMask is drawn with, for the entry's active mask and fade.
float ComputeDetailLevelFade(uint32_t rendererMask, uint32_t activeMask, float fade);
