/*
 * Builds a small audio mixer out of live engine objects and hands it to an object file writer.
 * AddSampleMixerObjects creates the mixer, two groups and a snapshot through Make, fills the
 * mixer's definition with BuildDefinition and links the four by object id. While the writer takes
 * them, a registry turns those ids into the fixed local ids used in the file. The same identifier
 * constants go into the definition and into the group and snapshot assets, which ties each asset
 * to its record.
 */
#include "tools/content/sample_mixer.h"

#include <cstring>
#include <map>

#include "app/startup/startup_sounds.h"
#include "audio/mixer/mix_group_asset.h"
#include "audio/mixer/mix_snapshot_asset.h"
#include "audio/mixer/mixer_asset.h"
#include "files/objectfiles/object_file_writer.h"
#include "objects/core/object_table.h"
#include "objects/geometry/geometry_types.h"
#include "objects/interfaces/object_file_registry_interface.h"

namespace {

constexpr char kMixerName[] = "Sample Mixer";
constexpr char kMasterName[] = "Master";
constexpr char kChildName[] = "Music";
constexpr char kSnapshotName[] = "Start";
constexpr MixerIdentifier kMasterId{0x4D617374, 1, 0, 0};
constexpr MixerIdentifier kChildId{0x4D757369, 2, 0, 0};
constexpr MixerIdentifier kSnapshotId{0x53746172, 3, 0, 0};

// The mixer's objects refer to each other by their local ids in the file being written.
class MixerReferenceRegistry final : public ObjectFileRegistryInterface {
 public:
  ObjectFileReference IdToFileReference(GlobalObjectId id) override {
    // An id outside the map becomes {0, 0}, so a reference to an object that is not one of the
    // four gets local id 0.
    auto found = localIds.find(id);
    return found != localIds.end() ? ObjectFileReference{0, found->second} : ObjectFileReference{0, 0};
  }
  std::map<GlobalObjectId, int64_t> localIds;
};

// Allocates count zeroed elements aligned to 4 bytes and points offset at them. On failure it
// returns null and leaves offset as it was.
template <class T>
T* Block(RelativeOffset& offset, size_t count, BlobAllocator& allocator) {
  void* memory = allocator.Allocate(count * sizeof(T), 4);
  if (memory == nullptr) return nullptr;
  std::memset(memory, 0, count * sizeof(T));
  offset.Set(memory);
  return static_cast<T*>(memory);
}

// Two groups (master: volume 0, pitch 1; child: volume 2, pitch 3), no effects, one snapshot.
MixerDefinition* BuildDefinition(BlobAllocator& allocator) {
  MixerDefinition* d = MixerDefinition::AllocateEmpty(allocator);
  if (d == nullptr) return nullptr;
  bool ok = BlobBuilder::AllocateGroupRecords(d->groupRecords, d->groupCount, 2, allocator) &&
            BlobBuilder::AllocateIdentifierArray(d->groupIds, d->groupCount, 2, allocator) &&
            BlobBuilder::AllocateSnapshotRecords(d->snapshots, d->snapshotCount, 1, allocator) &&
            BlobBuilder::AllocateIdentifierArray(d->snapshotIds, d->snapshotCount, 1, allocator);
  // The chain above stops at the first allocation that fails, so d may be partly filled when it is
  // freed.
  if (!ok) {
    d->Free(allocator);
    return nullptr;
  }
  auto* groups = d->groupRecords.Get<MixerGroupRecord>();
  // The first field is the parent's index, -1 for the root; the next two are positions in the
  // snapshot's values, not levels. The child's {0, 2, 3} hangs under group 0 and takes values[2],
  // kSampleMixerChildDecibels, as its volume and values[3], 1.0, as its pitch.
  groups[0] = {-1, 0, 1, false, false, false, 0};
  groups[1] = {0, 2, 3, false, false, false, 0};
  auto* ids = d->groupIds.Get<MixerIdentifier>();
  ids[0] = kMasterId;
  ids[1] = kChildId;
  d->snapshotIds.Get<MixerIdentifier>()[0] = kSnapshotId;
  MixerSnapshotRecord& snapshot = d->snapshots.Get<MixerSnapshotRecord>()[0];
  snapshot.nameHash = ComputeCrc32String(kSnapshotName);
  snapshot.valueCount = 4;
  float* values = Block<float>(snapshot.values, 4, allocator);
  // Two terminated names in group order. sizeof counts both terminators: 6 + 1 + 5 + 1 = 13 bytes.
  static const char kNames[] = "Master\0Music";
  char* names = Block<char>(d->groupNames, sizeof kNames, allocator);
  if (values == nullptr || names == nullptr) {
    d->Free(allocator);
    return nullptr;
  }
  const float start[4] = {0.0f, 1.0f, kSampleMixerChildDecibels, 1.0f};
  std::memcpy(values, start, sizeof start);
  std::memcpy(names, kNames, sizeof kNames);
  d->groupNamesSize = sizeof kNames;
  // A definition that fails Validate is freed, and the caller sees null just as for a failed
  // allocation.
  return d->Validate() ? d : (d->Free(allocator), nullptr);
}

template <class T>
T* Make(const char* name, std::vector<Object*>& made) {
  auto* object = static_cast<T*>(CreateObjectOfType(&T::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  if (object == nullptr) return nullptr;
  // Recorded before any later step can fail, so the caller can destroy the object even when
  // AddSampleMixerObjects returns false.
  made.push_back(object);
  object->SetName(name);
  return object;
}

}  // namespace

bool AddSampleMixerObjects(ObjectFileWriter& writer, std::vector<Object*>& made) {
  MixerAsset* mixer = Make<MixerAsset>(kMixerName, made);
  MixGroupAsset* master = Make<MixGroupAsset>(kMasterName, made);
  MixGroupAsset* child = Make<MixGroupAsset>(kChildName, made);
  MixSnapshotAsset* snapshot = Make<MixSnapshotAsset>(kSnapshotName, made);
  if (mixer == nullptr || master == nullptr || child == nullptr || snapshot == nullptr) return false;
  mixer->definition = BuildDefinition(mixer->allocator);
  if (mixer->definition == nullptr) return false;
  master->mixer = child->mixer = snapshot->mixer = mixer->GetObjectId();
  master->groupId = kMasterId;
  child->groupId = kChildId;
  snapshot->snapshotId = kSnapshotId;
  master->children.PushBack(child->GetObjectId());
  mixer->masterGroup = master->GetObjectId();
  mixer->snapshots.PushBack(snapshot->GetObjectId());
  mixer->startSnapshot = snapshot->GetObjectId();
  static MixerReferenceRegistry registry;
  // The registry is static, so the whole map is replaced on each call and ids from an earlier call
  // do not linger.
  registry.localIds = {{mixer->GetObjectId(), kSampleMixerLocalId},
                       {master->GetObjectId(), kSampleMixerMasterGroupLocalId},
                       {child->GetObjectId(), kSampleMixerChildGroupLocalId},
                       {snapshot->GetObjectId(), kSampleMixerSnapshotLocalId}};
  // Installed just for the AddObject calls. Their result is kept in added, so the registry is
  // taken out again on failure too.
  SetObjectFileRegistryInterface(&registry);
  const bool added = writer.AddObject(kSampleMixerLocalId, *mixer) &&
                     writer.AddObject(kSampleMixerMasterGroupLocalId, *master) &&
                     writer.AddObject(kSampleMixerChildGroupLocalId, *child) &&
                     writer.AddObject(kSampleMixerSnapshotLocalId, *snapshot);
  SetObjectFileRegistryInterface(nullptr);
  return added;
}
