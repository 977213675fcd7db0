// ObstacleCarver: cuts the registered carving obstacles into the manager's mesh. Each frame the
// manager has it gather the tiles whose carving changed (tiles touched by the old or new bounds of
// an obstacle whose shape changed, or by any obstacle on a newly added surface), carve them from
// their baked blobs in one parallel job (one call per tile) and put the results into the mesh. A
// tile that no obstacle overlaps any more gets its baked blob back.
//
// Requests and results live from gather to apply; only apply (which first waits for the job) empties
// them, so apply must run before the next gather. Main thread only, except the job body.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/jobs/job_scheduler.h"
#include "foundation/math/min_max_box.h"
#include "navigation/carving/carve_tile.h"
#include "navigation/carving/carving_shape.h"

class NavigationManager;
class NavigationObstacle;

struct CarvingObstacleSlot {
  CarvingShape shape;
  MinMaxBox cachedBounds;  // the bounds the slot last carved with
  NavigationObstacle* obstacle;  // null: the slot is free
  int32_t seenVersion;  // the obstacle's shape version at the last copy; -1 after registration
};

struct TileCarveRequest {
  int32_t surface;
  int32_t tileX;
  int32_t tileY;
  DynamicArray<CarvingShape> shapes;  // in slot order; the job sorts them
};

struct TileCarveResult {
  uint8_t* blob;
  int32_t size;
  int32_t status;  // TileCarveStatus
};

class ObstacleCarver {
 public:
  ObstacleCarver();
  // Waits for a running job, then frees everything (carved blobs not yet applied included).
  ~ObstacleCarver();
  ObstacleCarver(const ObstacleCarver&) = delete;
  ObstacleCarver& operator=(const ObstacleCarver&) = delete;

  // The slot index, the obstacle's carving handle; -1 when no slot could be had (reported).
  int32_t AddObstacle(NavigationObstacle* obstacle);
  void RemoveObstacle(int32_t* handle);
  void MarkSurfaceForCarving(int32_t surface);

  void GatherRequests(const NavigationManager& manager);
  void ScheduleJob(const NavigationManager& manager);
  void ApplyResults(NavigationManager& manager);
  // Waits for the job and drops its results and requests without touching the mesh: the mesh or the
  // surface map they refer to is about to go.
  void DiscardResults();
  bool HasPendingRequests() const { return requests_.size != 0; }

  const DynamicArray<CarvingObstacleSlot>& GetSlots() const { return slots_; }
  const DynamicArray<TileCarveRequest>& GetRequests() const { return requests_; }
  const DynamicArray<TileCarveResult>& GetResults() const { return results_; }
  const DynamicArray<MinMaxBox>& GetDirtyBounds() const { return dirtyBounds_; }
  bool JobScheduled() const { return job_.group != nullptr; }

 private:
  void WaitForRunningJob();
  void ClearRequests();
  bool ShapesOverlapping(const MinMaxBox& tileBox, DynamicArray<CarvingShape>& out) const;
  bool InSurfaceSet(int32_t surface) const;

  JobHandle job_;
  DynamicArray<CarvingObstacleSlot> slots_;
  DynamicArray<int32_t> freeSlots_;
  DynamicArray<MinMaxBox> dirtyBounds_;
  DynamicArray<int32_t> surfacesToCarve_;  // ascending, no duplicates
  DynamicArray<TileCarveRequest> requests_;
  DynamicArray<TileCarveResult> results_;
};

// The job body: carves request index of the one scheduled carving job into its result.
void CarveTileJob(void* jobData, uint32_t index);
