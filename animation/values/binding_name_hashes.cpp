/*
 * Turns the fixed list of value names into a table of hash and name pairs, built whole inside a
 * function-local static. The getters check the index first and then read that same table, so an
 * index outside the list does not trigger the build. Position in the list is the only key: code
 * elsewhere keeps entry numbers as constants, so a name inserted in the middle would shift the
 * meaning of the numbers after it.
 */
#include "animation/values/binding_name_hashes.h"

#include "objects/geometry/geometry_types.h"

namespace {

// The order is part of the runtime: code asks for entries by number.
constexpr const char* kBindingNames[kBindingNameCount] = {
    "BodyRoot.Position.x",
    "BodyRoot.Position.y",
    "BodyRoot.Position.z",
    "BodyRoot.Rotation.x",
    "BodyRoot.Rotation.y",
    "BodyRoot.Rotation.z",
    "BodyRoot.Rotation.w",
    "Motion.Position.x",
    "Motion.Position.y",
    "Motion.Position.z",
    "Motion.Rotation.x",
    "Motion.Rotation.y",
    "Motion.Rotation.z",
    "Motion.Rotation.w",
    "LeftFootGoal.Position.x",
    "LeftFootGoal.Position.y",
    "LeftFootGoal.Position.z",
    "LeftFootGoal.Rotation.x",
    "LeftFootGoal.Rotation.y",
    "LeftFootGoal.Rotation.z",
    "LeftFootGoal.Rotation.w",
    "RightFootGoal.Position.x",
    "RightFootGoal.Position.y",
    "RightFootGoal.Position.z",
    "RightFootGoal.Rotation.x",
    "RightFootGoal.Rotation.y",
    "RightFootGoal.Rotation.z",
    "RightFootGoal.Rotation.w",
    "LeftHandGoal.Position.x",
    "LeftHandGoal.Position.y",
    "LeftHandGoal.Position.z",
    "LeftHandGoal.Rotation.x",
    "LeftHandGoal.Rotation.y",
    "LeftHandGoal.Rotation.z",
    "LeftHandGoal.Rotation.w",
    "RightHandGoal.Position.x",
    "RightHandGoal.Position.y",
    "RightHandGoal.Position.z",
    "RightHandGoal.Rotation.x",
    "RightHandGoal.Rotation.y",
    "RightHandGoal.Rotation.z",
    "RightHandGoal.Rotation.w",
    "Motion.Weight",
    "Motion.Scale",  // the motion scale
    "Motion.VerticalWeight",
    "Motion.HorizontalWeight",
    "Motion.Speed",
    "Motion.AngularSpeed",
    "LookAt.Position.x",
    "LookAt.Position.y",
    "LookAt.Position.z",
    "LookAt.Weight",
    "LookAt.BodyWeight",
    "LookAt.HeadWeight",
    "LookAt.EyesWeight",
    "LookAt.Clamp",
    "LeftFootGoal.PositionWeight",
    "LeftFootGoal.RotationWeight",
    "RightFootGoal.PositionWeight",
    "RightFootGoal.RotationWeight",
    "LeftHandGoal.PositionWeight",
    "LeftHandGoal.RotationWeight",
    "RightHandGoal.PositionWeight",
    "RightHandGoal.RotationWeight",
    "LeftKneeHint.Position.x",
    "LeftKneeHint.Position.y",
    "LeftKneeHint.Position.z",
    "LeftKneeHint.Weight",
    "RightKneeHint.Position.x",
    "RightKneeHint.Position.y",
    "RightKneeHint.Position.z",
    "RightKneeHint.Weight",
    "LeftElbowHint.Position.x",
    "LeftElbowHint.Position.y",
    "LeftElbowHint.Position.z",
    "LeftElbowHint.Weight",
    "RightElbowHint.Position.x",
    "RightElbowHint.Position.y",
    "RightElbowHint.Position.z",
    "RightElbowHint.Weight",
    "LeftFoot.Contact",
    "RightFoot.Contact",
    "LeftFoot.Height",
    "RightFoot.Height",
    "Body.Lean",
    "Body.Twist",
    "Body.Crouch",
    "Head.Turn",
    "Head.Tilt",
    "LeftHand.Grip",
    "LeftHand.Spread",
    "RightHand.Grip",
    "RightHand.Spread",
    "Pose.Weight",
    "Pose.Time",
    "Pose.NormalizedTime",
    "Pose.Loop",
    "Layer.Weight",
    "Layer.IKWeight",
    "Gravity.Weight",
    "Pivot.Weight",
    "Pivot.Height",
    "Target.Weight",
};

// The constructor does the whole build, so a static of this type is complete before a caller can
// see its entries. The name pointers refer to string literals, which last as long as the process.
struct BindingNameTable {
  BindingNameHash entries[kBindingNameCount];
  BindingNameTable() {
    // kBindingNames is sized by kBindingNameCount, so a list with fewer strings would still
    // compile and leave null pointers at its end for this loop to hash. The count and the list
    // have to change together.
    for (int i = 0; i < kBindingNameCount; ++i) entries[i] = BindingNameHash{ComputeCrc32String(kBindingNames[i]), kBindingNames[i]};
  }
};

}  // namespace

const BindingNameHash* InitBindingNameHashes() {
  // Filled once, by whichever thread asks first; the others wait for it.
  static const BindingNameTable table;
  // The table is static, so callers may keep this pointer, as GetBindingNameHash does.
  return table.entries;
}

// Entry 43, for example, gives the hash of Motion.Scale, the number named kMotionScaleBindingName.
uint32_t GetBindingNameHash(int index) {
  if (index < 0 || index >= kBindingNameCount) return 0;
  // The pointer is kept after the first valid request, so later calls go straight to the entries.
  static const BindingNameHash* const entries = InitBindingNameHashes();
  return entries[index].hash;
}

const char* GetBindingName(int index) {
  if (index < 0 || index >= kBindingNameCount) return nullptr;
  return InitBindingNameHashes()[index].name;
}
