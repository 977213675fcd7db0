/*
 * Keeps the planted trees in step with the list of prototypes and derives one render record from
 * each prototype. Edits that add, remove or replace trees pass through ValidateAndNotify, which
 * drops trees without a prototype and tells the owner's users, while SetInstance writes one record
 * as given. New prototypes are checked against the existing trees first, then the records are
 * rebuilt, then the users are told. Without an owner the edits still work, but nobody is told and
 * no tree is set on the ground.
 */
#include "terrain/data/tree_database.h"

#include <algorithm>
#include <cassert>

#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "terrain/data/terrain_asset.h"

namespace {

constexpr MemoryTag kTreeDataTag = 62;

int32_t OwnerId(const TerrainAsset* owner) { return owner != nullptr ? static_cast<int32_t>(owner->GetObjectId()) : 0; }

// Not-a-number goes to 0 as well.
float Clamp01(float value) {
  // Written as a negation because not-a-number fails every comparison: a plain test for less than
  // zero would let it through.
  if (!(value >= 0.0f)) return 0.0f;
  return value > kTreeNormalisedMax ? kTreeNormalisedMax : value;
}

float GroundHeightFraction(const Heightmap& map, float x, float z) {
  const float range = map.GetSize().y;
  // Tree heights are stored as a fraction of the heightmap's vertical size: a ground height of 150
  // in a range of 600 gives 0.25. A flat range gives 0 instead of a division by zero.
  return range != 0.0f ? map.HeightAt(Clamp01(x), Clamp01(z)) / range : 0.0f;
}

}  // namespace

TreeDatabase::TreeDatabase(TerrainAsset* ownerAsset) : owner(ownerAsset) {
  prototypes.tag = instances.tag = kTreeDataTag;
  prototypeRenderData.tag = 68;
}

TreeDatabase::~TreeDatabase() {
  DestroyPrototypeMaterials();
  DestroyArrayElements(prototypeRenderData);
  DestroyArrayElements(instances);
  DestroyArrayElements(prototypes);
}

void TreeDatabase::Validate() {
  const int32_t prototypeCount = static_cast<int32_t>(prototypes.size);
  // The bad indices, kept in place at the end of the walk: a small sorted set of distinct values.
  DynamicArray<int32_t> bad;
  bad.tag = kMemoryTagThreadTemp;
  size_t kept = 0;
  // Compacts in place: kept is at most i, so a record is written only where the walk has already
  // read. With two prototypes and trees of prototypes 0, 5, 1, 5, the trees 0 and 1 remain and 5
  // is reported once.
  for (size_t i = 0; i < instances.size; ++i) {
    PlacedTree tree = instances[i];
    tree.position = {Clamp01(tree.position.x), Clamp01(tree.position.y), Clamp01(tree.position.z)};
    if (tree.prototype < 0 || tree.prototype >= prototypeCount) {
      int32_t* at = std::lower_bound(bad.begin(), bad.end(), tree.prototype);
      // When the index cannot be listed only its report is lost; the tree is removed all the same.
      if ((at == bad.end() || *at != tree.prototype) && bad.Insert(static_cast<size_t>(at - bad.begin()), tree.prototype) == nullptr) {
        ENGINE_ERROR("No memory to list the invalid tree prototype %d", tree.prototype);
      }
      continue;
    }
    instances[kept++] = tree;
  }
  instances.size = kept;
  for (int32_t index : bad) {
    ReportFormatted(kReportError, __FILE__, kTreeReportLineInvalidPrototype, OwnerId(owner),
                    "Trees of the prototype %d were removed: the terrain has no such tree prototype", index);
  }
  bad.FreeStorage();
}

void TreeDatabase::ValidateAndNotify() {
  Validate();
  if (owner != nullptr) owner->NotifyUsers(kTerrainChangedTrees);
}

void TreeDatabase::SnapInstancesToGround() {
  if (owner != nullptr) {
    // The stored x and z may still be out of range here. The look-up clamps its own copies, and
    // the validation below then clamps the stored ones.
    for (PlacedTree& tree : instances) tree.position.y = GroundHeightFraction(owner->heightmap, tree.position.x, tree.position.z);
  }
  ValidateAndNotify();
}

bool TreeDatabase::AddInstance(const PlacedTree& instance) {
  // Refused before it is appended, since validation would otherwise remove the new tree again
  // while the caller was told of success.
  if (instance.prototype < 0 || static_cast<size_t>(instance.prototype) >= prototypes.size) {
    ReportFormatted(kReportError, __FILE__, kTreeReportLineRefusedInstance, 0,
                    "A tree of the prototype %d cannot be planted: the terrain has no such tree prototype",
                    instance.prototype);
    return false;
  }
  PlacedTree* added = instances.PushBack(instance);
  if (added == nullptr) {
    ReportFormatted(kReportMemoryError, __FILE__, __LINE__, OwnerId(owner), "No memory to plant one more tree");
    return false;
  }
  // The caller's height is replaced by the ground's. Without an owner it stays and is only
  // clamped.
  if (owner != nullptr) added->position.y = GroundHeightFraction(owner->heightmap, added->position.x, added->position.z);
  ValidateAndNotify();
  return true;
}

int32_t TreeDatabase::RemoveInstancesInCircle(float x, float z, float radius, int32_t prototype) {
  const float radiusSq = radius * radius;
  size_t kept = 0;
  for (size_t i = 0; i < instances.size; ++i) {
    const PlacedTree& tree = instances[i];
    const float dx = tree.position.x - x;
    const float dz = tree.position.z - z;
    // Compares squared distances in the ground plane, so height plays no part. Around (0.5, 0.5)
    // with radius 0.1, a tree 0.08 away goes (0.0064 against 0.01) and one 0.12 away stays
    // (0.0144).
    const bool keep = (prototype != -1 && prototype != tree.prototype) || dx * dx + dz * dz > radiusSq;
    if (keep) instances[kept++] = tree;
  }
  const int32_t removed = static_cast<int32_t>(instances.size - kept);
  if (removed == 0) return 0;
  instances.size = kept;
  ValidateAndNotify();
  // Trees that the validation dropped in addition are not part of this number.
  return removed;
}

void TreeDatabase::SetInstance(int32_t index, const PlacedTree& instance) {
  // The check exists only in builds with assertions. Neither the position nor the prototype is
  // looked at here, so the caller must pass a record that already satisfies what Validate
  // enforces.
  assert(IsInstanceIndexValid(index));
  instances[static_cast<size_t>(index)] = instance;
  if (owner != nullptr) owner->NotifyUsersTreeInstanceChanged(index);
}

namespace {

// target becomes a copy of count records of list; false (reported as what, nothing changed) when the
// memory cannot be had.
template <class Record>
bool ReplaceTreeRecords(DynamicArray<Record>& target, const Record* list, size_t count, int32_t ownerId,
                        const char* what) {
  DynamicArray<Record> replacement;
  replacement.tag = kTreeDataTag;
  if (!ResizeArrayElements(replacement, count, kTreeDataTag)) {
    ReportFormatted(kReportMemoryError, __FILE__, __LINE__, ownerId, "No memory for %zu %s", count, what);
    return false;
  }
  // Copied before the old records are destroyed, so list may point into target itself. An empty
  // list may be null.
  if (count != 0) std::copy(list, list + count, replacement.begin());
  DestroyArrayElements(target);
  target = replacement;
  return true;
}

}  // namespace

bool TreeDatabase::SetInstances(const PlacedTree* list, size_t count) {
  if (!ReplaceTreeRecords(instances, list, count, OwnerId(owner), "tree instances")) return false;
  // Trees of unknown prototypes are dropped here, so fewer than count may remain although the
  // result is true.
  ValidateAndNotify();
  return true;
}

bool TreeDatabase::SetPrototypes(const TreeTemplate* list, size_t count) {
  if (!ReplaceTreeRecords(prototypes, list, count, OwnerId(owner), "tree prototypes")) return false;
  // Checks the trees against the new list: going from three prototypes to two removes the trees of
  // prototype 2. The quiet form is enough because the refresh below tells the users once, after
  // the records fit too.
  Validate();
  RefreshPrototypeRenderData();
  return true;
}

bool TreeDatabase::HasScaledPrefabWhileScaleIgnored() const {
  if (useUnitPrototypeScale == 0) return false;
  for (const TreeTemplate& prototype : prototypes) {
    GlobalObjectId id = prototype.prefab;
    Object* object = id != 0 ? ResolveObjectReference(&id) : nullptr;
    if (object == nullptr || !IsA(object, &Entity::typeInfo)) continue;
    auto* transform = static_cast<TransformComponent*>(GetEntityTransform(static_cast<Entity*>(object)));
    if (transform == nullptr) continue;
    const Float3 s = transform->GetWorldScaleDiagonal();
    const float dx = s.x - kTreeUnitScale.x;
    const float dy = s.y - kTreeUnitScale.y;
    const float dz = s.z - kTreeUnitScale.z;
    // Squared on both sides to spare the root: a deviation of 0.01 on one axis gives 0.0001, far
    // above the squared tolerance of 0.00000001.
    if (dx * dx + dy * dy + dz * dz > kTreeScaleTolerance * kTreeScaleTolerance) return true;
  }
  return false;
}

void TreeDatabase::ReportUnsupportedOperation(int32_t) const {
  ReportFormatted(kReportError, __FILE__, kTreeReportLineUnsupported, 0,
                  "This tree operation is not supported; nothing was changed");
}

void TreeDatabase::DestroyPrototypeMaterials() {
  DestroyTreeTemplateMaterials(prototypeRenderData.begin(), prototypeRenderData.end());
}

void TreeDatabase::RebuildPrototypeRenderData() {
  // The copies of the previous records are ours alone: they go before the records do.
  DestroyPrototypeMaterials();
  DestroyArrayElements(prototypeRenderData);
  // The old records are already gone at this point, so a failure leaves the database without the
  // new ones.
  if (!ResizeArrayElements(prototypeRenderData, prototypes.size, 68)) {
    ReportFormatted(kReportMemoryError, __FILE__, __LINE__, OwnerId(owner), "No memory for %zu tree prototype records",
                    prototypes.size);
    return;
  }
  for (size_t i = 0; i < prototypes.size; ++i) {
    GlobalObjectId id = prototypes[i].prefab;
    Object* object = id != 0 ? ResolveObjectReference(&id) : nullptr;
    if (object == nullptr || !IsA(object, &Entity::typeInfo)) {
      ReportFormatted(kReportError, __FILE__, kTreeReportLineUnresolvedPrefab, OwnerId(owner),
                      "The tree prototype %zu has no prefab; its trees are not drawn", i);
      // The record is left as the resize made it rather than removed, so record i keeps belonging
      // to prototype i.
      continue;
    }
    prototypeRenderData[i].Prepare(*static_cast<Entity*>(object), prototypes[i].windBend, useUnitPrototypeScale != 0);
  }
}

void TreeDatabase::RefreshPrototypeRenderData() {
  RebuildPrototypeRenderData();
  // Sent even when the rebuild ran out of memory, because the previous records no longer exist in
  // either case.
  if (owner != nullptr) owner->NotifyUsers(kTerrainChangedEverything);
}
