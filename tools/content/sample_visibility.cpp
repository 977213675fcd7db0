/*
 * Stores a small baked visibility set for a scene: a gate on its own entity, an asset holding the
 * visibility block, and the settings that tie them to the scene's renderers. The layout is
 * computed first and turned into bytes, which go into the asset; the settings then refer back to
 * the asset, the renderers and the gate by local id. Object numbers in the block and positions in
 * the renderer list must agree.
 */
#include "tools/content/sample_visibility.h"

#include <vector>

#include "culling/data/visibility_block_writer.h"
#include "render/lighting/visibility/visibility_data.h"
#include "tools/content/first_frame_scene.h"
#include "tools/content/scene_records.h"
#include "tools/content/stored_record.h"

using namespace content_tools;

namespace {

// A named array, because a string literal cannot be a template argument and StoredReferenceRecord
// takes its type name as one.
inline constexpr char kVisibilityAssetReferenceType[] = "Ref<VisibilityDataAsset>";

// A VisibilityGate in the engine's stored form: the component's owner, the open byte, the box.
struct VisibilityGateRecord {
  StoredReferenceRecord<kSceneEntityReferenceType> owner;
  uint8_t open = 1;
  Vector3Record centre;
  Vector3Record size{1, 1, 1};
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(owner, "owner");
    archive.Transfer(open, "open");
    // Pads after the single open byte, so that the floats that follow start aligned.
    archive.Align();
    archive.Transfer(centre, "centre");
    archive.Transfer(size, "size");
  }
};

// A VisibilityDataAsset: the asset's name, the block's bytes and the scene records.
struct VisibilityDataAssetRecord {
  CoreString name{"First Frame Visibility"};
  std::vector<uint8_t> block;
  std::vector<VisibilitySceneRecord> records;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(name, "name", kFieldCarried);
    archive.Align();
    TransferRecordList(block, "visibilityData", archive);
    // The block may have any byte length, so the records need padding before them.
    archive.Align();
    TransferRecordList(records, "records", archive);
  }
};

// SceneVisibilitySettings: the scene key, the asset, the renderers and the gates in block order.
struct SceneVisibilitySettingsRecord {
  SceneVisibilityKey key{};
  StoredReferenceRecord<kVisibilityAssetReferenceType> asset;
  std::vector<ObjectReferenceRecord> renderers;
  std::vector<ObjectReferenceRecord> gates;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(key, "key");
    archive.Transfer(asset, "asset");
    TransferRecordList(renderers, "renderers", archive);
    TransferRecordList(gates, "gates", archive);
  }
};

// Cube A's box in cell 0, cube B's in cell 1; a unit cube turned 30 degrees about y reaches 0.683
// from its centre on x and z.
BlockWriterLayout FirstFrameVisibilityLayout(const SampleVisibilityIds& ids) {
  const float low[3] = {-10.0f, -5.0f, ids.cameraOutside ? kSampleVisibilityOutsideZ : -10.0f};
  const float high[3] = {10.0f, 10.0f, 10.0f};
  // Slightly more than the 0.683 a turned cube reaches, so the boxes enclose the cubes with a
  // small margin; 0.55 does the same for their half height of 0.5.
  const float reach = 0.7f;
  const float aMin[3] = {kSampleCubeAX - reach, -0.55f, -reach}, aMax[3] = {kSampleCubeAX + reach, 0.55f, reach};
  const float bMin[3] = {kSampleCubeBX - reach, -0.55f, -reach}, bMax[3] = {kSampleCubeBX + reach, 0.55f, reach};
  BlockWriterLayout layout = MakeGatedSplitLayout(low, high, kSampleVisibilitySplitX, aMin, aMax, bMin, bMax);
  if (ids.backBoxRenderer != 0) {
    // Object 2 (user index 2) is in the object table only: no cell lists it.
    BlockWriterObject box{};
    for (int axis = 0; axis < 3; ++axis) {
      // The extra 0.05 is a margin on each side: on x the box runs from -6.55 to -5.45.
      box.min[axis] = kSampleBackBoxCentre[axis] - kSampleBackBoxHalfSize - 0.05f;
      box.max[axis] = kSampleBackBoxCentre[axis] + kSampleBackBoxHalfSize + 0.05f;
    }
    box.userIndex = 2;
    // Borrows the distance limit of an object already in the layout, so the split layout must hold
    // at least two objects before this point.
    box.maxDistanceSquared = layout.objects[1].maxDistanceSquared;
    layout.objects.push_back(box);
  }
  return layout;
}

}  // namespace

// Ids are handed out at fixed offsets: with first = 100 the gate entity is 100, its gate 102, the
// asset 103, the settings 104, and 105 is returned. Callers must keep that whole range free, and a
// new object here must move the returned id too.
int64_t AddSampleVisibility(ObjectFileWriter& writer, int64_t first, const SampleVisibilityIds& ids, bool gateClosed,
                            bool bigEndian) {
  const int64_t gateEntity = first;
  AddSceneEntity(writer, "Visibility Gate", gateEntity, {kSampleVisibilitySplitX, 0.5f, 0.0f}, {}, {gateEntity + 2},
                 bigEndian);
  VisibilityGateRecord gate;
  gate.owner = {0, gateEntity};
  gate.open = gateClosed ? 0 : 1;
  gate.size = {0.0f, 15.0f, 20.0f};
  writer.AddStored(Store(gate, "VisibilityGate", kClassIdVisibilityGate, gateEntity + 2, bigEndian));
  const int64_t assetId = gateEntity + 3;
  VisibilityDataAssetRecord asset;
  asset.block = WriteVisibilityBlock(FirstFrameVisibilityLayout(ids));
  const SceneVisibilityKey key{{kSampleVisibilityKey[0], kSampleVisibilityKey[1], kSampleVisibilityKey[2],
                                kSampleVisibilityKey[3]}};
  // Must match both the objects in the block and the renderers listed below: two cubes, plus the
  // back box when its id is not 0.
  const int32_t objectCount = ids.backBoxRenderer != 0 ? 3 : 2;
  asset.records.push_back(VisibilitySceneRecord{0, objectCount, 0, 1, key});
  writer.AddStored(Store(asset, "VisibilityDataAsset", kClassIdVisibilityDataAsset, assetId, bigEndian));
  SceneVisibilitySettingsRecord settings;
  settings.key = key;
  settings.asset = {0, assetId};
  // The order is part of the data: cube A is 0, cube B is 1, and the back box, appended last,
  // lands on the user index 2 that its block entry carries.
  settings.renderers = {{0, ids.cubeARenderer}, {0, ids.cubeBRenderer}};
  if (ids.backBoxRenderer != 0) settings.renderers.push_back({0, ids.backBoxRenderer});
  settings.gates = {{0, gateEntity + 2}};
  writer.AddStored(Store(settings, "SceneVisibilitySettings", kClassIdSceneVisibilitySettings, assetId + 1, bigEndian));
  return assetId + 2;
}
