/*
 * Keeps carved navigation tiles in step with moving obstacles. Each obstacle holds a slot with its
 * last seen shape and bounds; GatherRequests compares shape versions and turns old and new bounds
 * into one request per affected tile, ScheduleJob carves the requests in parallel, and
 * ApplyResults swaps the tiles in the manager. A round must end in ApplyResults or DiscardResults
 * before the next gather, because the job reads the request and result arrays through raw
 * pointers.
 */
#include "navigation/carving/obstacle_carver.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

#include "foundation/jobs/job_scheduling.h"
#include "foundation/reporting/report.h"
#include "navigation/carving/carving_constants.h"
#include "navigation/core/navigation_memory.h"
#include "navigation/navigation_manager.h"
#include "navigation/navigation_obstacle.h"
#include "render/geometry/bounds/bounds_math.h"

namespace {

// What the one carving job reads: its requests and results, the manager's baked tiles and the three
// settings, all fixed between schedule and apply. There is one block, so one carving job at a time.
struct CarveJobData {
  int32_t count;
  // These point straight into the carver's arrays, so neither array may grow or be freed until the
  // job has been waited for.
  TileCarveRequest* requests;
  TileCarveResult* results;
  const NavigationManager* manager;
  float heightMargin;
  float radiusMargin;
  float weldBase;
};
CarveJobData gCarveJobData;

// A box no tile box overlaps: the cached bounds of a slot before its first refresh.
constexpr MinMaxBox kNoBounds = {{FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}};

bool AnyOverlaps(const DynamicArray<MinMaxBox>& boxes, const MinMaxBox& box) {
  for (const MinMaxBox& b : boxes) {
    if (IntersectMinMaxBoxes(b, box)) return true;
  }
  return false;
}

}  // namespace

// Runs once per request, possibly on several threads at once. Each call writes only its own result
// and sorts only its own request's shapes, so no lock is taken; the manager's baked tiles are
// shared and only looked up.
void CarveTileJob(void* jobData, uint32_t index) {
  const CarveJobData& data = *static_cast<const CarveJobData*>(jobData);
  TileCarveResult& result = data.results[index];
  TileCarveRequest& request = data.requests[index];
  // Set before the lookup so that a request whose baked tile is gone still carries a defined
  // status; ApplyResults then removes the tile at that place.
  result = TileCarveResult{nullptr, 0, kTileUnusable};
  const NavigationTileData* baked = data.manager->FindBakedTile(request.surface, request.tileX, request.tileY);
  if (baked == nullptr) return;
  // Shapes arrive in slot order, which depends on which freed slots were reused. Sorting makes the
  // order follow from the shapes themselves.
  std::sort(request.shapes.begin(), request.shapes.end(), &CompareCarvingShapes);
  result.status = CarveTile(&result.blob, &result.size, baked->data.data, static_cast<int32_t>(baked->data.size),
                            static_cast<int32_t>(request.shapes.size), request.shapes.data, data.heightMargin,
                            data.radiusMargin, data.weldBase);
}

ObstacleCarver::ObstacleCarver() {
  slots_.tag = kMemoryTagNavigationArrays;
  freeSlots_.tag = kMemoryTagNavigationArrays;
  dirtyBounds_.tag = kMemoryTagNavigationArrays;
  surfacesToCarve_.tag = kMemoryTagNavigationArrays;
  requests_.tag = kMemoryTagNavigationArrays;
  results_.tag = kMemoryTagNavigationArrays;
}

// DiscardResults comes first: it waits for the job, which may still be using the arrays, and frees
// the blobs and shape lists they own.
ObstacleCarver::~ObstacleCarver() {
  DiscardResults();
  slots_.FreeStorage();
  freeSlots_.FreeStorage();
  dirtyBounds_.FreeStorage();
  surfacesToCarve_.FreeStorage();
  requests_.FreeStorage();
  results_.FreeStorage();
}

// Resetting the handle makes a second call do nothing.
void ObstacleCarver::WaitForRunningJob() {
  if (job_.group != nullptr) WaitForJob(&job_);
  job_ = JobHandle{};
}

// Returns the slot index as the obstacle's handle, or -1 when the slots cannot grow. The shape is
// not read here but at the next gather.
int32_t ObstacleCarver::AddObstacle(NavigationObstacle* obstacle) {
  int32_t index;
  if (freeSlots_.size > 0) {
    index = freeSlots_.data[--freeSlots_.size];
  } else {
    CarvingObstacleSlot fresh{};
    fresh.cachedBounds = kNoBounds;
    if (slots_.PushBack(fresh) == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "No memory for another carving obstacle");
      return -1;
    }
    index = static_cast<int32_t>(slots_.size) - 1;
  }
  CarvingObstacleSlot& slot = slots_.data[index];
  slot.obstacle = obstacle;
  // Any shape version other than -1 now counts as a change. A reused slot still has its former
  // obstacle's cachedBounds, which the next refresh marks dirty once more.
  slot.seenVersion = -1;
  std::memset(&slot.shape, 0, sizeof slot.shape);
  return index;
}

// The caller's handle becomes -1 even when it was not valid, so removing twice through the same
// variable is harmless.
void ObstacleCarver::RemoveObstacle(int32_t* handle) {
  if (handle == nullptr) return;
  const int32_t index = *handle;
  *handle = -1;
  // The test for a null obstacle keeps a free slot from entering freeSlots_ twice, which would
  // later give two obstacles the same slot.
  if (index < 0 || static_cast<size_t>(index) >= slots_.size || slots_.data[index].obstacle == nullptr) return;
  CarvingObstacleSlot& slot = slots_.data[index];
  slot.obstacle = nullptr;
  // Reserving first keeps the slot's old bounds from being lost on a failed growth: the tiles they
  // cover would stay carved.
  if (!dirtyBounds_.ReserveElements(dirtyBounds_.size + 1) || !freeSlots_.ReserveElements(freeSlots_.size + 1)) {
    ENGINE_REPORT(kReportMemoryError, "No memory to take an obstacle out of the carving");
    return;
  }
  // The next gather requests the tiles under these bounds, even if no obstacle is left.
  dirtyBounds_.PushBack(slot.cachedBounds);
  freeSlots_.PushBack(index);
}

bool ObstacleCarver::InSurfaceSet(int32_t surface) const {
  const int32_t* end = surfacesToCarve_.end();
  const int32_t* at = std::lower_bound(surfacesToCarve_.begin(), end, surface);
  return at != end && *at == surface;
}

// Inserting at the lower bound keeps the list sorted and free of duplicates, which the binary
// search in InSurfaceSet relies on.
void ObstacleCarver::MarkSurfaceForCarving(int32_t surface) {
  const int32_t* at = std::lower_bound(surfacesToCarve_.begin(), surfacesToCarve_.end(), surface);
  const size_t position = static_cast<size_t>(at - surfacesToCarve_.begin());
  if (position < surfacesToCarve_.size && surfacesToCarve_.data[position] == surface) return;
  if (surfacesToCarve_.Insert(position, surface) == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory to mark navigation surface %d for carving", surface);
  }
}

// False means only that out could not grow; it may then hold part of the shapes, and the caller
// frees it. No overlap at all is true with an empty list.
bool ObstacleCarver::ShapesOverlapping(const MinMaxBox& tileBox, DynamicArray<CarvingShape>& out) const {
  for (const CarvingObstacleSlot& slot : slots_) {
    if (slot.obstacle == nullptr || !IntersectMinMaxBoxes(slot.cachedBounds, tileBox)) continue;
    if (out.PushBack(slot.shape) == nullptr) return false;
  }
  return true;
}

// Refreshes the changed slots first, then tests every baked tile against the old bounds, the new
// bounds and the marked surfaces. Requests are left in requests_ with a result entry for each.
void ObstacleCarver::GatherRequests(const NavigationManager& manager) {
  // Requests not yet applied would be overwritten together with the job's data block.
  if (requests_.size != 0) {
    ReportMessage("Carving requests gathered over requests that were never applied", 0, __FILE__, __LINE__,
                  kReportAssert, 0, 0, 0);
    return;
  }
  // Marked surfaces do not count here: with no obstacle and no dirty bounds the function returns
  // early and the marks stay for a later gather.
  if (slots_.size == 0 && dirtyBounds_.size == 0) return;
  bool anyObstacle = false;
  for (const CarvingObstacleSlot& slot : slots_) anyObstacle = anyObstacle || slot.obstacle != nullptr;
  if (!anyObstacle && dirtyBounds_.size == 0) return;

  DynamicArray<MinMaxBox> newBounds;
  newBounds.tag = kMemoryTagNavigation;
  for (CarvingObstacleSlot& slot : slots_) {
    if (slot.obstacle == nullptr) continue;
    const int32_t version = slot.obstacle->GetShapeVersion();
    if (version == slot.seenVersion) continue;
    // Room in both lists is secured before the slot changes, so the pushes below cannot fail
    // halfway. After a break, this slot and those behind it keep their old seenVersion and are
    // picked up by the next gather.
    if (!dirtyBounds_.ReserveElements(dirtyBounds_.size + 1) || !newBounds.ReserveElements(newBounds.size + 1)) {
      ENGINE_REPORT(kReportMemoryError, "No memory to gather carving obstacles");
      break;
    }
    slot.seenVersion = version;
    // Must precede the overwrite of cachedBounds. An obstacle that moves from one tile to another
    // affects both: the tile it left through dirtyBounds_, the tile it reached through newBounds.
    dirtyBounds_.PushBack(slot.cachedBounds);
    slot.obstacle->WriteCarvingShape(&slot.shape);
    slot.cachedBounds = MinMaxBox{slot.shape.boundsMin, slot.shape.boundsMax};
    newBounds.PushBack(slot.cachedBounds);
  }
  if (newBounds.size == 0 && dirtyBounds_.size == 0 && surfacesToCarve_.size == 0) {
    newBounds.FreeStorage();
    return;
  }

  DynamicArray<BakedTileBounds> tiles;
  tiles.tag = kMemoryTagNavigation;
  manager.CollectBakedTileBounds(tiles);
  const NavigationBuildSettings& settings = manager.GetBuildSettings();
  const float heightMargin = settings.settings[1];
  const float radiusMargin = settings.settings[2] * kCarvingMarginFactor;
  for (const BakedTileBounds& tile : tiles) {
    // The box grows sideways by the radius margin but only upward by the height margin, since an
    // obstacle hanging above the surface can still block it. Tile heights 0 to 3 with a margin of
    // 2 give 0 to 5, so an obstacle whose underside is at 4 is included.
    const MinMaxBox box{{tile.boundsMin[0] - radiusMargin, tile.boundsMin[1], tile.boundsMin[2] - radiusMargin},
                        {tile.boundsMax[0] + radiusMargin, tile.boundsMax[1] + heightMargin,
                         tile.boundsMax[2] + radiusMargin}};
    bool restore = false;
    // Tiles of a marked surface skip the bounds tests and get a request whenever a shape overlaps
    // them.
    if (!InSurfaceSet(tile.surface)) {
      // An obstacle used to touch this tile, so it needs a request even if no shape is left;
      // otherwise the old hole would remain.
      restore = AnyOverlaps(dirtyBounds_, box);
      if (!restore && !AnyOverlaps(newBounds, box)) continue;
    }
    TileCarveRequest request{tile.surface, tile.tileX, tile.tileY, {}};
    request.shapes.tag = kMemoryTagNavigation;
    const bool listed = ShapesOverlapping(box, request.shapes);
    if (listed && request.shapes.size == 0 && !restore) continue;  // nothing was allocated
    // From here requests_ owns the shape list, and ClearRequests frees it. When listing or pushing
    // fails, the local list is freed below instead.
    if (listed && requests_.PushBack(request) != nullptr) continue;
    ENGINE_REPORT(kReportMemoryError, "No memory for the carving of navigation tile (%d, %d)", tile.tileX, tile.tileY);
    request.shapes.FreeStorage();
  }
  // The job writes results_[i] for requests_[i], so the results must have their full size before
  // ScheduleJob takes the pointer.
  if (!ResizeArrayElements(results_, requests_.size, kMemoryTagNavigationArrays)) {
    ENGINE_REPORT(kReportMemoryError, "No memory for the results of %zu carved tiles", requests_.size);
    ClearRequests();
  }
  surfacesToCarve_.Clear();
  dirtyBounds_.Clear();
  tiles.FreeStorage();
  newBounds.FreeStorage();
}

// Fills the one shared data block, so the previous job must have finished. The manager is held by
// address and read by the job, so it has to outlive the wait.
void ObstacleCarver::ScheduleJob(const NavigationManager& manager) {
  if (requests_.size == 0) return;
  const float* s = manager.GetBuildSettings().settings;
  gCarveJobData = CarveJobData{static_cast<int32_t>(requests_.size), requests_.data, results_.data, &manager,
                               s[1], s[2], s[0]};
  ScheduleParallelJob(&job_, &CarveTileJob, &gCarveJobData, gCarveJobData.count, nullptr, 1);
}

void ObstacleCarver::ApplyResults(NavigationManager& manager) {
  WaitForRunningJob();
  for (size_t i = 0; i < requests_.size && i < results_.size; ++i) {
    const TileCarveRequest& request = requests_.data[i];
    TileCarveResult& result = results_.data[i];
    if (result.status == kTileKeepBaked) {
      manager.RestoreBakedTile(request.surface, request.tileX, request.tileY);
    } else {
      // Removal comes before adding, so the carved tile takes an empty place. With any status
      // other than kTileCarved, or with no blob, the place stays empty.
      manager.RemoveTileAt(request.surface, request.tileX, request.tileY);
      if (result.status == kTileCarved && result.blob != nullptr && result.size > 0) {
        manager.AddCarvedTile(result.blob, result.size, request.surface);
        // The blob has been handed to the manager; clearing the pointer keeps ClearRequests from
        // freeing it.
        result.blob = nullptr;
      }
    }
  }
  ClearRequests();
}

void ObstacleCarver::DiscardResults() {
  WaitForRunningJob();
  ClearRequests();
}

// Frees the blobs not handed over and every request's shape list. Callers make sure that no job is
// running. requests_ keeps its storage for the next round, and its size of 0 is what lets
// GatherRequests start again.
void ObstacleCarver::ClearRequests() {
  for (TileCarveResult& result : results_) {
    if (result.blob != nullptr) NavigationFree(result.blob);
  }
  for (TileCarveRequest& request : requests_) request.shapes.FreeStorage();
  requests_.size = 0;
  results_.FreeStorage();
  results_.size = 0;
}
