/*
 * Builds, shares and tears down the navigation mesh, and keeps the registries of agents, obstacles
 * and links. A scene load enters at AddSceneData, which loads an asset when no scene holds it yet;
 * LoadAsset sets up mesh, query, height registry and crowd from the first asset, and
 * AddAssetSurface adds its tiles, heights and point links under a new id. Unloading runs back
 * through UnloadAsset and RemoveSurface, and the last surface takes the mesh with it in
 * ReleaseMesh. A carving job may be reading the surface list, so adding or removing a surface
 * first applies the carver's results, and releasing the mesh discards them.
 */
#include "navigation/navigation_manager.h"

#include <cmath>
#include <cstring>
#include <new>

#include "app/frame/frame_hooks.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "navigation/core/navigation_constants.h"
#include "navigation/core/navigation_memory.h"
#include "navigation/core/navigation_mesh.h"
#include "navigation/core/navigation_query.h"
#include "navigation/crowd/crowd_simulation.h"
#include "navigation/crowd/height_mesh_registry.h"
#include "navigation/navigation_agent.h"
#include "navigation/navigation_link_component.h"
#include "navigation/navigation_obstacle.h"
#include "navigation/carving/obstacle_carver.h"

const char* const kNavigationSetupFailedFormat = "Navigation mesh set-up failed at the %s";
const char* const kNavigationSetupFailed = "Navigation mesh set-up failed";
const char* const kNavigationStepMeshCreation = "mesh creation";
const char* const kNavigationStepMeshInit = "mesh initialisation";
const char* const kNavigationStepQueryCreation = "query creation";
const char* const kNavigationStepHeightRegistry = "height registry creation";
const char* const kNavigationStepCrowd = "crowd set-up";
const char* const kNavigationSharedEntityWarning =
    "An entity holds both a navigation agent and a navigation obstacle; they will push each other";
const char* const kNavigationSettingsMismatchError =
    "Navigation mesh asset '%s' was built with settings that differ from the loaded navigation data; it is not loaded";
// The three tile formats take the tile index as a size_t and then the asset name; the last also
// takes the status. The ReportFormatted calls in AddAssetSurface must pass their arguments in this
// order.
const char* const kNavigationTileFormatError = "Navigation tile %zu of '%s' is not navigation data of this version";
const char* const kNavigationTileMemoryError = "Out of memory adding navigation tile %zu of '%s'";
const char* const kNavigationTileRefusedError = "Navigation tile %zu of '%s' was refused (status 0x%08X)";
const char* const kNavigationHeightDataError = "The height meshes of navigation mesh asset '%s' were refused";

namespace {

// Set by CreateNavigationManager and cleared by DestroyNavigationManager before the destructor
// runs, so GetNavigationManager gives null during teardown.
NavigationManager* gNavigationManager = nullptr;

// The memory hooks over the engine heaps: tag 73, and the calling thread's temporary heap.
void* NavigationHeapAllocate(size_t size) {
  // Blocks are 16-byte aligned and carry a tag that the matching free must repeat, so a block from
  // this hook must not go back through the temporary pair.
  return AllocateTagged(size, 16, kMemoryTagNavigation, kAllocateNoFailureReport, __FILE__, __LINE__);
}
void NavigationHeapFree(void* block) { FreeTagged(block, kMemoryTagNavigation); }
void* NavigationHeapAllocateTemporary(size_t size) {
  return AllocateTagged(size, 16, kMemoryTagThreadTemp, kAllocateNoFailureReport, __FILE__, __LINE__);
}
void NavigationHeapFreeTemporary(void* block) { FreeTagged(block, kMemoryTagThreadTemp); }
void* NavigationHeapReallocate(void* block, size_t size) {
  return ReallocateTagged(block, size, 16, kMemoryTagNavigation, kAllocateNoFailureReport, __FILE__, __LINE__);
}

// The manager's own objects come through the navigation allocate hook (tag 73 with the engine's
// hooks), so one failing hook reaches every step of the set-up.
template <class T>
T* NewNavigationObject() {
  // The constructor is skipped when the hook returns null, and the caller gets that null. Objects
  // made here go back through DeleteNavigationObject, not delete, because their memory belongs to
  // the hooks.
  void* block = NavigationAllocate(sizeof(T));
  return block != nullptr ? new (block) T() : nullptr;
}
template <class T>
void DeleteNavigationObject(T* object) {
  // Null is accepted so that ReleaseMesh can run on a set-up that stopped halfway, for example
  // with a mesh but no height registry yet.
  if (object == nullptr) return;
  object->~T();
  NavigationFree(object);
}

// Register and unregister of the three registries: the element's stored index is reached through
// indexOf.
template <class T, class IndexOf>
void AppendToRegistry(DynamicArray<T>& registry, const T& element, int32_t* index, IndexOf indexOf) {
  // When the array cannot grow, the caller's index becomes -1, which a later unregister treats as
  // naming no entry.
  if (registry.PushBack(element) == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not grow a navigation registry");
    if (index != nullptr) *index = -1;
    return;
  }
  const int32_t position = static_cast<int32_t>(registry.size - 1);
  if (index != nullptr) *index = position;
  // The position is written to the caller's index and to the element's own field, which may be the
  // same variable. With three elements after the push, both hold 2. A null element has no field
  // and is skipped.
  if (int32_t* stored = indexOf(registry.data[position])) *stored = position;
}

// Removes in constant time by moving the last element into the gap, so registry order is not kept.
// Removing position 1 of five moves element 4 to position 1, rewrites its stored index to 1 and
// leaves four.
template <class T, class IndexOf>
bool RemoveFromRegistry(DynamicArray<T>& registry, int32_t* index, IndexOf indexOf, T* removed) {
  if (index == nullptr) return false;
  // Read before the reset below, since index may point at the stored field of the very element
  // that is leaving.
  const int32_t position = *index;
  *index = -1;
  if (position < 0 || static_cast<size_t>(position) >= registry.size) return false;
  *removed = registry.data[position];
  const size_t last = registry.size - 1;
  // When the last element itself leaves, nothing moves. Running the block anyway would write the
  // old position back into its stored index, just after that was set to -1.
  if (static_cast<size_t>(position) != last) {
    registry.data[position] = registry.data[last];
    if (int32_t* stored = indexOf(registry.data[position])) *stored = position;
  }
  registry.size = last;
  return true;
}

// These accessors give the two templates the address of a component's own index field, or null for
// a null entry so that the write is skipped.
int32_t* AgentIndexOf(NavigationAgent* agent) { return agent != nullptr ? &agent->registryIndex : nullptr; }
int32_t* LinkIndexOf(NavigationLinkComponent* link) { return link != nullptr ? &link->registryIndex : nullptr; }
int32_t* ObstacleIndexOf(const ObstacleEntry& entry) {
  return entry.obstacle != nullptr ? &entry.obstacle->registryIndex : nullptr;
}

// Gives the %s of the report formats a string even for a null asset.
const char* NameOf(const NavigationMeshAsset* asset) { return asset != nullptr ? asset->GetName() : ""; }

// Frees the surface's own bookkeeping and nothing in the mesh. Callers first remove the recorded
// tiles and links, or delete the whole mesh, because the positions and references are lost here.
void FreeSurface(NavigationSurface& surface) {
  surface.tilePositions.FreeStorage();
  surface.pointLinks.FreeStorage();
}

}  // namespace

bool BuildSettingsMatch(const NavigationBuildSettings& a, const NavigationBuildSettings& b) {
  for (int i = 0; i < 4; ++i) {
    // Written as a negated <= so that a NaN in either setting counts as a mismatch. Settings of
    // 0.5 and 0.50005 match; 0.5 and 0.501 do not.
    if (!(std::fabs(a.settings[i] - b.settings[i]) <= kBuildSettingsTolerance)) return false;
  }
  return true;
}

// --- Life --------------------------------------------------------------------------------------------

NavigationManager::NavigationManager() {
  agents_.tag = kMemoryTagNavigationArrays;
  obstacles_.tag = kMemoryTagNavigationArrays;
  links_.tag = kMemoryTagNavigationArrays;
  surfaces_.tag = kMemoryTagNavigationArrays;
  // Installed before the manager makes anything through NavigationAllocate, so that its objects
  // are allocated and freed by the same set of hooks.
  SetNavigationMemoryHooks(&NavigationHeapAllocate, &NavigationHeapFree, &NavigationHeapAllocateTemporary,
                           &NavigationHeapFreeTemporary, &NavigationHeapReallocate);
  // The pair list is taken straight from the tagged heap, not through the hooks, which lets the
  // destructor free it after the hooks are cleared. If this fails, scenePairs_ stays null and the
  // methods that use it test for that.
  void* block = AllocateTagged(sizeof(DynamicArray<SceneAssetPair>), 16, kMemoryTagNavigation, kAllocateNoFailureReport,
                               __FILE__, __LINE__);
  if (block != nullptr) {
    scenePairs_ = new (block) DynamicArray<SceneAssetPair>();
    scenePairs_->tag = kMemoryTagNavigationArrays;
  }
}

NavigationManager::~NavigationManager() {
  // Must come first: it still calls the carver, the crowd and the registered components.
  ReleaseMesh();
  DeleteNavigationObject(crowd_);
  crowd_ = nullptr;
  // ReleaseMesh has waited for the carving job; the carver's destruction waits again, harmlessly.
  DeleteNavigationObject(carver_);
  carver_ = nullptr;
  // The hooks go only once mesh, query, heights, crowd and carver have been destroyed, because
  // DeleteNavigationObject returns memory through NavigationFree.
  SetNavigationMemoryHooks(nullptr, nullptr, nullptr, nullptr, nullptr);
  if (scenePairs_ != nullptr) {
    scenePairs_->FreeStorage();
    FreeTagged(scenePairs_, kMemoryTagNavigation);
    scenePairs_ = nullptr;
  }
  FreeSurfaces();
  surfaces_.FreeStorage();
  agents_.FreeStorage();
  obstacles_.FreeStorage();
  links_.FreeStorage();
}

NavigationManager* GetNavigationManager() { return gNavigationManager; }

// A second call keeps the existing manager and merely sets the frame hooks again.
void CreateNavigationManager() {
  if (gNavigationManager == nullptr) {
    void* block = AllocateTagged(sizeof(NavigationManager), 16, kMemoryTagNavigation, kAllocateNoFailureReport, __FILE__,
                                 __LINE__);
    if (block == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "No memory for the navigation manager");
    } else {
      gNavigationManager = new (block) NavigationManager();
    }
  }
  // Installed even when the allocation failed, which is harmless because the hooks do nothing
  // without a manager.
  SetFrameHook(kNavigationObstaclesFrameHookSlot, &UpdateNavigationObstaclesHook);
  SetFrameHook(kNavigationAgentsFrameHookSlot, &UpdateNavigationAgentsHook);
}

void DestroyNavigationManager() {
  NavigationManager* manager = gNavigationManager;
  // Cleared before destruction, so that code reached from the destructor finds no manager instead
  // of a half-destroyed one.
  gNavigationManager = nullptr;
  if (manager != nullptr) {
    // The manager was placed into a tagged block, so it is destroyed by hand and the block
    // returned under the same tag.
    manager->~NavigationManager();
    FreeTagged(manager, kMemoryTagNavigation);
  }
  // A slot is emptied only while it still holds this module's function; a hook that something else
  // put there since is left alone.
  if (GetFrameHook(kNavigationObstaclesFrameHookSlot) == &UpdateNavigationObstaclesHook) {
    SetFrameHook(kNavigationObstaclesFrameHookSlot, nullptr);
  }
  if (GetFrameHook(kNavigationAgentsFrameHookSlot) == &UpdateNavigationAgentsHook) {
    SetFrameHook(kNavigationAgentsFrameHookSlot, nullptr);
  }
}

// The per-frame work (carving results, link components, the crowd step and the agents' write-back;
// then obstacles and the carving gather) stands on the agent and obstacle components. Without a
// manager, or without a mesh, there is nothing to do.
// --- Registries --------------------------------------------------------------------------------------

void NavigationManager::RegisterAgent(NavigationAgent* agent, int32_t* index) {
  AppendToRegistry(agents_, agent, index, &AgentIndexOf);
  // Sharing an entity is only warned about, and the agent stays registered. RegisterObstacle makes
  // the mirrored check, so the warning does not depend on which component comes first.
  if (agent != nullptr && agent->SharesEntityWithRegisteredObstacle()) {
    ReportMessage(kNavigationSharedEntityWarning, 0, __FILE__, __LINE__, kReportWarning, agent->GetEntityId(), 0, 0);
  }
}

// Only the list entry goes. A crowd agent is not released here, unlike the handles in
// UnregisterObstacle.
void NavigationManager::UnregisterAgent(int32_t* index) {
  NavigationAgent* removed = nullptr;
  RemoveFromRegistry(agents_, index, &AgentIndexOf, &removed);
}

void NavigationManager::RegisterObstacle(NavigationObstacle* obstacle, int32_t* index) {
  // Both handles start at -1, so unregistering an obstacle that never reached the carver or the
  // crowd calls neither.
  AppendToRegistry(obstacles_, ObstacleEntry{obstacle, -1, -1}, index, &ObstacleIndexOf);
  if (obstacle != nullptr && obstacle->SharesEntityWithRegisteredAgent()) {
    ReportMessage(kNavigationSharedEntityWarning, 0, __FILE__, __LINE__, kReportWarning, obstacle->GetEntityId(), 0,
                  0);
  }
}

void NavigationManager::UnregisterObstacle(int32_t* index) {
  // The range is checked here although RemoveFromRegistry checks it too, because the entry's
  // handles are read before that call.
  if (index == nullptr || *index < 0 || static_cast<size_t>(*index) >= obstacles_.size) {
    if (index != nullptr) *index = -1;
    return;
  }
  // Both handles must be released while the entry is still in its slot: after RemoveFromRegistry
  // the slot may hold a different obstacle, and this reference would name that one.
  ObstacleEntry& entry = obstacles_.data[*index];
  if (entry.carvingHandle != -1 && carver_ != nullptr) carver_->RemoveObstacle(&entry.carvingHandle);
  entry.carvingHandle = -1;
  if (entry.crowdHandle != -1 && crowd_ != nullptr) crowd_->RemoveObstacle(&entry.crowdHandle);
  entry.crowdHandle = -1;
  ObstacleEntry removed{};
  RemoveFromRegistry(obstacles_, index, &ObstacleIndexOf, &removed);
}

void NavigationManager::RegisterLink(NavigationLinkComponent* link, int32_t* index) {
  AppendToRegistry(links_, link, index, &LinkIndexOf);
}

void NavigationManager::UnregisterLink(int32_t* index) {
  NavigationLinkComponent* removed = nullptr;
  RemoveFromRegistry(links_, index, &LinkIndexOf, &removed);
}

// --- Settings ----------------------------------------------------------------------------------------

void NavigationManager::SetAvoidanceHorizon(float seconds) {
  // A value at or below the bound, or a NaN, becomes 0: 0.5 stays 0.5, while 0.0005 and -1 are
  // stored as 0.
  avoidanceHorizon_ = seconds > kAvoidanceHorizonLowerBound ? seconds : 0.0f;
  if (crowd_ != nullptr) crowd_->SetHorizon(avoidanceHorizon_);
}

void NavigationManager::SetPathSearchBudget(int32_t iterations) {
  // Negative budgets are stored as 0, so the crowd is never handed one.
  pathSearchBudget_ = iterations > 0 ? iterations : 0;
  if (crowd_ != nullptr) crowd_->SetIterationBudget(pathSearchBudget_);
}

void NavigationManager::SetAreaCost(int32_t area, float cost) {
  // Nothing is stored here, so a call made before the crowd exists has no effect, unlike the two
  // setters above.
  if (crowd_ != nullptr) crowd_->SetAreaCost(area, cost);
}

// --- Mesh life ---------------------------------------------------------------------------------------

void NavigationManager::InitializeMesh(const NavigationMeshAsset& asset) {
  // Starts from an empty state, which also puts horizon and budget back to their defaults. The
  // method returns nothing: callers test mesh_, which is null after a failure or for an asset
  // without tiles.
  ReleaseMesh();
  if (asset.tiles.size == 0) return;
  // Kept for as long as this mesh is used: LoadAsset compares later assets with it.
  buildSettings_ = asset.buildSettings;
  const float* s = buildSettings_.settings;
  // x and z take settings[2] and y takes settings[1]: with settings[1] = 2 and settings[2] = 0.5
  // the extents are {0.5, 2, 0.5}.
  queryExtents_ = {s[2], s[1], s[2]};
  mesh_ = NavigationMesh::Create();
  if (mesh_ == nullptr) return ReportInitFailure(kNavigationStepMeshCreation);
  const NavigationMeshSettings meshSettings{s[0], s[1], s[2], s[3], s[4]};
  if (NavigationFailed(mesh_->Init(meshSettings))) return ReportInitFailure(kNavigationStepMeshInit);
  query_ = NavigationQuery::Create(mesh_, kNavigationManagerQueryNodes);
  if (query_ == nullptr) return ReportInitFailure(kNavigationStepQueryCreation);
  heights_ = NewNavigationObject<HeightMeshRegistry>();
  if (heights_ == nullptr) return ReportInitFailure(kNavigationStepHeightRegistry);
  heights_->SetParameters(s[3] * kHeightRegistryScale, s[4]);
  // Comes after the mesh and the height registry because EnsureCrowd attaches the crowd to both.
  if (!EnsureCrowd(s[2] * kCrowdExtentScale)) return ReportInitFailure(kNavigationStepCrowd);
  EnsureCarving();
}

void NavigationManager::EnsureCarving() {
  // Without a carver carving is off; nothing else depends on it.
  if (carver_ == nullptr) carver_ = NewNavigationObject<ObstacleCarver>();
}

// Reports the failing step and then releases whatever the earlier steps made, so a failed set-up
// leaves mesh_, query_ and heights_ null together.
void NavigationManager::ReportInitFailure(const char* step) {
  if (step != nullptr) {
    ReportFormatted(kReportError, __FILE__, __LINE__, 0, kNavigationSetupFailedFormat, step);
  } else {
    ReportMessage(kNavigationSetupFailed, 0, __FILE__, __LINE__, kReportError, 0, 0, 0);
  }
  ReleaseMesh();
}

bool NavigationManager::EnsureCrowd(float extentScale) {
  // The crowd outlives the mesh, so this block is skipped for later meshes and just the settings
  // and the attachment below are renewed.
  if (crowd_ == nullptr) {
    crowd_ = NewNavigationObject<CrowdSimulation>();
    if (crowd_ == nullptr) return false;
    if (!crowd_->Initialise(kNavigationCrowdInitialCapacity)) return false;
    // Presets 1 to 4: preset 0 with coarser or finer sample patterns (divisions, rings, depth).
    const AvoidancePreset base = crowd_->GetAvoidancePreset(0);
    constexpr uint8_t kPatterns[4][3] = {{5, 2, 1}, {5, 2, 2}, {7, 2, 3}, {7, 3, 3}};
    // Row i fills preset i + 1, and the fields not listed keep the values of preset 0. Row 2, for
    // instance, gives preset 3 with 7 divisions, 2 rings and depth 3.
    for (int32_t i = 0; i < 4; ++i) {
      AvoidancePreset preset = base;
      preset.Divisions = kPatterns[i][0];
      preset.Rings = kPatterns[i][1];
      preset.Depth = kPatterns[i][2];
      crowd_->SetAvoidancePreset(i + 1, preset);
    }
  }
  // Repeated on each call because the setters forward to the crowd only if it exists, so a new one
  // has not received the stored values.
  crowd_->SetHorizon(avoidanceHorizon_);
  crowd_->SetIterationBudget(pathSearchBudget_);
  return crowd_->AttachMesh(mesh_, heights_, extentScale, kNavigationManagerQueryNodes);
}

// Has agents and links give up what they hold in the crowd and the mesh. ReleaseMesh calls it
// while both still exist.
void NavigationManager::NotifyMeshReleased() {
  for (NavigationAgent* agent : agents_) {
    if (agent != nullptr) agent->ReleaseCrowdAgent();
  }
  for (NavigationLinkComponent* link : links_) {
    if (link != nullptr) link->ReleasePointLink();
  }
}

void NavigationManager::ReleaseMesh() {
  // A scheduled carving job reads the surface map and the baked tiles that go here, and its results
  // name tiles of the mesh that goes: wait for it and drop what it made.
  if (carver_ != nullptr) carver_->DiscardResults();
  // Must precede the deletions below, or components would still refer to a mesh that is gone.
  NotifyMeshReleased();
  if (mesh_ != nullptr) NavigationMesh::Delete(mesh_);
  mesh_ = nullptr;
  if (query_ != nullptr) NavigationQuery::Delete(query_);
  query_ = nullptr;
  DeleteNavigationObject(heights_);
  heights_ = nullptr;
  // Numbering restarts, so the next mesh hands out id 1 again. A SurfaceId is meaningful only
  // during the life of the mesh it was made for.
  nextSurfaceId_ = 0;
  // Only the records are freed here; the tiles and links they name went with the mesh.
  FreeSurfaces();
  // The defaults are also pushed to the crowd, which survives the release and would otherwise keep
  // the old values.
  pathSearchBudget_ = kDefaultPathSearchBudget;
  avoidanceHorizon_ = kDefaultAvoidanceHorizon;
  if (crowd_ != nullptr) {
    crowd_->SetHorizon(avoidanceHorizon_);
    crowd_->SetIterationBudget(pathSearchBudget_);
  }
}

void NavigationManager::FreeSurfaces() {
  for (NavigationSurface& surface : surfaces_) FreeSurface(surface);
  // The element storage is kept for the next load; the destructor frees it.
  surfaces_.size = 0;
}

// --- Scenes and surfaces -----------------------------------------------------------------------------

bool NavigationManager::SceneHoldsAnyPair(const NavigationMeshAsset* asset) const {
  // Despite the name no particular scene is asked about: the answer is true when at least one
  // recorded pair, of whichever scene, names the asset.
  if (scenePairs_ == nullptr) return false;
  for (const SceneAssetPair& pair : *scenePairs_) {
    if (pair.asset == asset) return true;
  }
  return false;
}

void NavigationManager::RemoveScenePairs(int32_t scene) {
  if (scenePairs_ == nullptr) return;
  size_t i = 0;
  // The last pair fills the gap and i stays put, so the moved pair is tested too. Removing scene 1
  // from scenes 1, 2, 1 first gives 1, 2, then 2.
  while (i < scenePairs_->size) {
    if (scenePairs_->data[i].scene == scene) {
      scenePairs_->data[i] = scenePairs_->data[scenePairs_->size - 1];
      --scenePairs_->size;
    } else {
      ++i;
    }
  }
}

void NavigationManager::AddSceneData(int32_t scene, NavigationMeshAsset* asset) {
  if (asset == nullptr) return;
  // Tested before the new pair is recorded; afterwards the answer would be true for every asset
  // and nothing would load.
  if (!SceneHoldsAnyPair(asset)) LoadAsset(asset);
  // The pair is recorded even when the load failed, so the asset is not tried again while a scene
  // still holds it.
  if (scenePairs_ == nullptr || scenePairs_->PushBack(SceneAssetPair{scene, asset}) == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not record the navigation data of scene %d", scene);
  }
}

void NavigationManager::RemoveSceneData(int32_t scene) {
  if (scenePairs_ == nullptr) return;
  // The assets are copied out first because the pairs must be gone before anyone can tell which
  // assets are still held, and removal reorders the list.
  DynamicArray<NavigationMeshAsset*> assets;
  assets.tag = kMemoryTagThreadTemp;
  for (const SceneAssetPair& pair : *scenePairs_) {
    if (pair.scene == scene && assets.PushBack(pair.asset) == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "Could not collect the navigation data of scene %d", scene);
      break;
    }
  }
  RemoveScenePairs(scene);
  for (NavigationMeshAsset* asset : assets) {
    // An asset that another scene still names stays loaded. One collected twice does no harm: the
    // second UnloadAsset finds no surface left.
    if (!SceneHoldsAnyPair(asset)) UnloadAsset(asset);
  }
  assets.FreeStorage();
}

SurfaceId NavigationManager::LoadAsset(NavigationMeshAsset* asset) {
  if (asset == nullptr) return 0;
  // A running carving job reads the surface map that the new surface changes: put its tiles in first.
  if (carver_ != nullptr) carver_->ApplyResults(*this);
  // The first asset fixes the build settings of the mesh, and later ones must match them to join
  // it.
  if (mesh_ == nullptr) {
    InitializeMesh(*asset);
    if (mesh_ == nullptr) return 0;
  } else if (!BuildSettingsMatch(buildSettings_, asset->buildSettings)) {
    ReportFormatted(kReportError, __FILE__, __LINE__, GetGlobalObjectIdOf(asset), kNavigationSettingsMismatchError, NameOf(asset));
    return 0;
  }
  const SurfaceId id = AddAssetSurface(asset);
  if (id != 0) {
    // Agents may have registered while there was no mesh, so each registered agent gets the chance
    // to join the crowd now.
    for (size_t i = 0; i < agents_.size; ++i) {
      if (agents_.data[i] != nullptr) agents_.data[i]->JoinCrowdIfAbsent();
    }
  } else if (surfaces_.size == 0) {
    // The first asset set up the mesh but added nothing. Keeping the mesh would hold the next
    // asset to the build settings of one that was refused.
    ReleaseMesh();
  }
  return id;
}

// Tiles are all or nothing: one failure removes those already added and returns 0. Refused height
// data or point links do not undo the surface.
SurfaceId NavigationManager::AddAssetSurface(NavigationMeshAsset* asset) {
  if (mesh_ == nullptr || asset == nullptr) return 0;
  // A carving job reads the surface map: its results are put in before the map changes.
  if (carver_ != nullptr) carver_->ApplyResults(*this);
  // Id 0 means no surface, so numbering begins at 1. A failed load still uses up its id, which may
  // leave gaps but keeps the ids ascending.
  if (nextSurfaceId_ == 0) nextSurfaceId_ = 1;
  const SurfaceId id = nextSurfaceId_++;
  NavigationSurface surface{id, asset, {}, {}};
  surface.tilePositions.tag = kMemoryTagNavigationArrays;
  surface.pointLinks.tag = kMemoryTagNavigationArrays;
  const GlobalObjectId context = GetGlobalObjectIdOf(asset);
  bool failed = false;
  for (size_t j = 0; j < asset->tiles.size && !failed; ++j) {
    DynamicArray<uint8_t, 16>& blob = asset->tiles.data[j].data;
    // An empty blob is skipped, not treated as a failure, so a surface can record fewer tiles than
    // its asset lists.
    if (blob.size == 0) continue;
    NavigationPolygonRef tileRef = 0;
    // Flags of 0 leave the blob with the asset, and the mesh works on it in place. The asset's
    // tile data must therefore stay put while the surface is loaded.
    const NavigationStatus status = mesh_->AddTile(blob.data, static_cast<int32_t>(blob.size), 0, id, &tileRef);
    if (NavigationFailed(status)) {
      // The status is a set of bits: format problems are tested first, then memory, and whatever
      // remains is reported with the raw value.
      if ((status & (kNavigationWrongMagic | kNavigationWrongVersion)) != 0) {
        ReportFormatted(kReportError, __FILE__, __LINE__, context, kNavigationTileFormatError, j, NameOf(asset));
      } else if ((status & kNavigationOutOfMemory) != 0) {
        ReportFormatted(kReportError, __FILE__, __LINE__, context, kNavigationTileMemoryError, j, NameOf(asset));
      } else {
        ReportFormatted(kReportError, __FILE__, __LINE__, context, kNavigationTileRefusedError, j, NameOf(asset),
                        static_cast<unsigned>(status));
      }
      failed = true;
      break;
    }
    const NavigationTile* tile = mesh_->TileFromRef(tileRef);
    const NavigationTilePosition position =
        tile != nullptr ? NavigationTilePosition{tile->Header->TileX, tile->Header->TileY} : NavigationTilePosition{0, 0};
    if (tile == nullptr || surface.tilePositions.PushBack(position) == nullptr) {
      // A tile no surface records could never be removed: take it out again.
      mesh_->RemoveTile(tileRef, nullptr, nullptr);
      ReportFormatted(kReportError, __FILE__, __LINE__, context, kNavigationTileMemoryError, j, NameOf(asset));
      failed = true;
    }
  }
  // Room is made before heights and links are added, so the later PushBack needs no growth and
  // nothing after this point has to be rolled back.
  if (!failed && surfaces_.Capacity() < surfaces_.size + 1 && !surfaces_.ReserveElements(surfaces_.size + 1)) {
    ENGINE_REPORT(kReportMemoryError, "Could not record navigation surface %d", id);
    failed = true;
  }
  if (failed) {
    // The tiles already added belong to no surface: remove them before giving up.
    for (const NavigationTilePosition& p : surface.tilePositions) RemoveTileAt(id, p.x, p.y);
    FreeSurface(surface);
    return 0;
  }
  // A refusal is reported, but the surface stays usable without these height meshes.
  if (!heights_->AddMeshData(id, &asset->heightMeshes, &asset->terrainReferences)) {
    ReportFormatted(kReportError, __FILE__, __LINE__, context, kNavigationHeightDataError, NameOf(asset));
  }
  for (const NavigationAssetPointLink& link : asset->pointLinks) {
    // Areas index 32 costs; the mesh refuses others, and the flag bit would not exist.
    if (link.area >= 32) continue;
    NavigationPointLinkParams params{};
    std::memcpy(params.StartPosition, &link.start, sizeof params.StartPosition);
    std::memcpy(params.EndPosition, &link.end, sizeof params.EndPosition);
    params.Width = link.width;
    params.Cost = UseAreaCost;
    params.Bidirectional = link.bidirectional;
    // One flag bit per area: area 3 gives 1 << 3 = 8.
    params.Flags = 1u << link.area;
    params.Area = link.area;
    params.Tag = link.tag;
    params.UserId = 0;
    const NavigationPolygonRef ref = mesh_->AddPointLink(params);
    // A refused link (reference 0) is passed over. A link that cannot be recorded is taken out
    // again, since RemoveSurface would not know of it.
    if (ref != 0 && surface.pointLinks.PushBack(ref) == nullptr) mesh_->RemovePointLink(ref);
  }
  surfaces_.PushBack(surface);  // room was made above
  // Every tile of the new surface that a current obstacle overlaps is carved at the next gather.
  if (carver_ != nullptr) carver_->MarkSurfaceForCarving(id);
  LogFormatted("navigation: surface %d of '%s' with %zu tiles and %zu point links\n", id, NameOf(asset),
               surface.tilePositions.size, surface.pointLinks.size);
  return id;
}

// Binary search for the first id not below the wanted one, relying on ascending order. Among ids
// 1, 3, 4, looking for 3 ends at index 1; looking for 2 also stops there, finds 3 and returns the
// size, 3.
size_t NavigationManager::SurfaceIndex(SurfaceId id) const {
  size_t low = 0;
  size_t high = surfaces_.size;
  while (low < high) {
    const size_t mid = (low + high) / 2;
    if (surfaces_.data[mid].id < id) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low < surfaces_.size && surfaces_.data[low].id == id ? low : surfaces_.size;
}

// The pointer leads into the surface array, so it must not be kept across a call that adds or
// removes a surface.
const NavigationSurface* NavigationManager::FindSurface(SurfaceId id) const {
  const size_t index = SurfaceIndex(id);
  return index < surfaces_.size ? &surfaces_.data[index] : nullptr;
}

GlobalObjectId NavigationManager::GetSurfaceAssetId(size_t n) const {
  return n < surfaces_.size ? GetGlobalObjectIdOf(surfaces_.data[n].asset) : 0;
}

void NavigationManager::RemoveSurface(SurfaceId id) {
  const size_t index = SurfaceIndex(id);
  if (index == surfaces_.size) return;
  // The carving job reads the surface about to go, and its results name its tiles.
  if (carver_ != nullptr) carver_->ApplyResults(*this);
  NavigationSurface& surface = surfaces_.data[index];
  if (heights_ != nullptr) heights_->RemoveMeshData(id);
  if (mesh_ != nullptr) {
    // Tiles are looked up by position, so whatever tile this surface has there now is removed,
    // baked or carved.
    for (const NavigationTilePosition& p : surface.tilePositions) RemoveTileAt(id, p.x, p.y);
    for (NavigationPolygonRef ref : surface.pointLinks) mesh_->RemovePointLink(ref);
  }
  FreeSurface(surface);
  // The later entries shift down instead of the last one filling the gap, because SurfaceIndex
  // needs ascending ids. Removing index 1 of four moves two entries.
  std::memmove(static_cast<void*>(surfaces_.data + index), static_cast<const void*>(surfaces_.data + index + 1),
               (surfaces_.size - index - 1) * sizeof(NavigationSurface));
  --surfaces_.size;
  // Without surfaces the mesh goes as well, and the next asset may bring different build settings.
  if (surfaces_.size == 0) ReleaseMesh();
}

void NavigationManager::UnloadAsset(NavigationMeshAsset* asset) {
  // Ascending ids: removing from the front keeps the order of the rest; the mesh may go with the last.
  size_t i = 0;
  while (i < surfaces_.size) {
    if (surfaces_.data[i].asset == asset) {
      RemoveSurface(surfaces_.data[i].id);
    } else {
      ++i;
    }
  }
  if (scenePairs_ == nullptr) return;
  // Every scene that held the asset lets go of all its pairs.
  bool removed = true;
  // The scan starts over after each removal because RemoveScenePairs reorders and shrinks the list
  // being walked.
  while (removed) {
    removed = false;
    for (const SceneAssetPair& pair : *scenePairs_) {
      if (pair.asset == asset) {
        RemoveScenePairs(pair.scene);
        removed = true;
        break;
      }
    }
  }
}

// --- Tile operations of carving ----------------------------------------------------------------------

void NavigationManager::RemoveTileAt(SurfaceId id, int32_t x, int32_t y) {
  if (mesh_ == nullptr) return;
  // Found by surface and position, not by a stored reference, so it still works after carving has
  // replaced the tile. A position without a tile changes nothing.
  const NavigationPolygonRef ref = mesh_->FindTileRef(id, x, y);
  if (ref != 0) mesh_->RemoveTile(ref, nullptr, nullptr);
}

void NavigationManager::AddCarvedTile(uint8_t* blob, int32_t byteCount, SurfaceId id) {
  if (mesh_ == nullptr || NavigationFailed(mesh_->AddTile(blob, byteCount, kNavigationTileOwnsData, id, nullptr))) {
    // The blob is taken over in every case, so the caller must not touch it after a refusal. It
    // has to come from the navigation allocator, which frees it here.
    NavigationFree(blob);
  }
}

// Searches the asset's own blobs, not the mesh, so the baked tile is found even while a carved one
// stands in its place.
const NavigationTileData* NavigationManager::FindBakedTile(SurfaceId id, int32_t x, int32_t y) const {
  const NavigationSurface* surface = FindSurface(id);
  if (surface == nullptr || surface->asset == nullptr) return nullptr;
  for (const NavigationTileData& tile : surface->asset->tiles) {
    // A blob too short for a header, empty ones included, is skipped before the header is copied
    // out.
    if (tile.data.size < sizeof(NavigationTileHeader)) continue;
    NavigationTileHeader header;
    std::memcpy(&header, tile.data.data, sizeof header);
    if (header.TileX == x && header.TileY == y) return &tile;
  }
  return nullptr;
}

void NavigationManager::RestoreBakedTile(SurfaceId id, int32_t x, int32_t y) {
  const NavigationTileData* baked = FindBakedTile(id, x, y);
  if (baked == nullptr || mesh_ == nullptr) return;
  const NavigationPolygonRef ref = mesh_->FindTileRef(id, x, y);
  if (ref != 0) {
    const NavigationTile* tile = mesh_->TileFromRef(ref);
    // Baked tiles are added in place, so an equal data pointer means the baked tile is already
    // there. A carved tile has a blob of its own.
    if (tile != nullptr && tile->Data == baked->data.data) return;
    mesh_->RemoveTile(ref, nullptr, nullptr);
  }
  // Added with flags 0, as in AddAssetSurface, so removing the tile later does not free the
  // asset's blob.
  mesh_->AddTile(baked->data.data, static_cast<int32_t>(baked->data.size), 0, id, nullptr);
}

bool NavigationManager::CollectBakedTileBounds(DynamicArray<BakedTileBounds>& out) const {
  // Results are appended to what the caller already holds. With 2 entries in out and surfaces of 3
  // and 4 tiles, room for 9 is reserved; blobs skipped below leave some unused.
  size_t total = out.size;
  for (const NavigationSurface& surface : surfaces_) total += surface.asset != nullptr ? surface.asset->tiles.size : 0;
  if (!out.ReserveElements(total)) {
    ENGINE_REPORT(kReportMemoryError, "Could not collect the bounds of %zu navigation tiles", total);
    return false;
  }
  for (const NavigationSurface& surface : surfaces_) {
    if (surface.asset == nullptr) continue;
    for (const NavigationTileData& tile : surface.asset->tiles) {
      if (tile.data.size < sizeof(NavigationTileHeader)) continue;
      NavigationTileHeader header;
      std::memcpy(&header, tile.data.data, sizeof header);
      BakedTileBounds bounds{};
      std::memcpy(bounds.boundsMin, header.BoundsMin, sizeof bounds.boundsMin);
      std::memcpy(bounds.boundsMax, header.BoundsMax, sizeof bounds.boundsMax);
      bounds.tileX = header.TileX;
      bounds.tileY = header.TileY;
      bounds.surface = surface.id;
      out.PushBack(bounds);
    }
  }
  return true;
}
