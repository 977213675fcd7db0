/*
 * Writes a posable arm as a set of stored records that refer to each other only by local id. Ids
 * are all worked out before the first record is stored, so a record may point at one written
 * later, as the renderer does at its mesh. The entity and bone records come first, then the
 * renderer and controller component, and last the mesh, clip and controller they rely on.
 */
#include "tools/content/sample_arm.h"

#include "objects/core/core_classes.h"
#include "tools/content/sample_controller.h"
#include "tools/content/sample_controller_clips.h"
#include "tools/content/sample_meshes.h"
#include "tools/content/stored_record.h"

using content_tools::Store;

int64_t AddSampleArm(ObjectFileWriter& writer, int64_t firstId, const Vector3Record& position, int64_t skeletonId,
                     int64_t materialId, bool bigEndian, bool* ok) {
  // The ids are consecutive: with firstId 100 the arm is 100, its transform 101, the bones 104 to
  // 109, the mesh 110, the clip 111, the controller 112, and 113 is returned.
  const int64_t arm = firstId;
  const int64_t renderer = arm + 2;
  const int64_t component = arm + 3;
  const int64_t firstBone = arm + 4;  // each bone an entity and its transform
  const int64_t mesh = firstBone + 2 * kSampleArmBoneCount;
  const int64_t clip = mesh + 1;
  const int64_t controller = mesh + 2;

  // The arm's own entity: its transform is the parent of the first bone's.
  EntityRecord entity;
  entity.name = "Arm";
  entity.components = {{0, arm + 1}, {0, renderer}, {0, component}};
  TransformRecord transform;
  transform.owner = {0, arm};
  transform.position = position;
  transform.scale = {1, 1, 1};
  transform.children.push_back({0, firstBone + 1});
  writer.AddStored(Store(entity, "Entity", kClassIdEntity, arm, bigEndian));
  writer.AddStored(Store(transform, "TransformComponent", kClassIdTransformComponent, arm + 1, bigEndian));
  for (int32_t b = 0; b < kSampleArmBoneCount; ++b) {
    const int64_t id = firstBone + 2 * b;
    EntityRecord bone;
    bone.name = kSampleArmBoneNames[b];
    bone.components.push_back({0, id + 1});
    TransformRecord boneTransform;
    boneTransform.owner = {0, id};
    // Offsets are measured in the arm's space but a transform is relative to its parent, so the
    // previous bone's offset is taken off: 0, 0.5, 1 become 0, 0.5, 0.5.
    boneTransform.position = {kSampleArmBoneOffsets[b] - (b > 0 ? kSampleArmBoneOffsets[b - 1] : 0.0f), 0, 0};
    boneTransform.scale = {1, 1, 1};
    // Bones lie two ids apart, so id - 1 is the previous bone's transform and id + 3 the next
    // one's.
    boneTransform.parent = {0, b > 0 ? id - 1 : arm + 1};
    if (b + 1 < kSampleArmBoneCount) boneTransform.children.push_back({0, id + 3});
    writer.AddStored(Store(bone, "Entity", kClassIdEntity, id, bigEndian));
    writer.AddStored(Store(boneTransform, "TransformComponent", kClassIdTransformComponent, id + 1, bigEndian));
  }

  // No bones of its own: the renderer follows the skeleton of the arm's controller component.
  SkinnedRendererRecord skinned;
  skinned.owner = {0, arm};
  // With id 0 the material list stays empty rather than holding a null reference.
  if (materialId != 0) skinned.materials.push_back({0, materialId});
  skinned.bonesPerVertex = 2;
  skinned.mesh = {0, mesh};
  writer.AddStored(Store(skinned, "SkinnedRenderer", kClassIdSkinnedRendererRecord, renderer, bigEndian));
  ControllerComponentRecord animator;
  animator.base.owner = {0, arm};
  animator.skeletonAsset = {0, skeletonId};
  animator.controllerAsset = {0, controller};
  animator.bindToTransforms = 0;
  writer.AddStored(Store(animator, "ControllerAnimationComponent", kClassIdControllerComponentRecord, component,
                         bigEndian));

  writer.AddStored(StoreSampleArmMesh(mesh, bigEndian, kSampleArmBonePaths, kSampleArmBoneOffsets, kSampleArmBoneCount));
  // Both results are gathered before *ok is set, so a failed clip does not stop the controller
  // from being stored.
  bool clipBuilt = false;
  bool controllerBuilt = false;
  writer.AddStored(StoreSampleBendClip(clip, kSampleArmBonePaths[kSampleArmBentBone], bigEndian, &clipBuilt));
  writer.AddStored(StoreSampleArmController(controller, clip, bigEndian, &controllerBuilt));
  *ok = clipBuilt && controllerBuilt;
  return controller + 1;
}
