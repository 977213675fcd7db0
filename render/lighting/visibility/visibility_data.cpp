/*
 * Ties precomputed visibility data to the scenes being rendered. The asset keeps one record per
 * scene and a data block loaded through the culling module, while each scene's settings carry a
 * key and a list of renderer ids. CopySceneVisibilityRenderers matches the two by key and writes
 * the ids into the scene's range of a shared table. Gates send their open state to the scene
 * renderer set once they have a handle, and volumes only hold a box. Settings that appear or go
 * away invalidate the renderer set's visibility data.
 */
#include "render/lighting/visibility/visibility_data.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/reporting/report.h"
#include "objects/core/core_classes.h"
#include "objects/core/type_registry.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/global_slots.h"
#include "render/pipeline/culling/culling_module_interface.h"
#include "render/pipeline/nodes/render_node_services.h"

TypeInfo VisibilityDataAsset::typeInfo;
TypeInfo SceneVisibilitySettings::typeInfo;
TypeInfo VisibilityGate::typeInfo;
TypeInfo VisibilityVolume::typeInfo;

namespace {

// A new volume's box: a unit cube at its owner's origin (the flag is carried, nothing reads it).
const Float3 kVolumeDefaultSize{1.0f, 1.0f, 1.0f};
const Float3 kVolumeDefaultCentre{0.0f, 0.0f, 0.0f};

// Allocates on a 16-byte boundary and constructs in place. A failed allocation returns null
// without running the constructor.
template <class T>
Object* CreateAligned(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateAligned(sizeof(T), memoryTag, 16, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) T(memoryTag, creationMode) : nullptr;
}

void InvalidateSceneVisibility() { GetSceneRendererSet().InvalidateVisibilityData(); }

}  // namespace

// Copies the raw bytes of the id, so the word values follow the machine's byte order. The id array
// must be at least as large as key.words.
SceneVisibilityKey MakeSceneVisibilityKey(const uint8_t (&sceneId)[16]) {
  SceneVisibilityKey key;
  std::memcpy(key.words, sceneId, sizeof(key.words));
  return key;
}

// ---- The asset ----------------------------------------------------------------------------------

VisibilityDataAsset::VisibilityDataAsset(MemoryTag memoryTag, int32_t creationMode)
    : AssetObject(memoryTag, creationMode) {
  records.tag = kMemoryTagVisibilityData;
}

VisibilityDataAsset::~VisibilityDataAsset() {
  ReleaseDataBlock();
  records.FreeStorage();
}

Object* VisibilityDataAsset::Create(MemoryTag memoryTag, int32_t creationMode) {
  return CreateAligned<VisibilityDataAsset>(memoryTag, creationMode);
}

// The block is given back before the base cleanup. The destructor releases again, which does
// nothing by then because the pointer is already null.
void VisibilityDataAsset::CleanupBeforeDestroy() {
  ReleaseDataBlock();
  AssetObject::CleanupBeforeDestroy();
}

// A linear search: with duplicate keys the first record wins, and an unknown key gives null.
const VisibilitySceneRecord* VisibilityDataAsset::FindSceneRecord(const SceneVisibilityKey& key) const {
  for (const VisibilitySceneRecord& record : records) {
    if (record.key == key) return &record;
  }
  return nullptr;
}

// Negative counts add nothing, so 5, -2 and 7 give 12. The sum is kept in 64 bits and capped: two
// records of 2,000,000,000 return 2,147,483,647 instead of wrapping.
int32_t VisibilityDataAsset::GetTotalRendererCount() const {
  int64_t total = 0;
  for (const VisibilitySceneRecord& record : records) total += record.rendererCount > 0 ? record.rendererCount : 0;
  return total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
}

void VisibilityDataAsset::ReleaseDataBlock() {
  if (dataBlock_ == nullptr) return;
  if (CullingModuleInterface* kit = GetCullingModuleInterface()) kit->ReleaseData(dataBlock_);
  dataBlock_ = nullptr;
}

// The old block goes first, so a count of 0 simply unloads. Without a culling module dataBlock_
// stays null.
void VisibilityDataAsset::LoadDataBlock(const uint8_t* bytes, size_t count) {
  ReleaseDataBlock();
  if (count == 0) return;
  if (CullingModuleInterface* kit = GetCullingModuleInterface()) dataBlock_ = kit->LoadData(bytes, count);
}

// ---- The per-scene settings ---------------------------------------------------------------------

SceneVisibilitySettings::SceneVisibilitySettings(MemoryTag memoryTag, int32_t creationMode)
    : PerSceneManager(memoryTag, creationMode) {
  renderers.tag = kMemoryTagVisibilityData;
  gates.tag = kMemoryTagVisibilityData;
}

SceneVisibilitySettings::~SceneVisibilitySettings() {
  renderers.FreeStorage();
  gates.FreeStorage();
}

void SceneVisibilitySettings::CompleteSetup(int32_t mode) {
  PerSceneManager::CompleteSetup(mode);
  InvalidateSceneVisibility();
}

// The renderer set is told and the global slots are emptied while the object is still whole, so no
// slot keeps pointing at it after the base cleanup.
void SceneVisibilitySettings::CleanupBeforeDestroy() {
  InvalidateSceneVisibility();
  ClearGlobalSlotsHolding(this);
  PerSceneManager::CleanupBeforeDestroy();
}

// ---- The gate -----------------------------------------------------------------------------------

VisibilityGate::VisibilityGate(MemoryTag memoryTag, int32_t creationMode) : Component(memoryTag, creationMode) {}

Object* VisibilityGate::Create(MemoryTag memoryTag, int32_t creationMode) {
  return CreateAligned<VisibilityGate>(memoryTag, creationMode);
}

// Changes only the fields; the renderer set hears of the state through CompleteSetup or SetOpen.
void VisibilityGate::ResetToDefaults() {
  Component::ResetToDefaults();
  centre = {0.0f, 0.0f, 0.0f};
  size = {1.0f, 1.0f, 1.0f};
  open = 1;
}

void VisibilityGate::CompleteSetup(int32_t mode) {
  Component::CompleteSetup(mode);
  PushState(true);
}

// Sends the open state before the base class deactivates, so a gate that is switched off no longer
// blocks anything, even if its own flag says closed.
void VisibilityGate::Deactivate(int32_t mode) {
  PushState(false);
  Component::Deactivate(mode);
}

// The stored flag counts only while the owner is active; a gate with no owner or an inactive one
// reports open.
bool VisibilityGate::IsOpen() const {
  const Entity* owner = GetOwner();
  if (owner == nullptr || !owner->IsActiveInHierarchyUncached()) return true;
  return open != 0;
}

// The flag is kept even when the gate is unbound, ready for a later push. What is sent is
// IsOpen(), not value: closing a gate on an inactive entity still sends open, and the closed flag
// takes effect at the next CompleteSetup.
void VisibilityGate::SetOpen(bool value) {
  open = value ? 1 : 0;
  if (gateHandle == kVisibilityGateUnbound) return;
  GetSceneRendererSet().SetPortalOpen(gateHandle, IsOpen());
}

void VisibilityGate::PushState(bool active) {
  if (gateHandle == kVisibilityGateUnbound) return;
  GetSceneRendererSet().SetPortalOpen(gateHandle, active ? IsOpen() : true);
}

// ---- The volume ---------------------------------------------------------------------------------

VisibilityVolume::VisibilityVolume(MemoryTag memoryTag, int32_t creationMode)
    : Component(memoryTag, creationMode), size(kVolumeDefaultSize), centre(kVolumeDefaultCentre) {}

Object* VisibilityVolume::Create(MemoryTag memoryTag, int32_t creationMode) {
  return CreateAligned<VisibilityVolume>(memoryTag, creationMode);
}

// Uses the same constants as the constructor, so a reset volume has the box of a new one.
void VisibilityVolume::ResetToDefaults() {
  Component::ResetToDefaults();
  size = kVolumeDefaultSize;
  centre = kVolumeDefaultCentre;
  flag = 1;
}

// Copies one scene's renderer ids to the table at its record's place: at most the record's count and
// the list's size, and only a range that lies inside the table.
void CopySceneVisibilityRenderers(const SceneVisibilitySettings& scene, const VisibilityDataAsset& asset,
                        DynamicArray<GlobalObjectId>& ids) {
  const VisibilitySceneRecord* record = asset.FindSceneRecord(scene.key);
  if (record == nullptr) return;
  const int64_t start = record->rendererStart;
  const int64_t count = record->rendererCount;
  // Signs are checked before the sum, which is done in 64 bits. In a table of 100, start 90 with
  // count 10 just fits, while count 11 is reported and nothing is copied.
  if (start < 0 || count < 0 || start + count > static_cast<int64_t>(ids.size)) {
    ENGINE_REPORT(kReportError,
                  "A scene's visibility record places %lld renderers at %lld in a table of %zu; the scene is not bound",
                  static_cast<long long>(count), static_cast<long long>(start), ids.size);
    return;
  }
  // With a record count of 10, a list of 7 fills seven places and leaves the last three as they
  // were; a list of 12 has its final two ids left out.
  const size_t copied = std::min(static_cast<size_t>(count), scene.renderers.size);
  std::copy_n(scene.renderers.data, copied, ids.data + start);
}

// ---- Classes ------------------------------------------------------------------------------------

bool DefineVisibilityClasses() {
  // The results are combined only at the end, so a failure of one class does not keep the others
  // from being defined. The per-scene settings are not among them; they go through the type
  // registry below.
  const bool asset = DefineCoreClass(
      kClassIdVisibilityDataAsset, {&VisibilityDataAsset::typeInfo, &VisibilityDataAsset::Create,
                                    static_cast<int32_t>(sizeof(VisibilityDataAsset)), nullptr, nullptr, nullptr});
  const bool gate = DefineCoreClass(kClassIdVisibilityGate, {&VisibilityGate::typeInfo, &VisibilityGate::Create,
                                                             static_cast<int32_t>(sizeof(VisibilityGate)), nullptr,
                                                             nullptr, nullptr});
  const bool volume = DefineCoreClass(
      kClassIdVisibilityVolume, {&VisibilityVolume::typeInfo, &VisibilityVolume::Create,
                                 static_cast<int32_t>(sizeof(VisibilityVolume)), nullptr, nullptr, nullptr});
  return asset && gate && volume;
}

void UndefineVisibilityClasses() {
  UndefineCoreClass(kClassIdVisibilityDataAsset);
  UndefineCoreClass(kClassIdVisibilityGate);
  UndefineCoreClass(kClassIdVisibilityVolume);
}

// Must run while the registry exists and before it is finalized, otherwise it returns without
// registering. The lookup by id makes a repeated call do nothing.
void RegisterSceneVisibilitySettingsClass() {
  TypeRegistry* registry = GetTypeRegistry();
  if (registry == nullptr || registry->IsFinalized() ||
      registry->FindTypeById(kClassIdSceneVisibilitySettings) != nullptr) {
    return;
  }
  RegisterType(MakeTypeRegistration<SceneVisibilitySettings>(kClassIdSceneVisibilitySettings,
                                                             "SceneVisibilitySettings", &PerSceneManager::typeInfo,
                                                             &SceneVisibilitySettings::typeInfo));
}
