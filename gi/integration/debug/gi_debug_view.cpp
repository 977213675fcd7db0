/*
 * Keeps one selected object and draws its GI data after each camera render. Candidates are
 * collected afresh for each selection and freed again; what stays is an index, an object id and a
 * system key, which are set together. At each render the id is resolved again, so a target that
 * has gone simply draws nothing, and the texture is rebuilt when the key derived from system key
 * and view kind differs from the stored one. The holder at the end constructs and destroys the
 * single view in tagged memory; the accessors answer null or false before its creation and after
 * its destruction.
 */
#include "gi/integration/debug/gi_debug_view.h"

#include <cstring>
#include <new>

#include "foundation/system/platform_services.h"
#include "gi/integration/debug/gi_debug_drawing.h"
#include "gi/integration/gi_engine_manager.h"
#include "gi/integration/gi_integration_constants.h"
#include "gi/integration/gi_module.h"
#include "gi/integration/gi_scene_description.h"
#include "gi/integration/input/gi_input_rendering.h"
#include "objects/core/object_table.h"
#include "foundation/reporting/report.h"
#include "objects/interfaces/global_slots.h"
#include "objects/interfaces/module_interfaces.h"
#include "objects/interfaces/terrain_module_interface.h"
#include "objects/rendering/renderable.h"
#include "render/geometry/renderers/mesh_render_component.h"
#include "render/lighting/lighting_data/lighting_data_holder_object.h"
#include "render/textures/texture2d.h"

namespace {

// The view's memory label and alignment.
constexpr MemoryTag kGiDebugViewLabel = kGiObjectLabel;
constexpr size_t kGiDebugViewAlignment = 16;

GiDebugViewHolder gHolder{nullptr, kGiDebugViewLabel, kGiDebugViewAlignment, 0};

bool SameKey(const GiHashKey& a, const GiHashKey& b) { return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0; }

// A terrain over a grid of systems is listed once, at the grid's first record.
bool IsLaterTerrainGridRecord(const LightingDataTable& table, size_t index) {
  // The entry has to stay a reference into the table, because the last line compares addresses:
  // with a copy, the grid's first record would also count as a later one. For a terrain over 2 x 2
  // systems with one record each, the record of the first system is kept and the other three are
  // skipped.
  const LightingEntry& entry = table.entries[index];
  if (FindTerrainById(entry.objectId) == nullptr) return false;
  int32_t firstSystem = -1, columns = 0, rows = 0;
  if (!table.FindTiledObject(entry.objectId, &firstSystem, &columns, &rows)) return false;
  const LightingEntry* first = table.GetSystemFirstEntry(firstSystem);
  return first != nullptr && first != &entry;
}

}  // namespace

GiDebugView::GiDebugView() : interval(kGiDebugViewInterval) {}

// Destroys the texture as an engine object, so the object system must still be running when the
// view goes.
GiDebugView::~GiDebugView() { DropTexture(); }

void GiDebugView::DropTexture() {
  if (texture != nullptr) DestroyObjectNow(texture);
  texture = nullptr;
}

void GiDebugView::CollectCandidates(DynamicArray<GiDebugCandidate>& out) const {
  out.Clear();
  const LightingDataTable* table = sceneOverride;
  if (table == nullptr) {
    LightingDataHolder* holder = GetActiveLightingDataHolder();
    if (holder != nullptr) table = &holder->GetGiSceneData();
  }
  if (table == nullptr) return;
  for (size_t i = 0; i < table->entries.size; ++i) {
    if (IsLaterTerrainGridRecord(*table, i)) continue;
    const LightingEntry& entry = table->entries[i];
    GlobalObjectId id = entry.objectId;
    // A record whose object cannot be resolved stays in the list with a null object, so indices
    // follow the table's records. Selecting it sets the target id to 0, which draws nothing. A
    // record without a system gets the zero key.
    Object* object = id != 0 ? ResolveObjectReference(&id) : nullptr;
    const LightingSystem* system = GiRendererSystem(*table, entry);
    out.PushBack({object, system != nullptr ? GiSystemRuntimeKey(*system) : GiHashKey{}});
  }
}

// Moves the selection with wrap-around and sets index, target id and system key together. With 5
// candidates, selection 1 and offset -7, the remainder is -2, the sum -1, and the result 4. An
// empty list leaves the old selection as it was.
void GiDebugView::SelectRelativeAmong(const DynamicArray<GiDebugCandidate>& candidates, int32_t offset) {
  const auto n = static_cast<int32_t>(candidates.size);
  if (n == 0) return;
  int32_t s = offset % n + selection;
  if (s >= n) s -= n;
  if (s < 0) s += n;
  // The stored selection may come from a longer list, which one wrap does not cover: with 3
  // candidates, selection 9 and offset 0 the wrap gives 6, and the clamp brings it to 2.
  s = s < 0 ? 0 : (s > n - 1 ? n - 1 : s);
  selection = s;
  const GiDebugCandidate& chosen = candidates[static_cast<size_t>(s)];
  targetId = chosen.object != nullptr ? chosen.object->GetObjectId() : 0;
  systemKey = chosen.systemKey;
}

void GiDebugView::SelectRelative(int32_t offset) {
  DynamicArray<GiDebugCandidate> candidates;
  candidates.tag = kGiTemporaryLabel;
  CollectCandidates(candidates);
  SelectRelativeAmong(candidates, offset);
  candidates.FreeStorage();
}

// Walks the candidates in the direction of the count's sign and uses up one count at each record
// whose system differs from the current one. With systems A, A, B, C, selection 0 and count 2, it
// passes the second A, takes B, then ends on C. Records without a system share the zero key and so
// count as one system.
void GiDebugView::StepToNextSystem(int32_t count) {
  DynamicArray<GiDebugCandidate> candidates;
  candidates.tag = kGiTemporaryLabel;
  CollectCandidates(candidates);
  const auto n = static_cast<int32_t>(candidates.size);
  const int32_t d = count >= 0 ? 1 : -1;
  int32_t i = selection;
  while (n != 0 && count != 0) {
    i += d;
    if (i >= n) i = 0;
    if (i < 0) i = n - 1;
    const GiDebugCandidate& candidate = candidates[static_cast<size_t>(i)];
    if (!SameKey(candidate.systemKey, systemKey)) {
      selection = i;
      targetId = candidate.object != nullptr ? candidate.object->GetObjectId() : 0;
      systemKey = candidate.systemKey;
      count -= d;
    } else if (i == selection) {
      break;  // a full circle found no other system
    }
  }
  candidates.FreeStorage();
}

void GiDebugView::SetActive(bool flag) {
  // Only a real change clears the state. Switching on a view that is already active keeps its
  // selection, restarts the timer and reads the target again at the same index.
  if (flag != active) {
    selection = 0;
    targetId = 0;
    textureKey = GiHashKey{};
    DropTexture();
    systemKey = GiHashKey{};
  }
  active = flag;
  if (flag) {
    nextStepTime = GetElapsedRealTime() + interval;
    SelectRelative(0);
  }
}

void GiDebugView::Reset() {
  textureKey = GiHashKey{};
  DropTexture();
}

void GiDebugView::RefreshTexture(GiEngineManager& manager) {
  const GiHashKey derived = manager.DeriveKeyForKind(systemKey, viewKind);
  if (SameKey(derived, textureKey)) return;
  textureKey = GiHashKey{};
  DropTexture();
  texture = manager.BuildPreviewTexture(systemKey, viewKind);
  // Kept without a texture too: the build is tried again only when the derived key changes.
  textureKey = derived;
}

void GiDebugView::OnCameraRendered() { OnCameraRendered(IsGiModuleAvailable() ? GetGiManager() : nullptr); }

void GiDebugView::OnCameraRendered(GiEngineManager* manager) {
  if (!GetGlobalModeFlag() || manager == nullptr) return;
  if (active && !paused) {
    const double t = GetElapsedRealTime();
    if (t > nextStepTime) {
      // Counted from the current time, not from the missed due time, so a long gap gives one step
      // and not a burst: with interval 5, due at 10 and rendered at 31, the next step is due after
      // 36.
      nextStepTime = t + interval;
      SelectRelative(1);
    }
  }
  GlobalObjectId id = targetId;
  Object* object = id != 0 ? ResolveObjectReference(&id) : nullptr;
  if (object == nullptr) return;
  RefreshTexture(*manager);
  // The view's filter mode is lent to the texture for this drawing only and the texture's own is
  // put back, so a change of the mode shows at the next render without a rebuild.
  const int32_t savedFilter = texture != nullptr ? texture->settings.filterMode : 0;
  if (texture != nullptr) texture->SetFilterMode(filterMode);
  DrawGiDebugViewForObject(object, texture, viewKind, 1.0f);
  if (texture != nullptr) texture->SetFilterMode(savedFilter);
}

void DrawGiDebugViewForObject(Object* object, Texture* texture, int32_t viewKind, float zoom) {
  if (object == nullptr || texture == nullptr) return;
  if (MeshRenderComponent* renderer = FindMeshRendererById(object->GetObjectId())) {
    AABB bounds{};
    GetCachedBounds(*renderer, bounds);
    DrawObjectBoundsBox(bounds);
  } else if (Object* terrain = FindTerrainById(object->GetObjectId())) {
    TerrainModuleInterface* terrains = GetTerrainModuleInterface();
    AABB bounds{};
    // Missing bounds leave out the box only; the preview below is still drawn.
    if (terrains != nullptr && terrains->GetTerrainBounds(bounds, terrain)) DrawObjectBoundsBox(bounds);
  }
  DrawGiDebugView(texture, 1, object, viewKind, zoom);
}

bool GiDebugViewHolder::Create(GiDebugViewHolder& holder) {
  // The allocator is told not to report a failure, since it is reported here. Create overwrites
  // the instance pointer without looking at it, so it needs an empty holder, which EnsureCreated
  // checks.
  void* block = AllocateTagged(sizeof(GiDebugView), holder.alignment, holder.label, kAllocateNoFailureReport,
                               __FILE__, __LINE__);
  if (block == nullptr) {
    ENGINE_ERROR("No memory for the GI debug view");
    return false;
  }
  holder.instance = new (block) GiDebugView();
  return true;
}

void GiDebugViewHolder::EnsureCreated(GiDebugViewHolder& holder) {
  if (holder.instance == nullptr) Create(holder);
}

void GiDebugViewHolder::Destroy(GiDebugViewHolder& holder) {
  if (holder.instance == nullptr) return;
  // Placement new built the view, so its destructor is called by hand before the block is freed
  // under the label it was allocated with.
  holder.instance->~GiDebugView();
  FreeTagged(holder.instance, holder.label);
  holder.instance = nullptr;
}

GiDebugViewHolder& GetGiDebugViewHolder() { return gHolder; }
bool HasGiGlobalObject() { return gHolder.instance != nullptr; }
GiDebugView* GetGiGlobalObject() { return gHolder.instance; }
