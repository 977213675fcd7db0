// Test helper: a synthetic 24-bone humanoid as a transform hierarchy (a top transform "Character"
// holding the hips), its transforms named after the human bones, standing in a T pose facing +z with
// the left side on +x, and the mapping that names every bone.
#pragma once

#include "animation/rig/humanoid_tables.h"
#include "animation/rig/rig_build_description.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"

struct HumanoidTestBone {
  int32_t bone;
  int32_t parent;  // body bone, -1 for the top transform
  Float3 local;
};

// Local positions (metres) below the parent bone.
inline constexpr HumanoidTestBone kHumanoidTestBones[kBodyBoneCount] = {
    {0, -1, {0, 1.0f, 0}},           {1, 0, {0.1f, -0.05f, 0}},      {2, 0, {-0.1f, -0.05f, 0}},
    {3, 1, {0, -0.45f, 0.01f}},      {4, 2, {0, -0.45f, 0.01f}},     {5, 3, {0, -0.42f, -0.02f}},
    {6, 4, {0, -0.42f, -0.02f}},     {7, 0, {0, 0.12f, 0}},          {8, 7, {0, 0.15f, 0}},
    {9, 8, {0, 0.22f, 0}},           {10, 9, {0, 0.1f, 0}},          {11, 8, {0.05f, 0.18f, 0}},
    {12, 8, {-0.05f, 0.18f, 0}},     {13, 11, {0.12f, 0, 0}},        {14, 12, {-0.12f, 0, 0}},
    {15, 13, {0.28f, 0, -0.01f}},    {16, 14, {-0.28f, 0, -0.01f}},  {17, 15, {0.25f, 0, 0}},
    {18, 16, {-0.25f, 0, 0}},        {19, 5, {0, -0.06f, 0.12f}},    {20, 6, {0, -0.06f, 0.12f}},
    {21, 10, {0.03f, 0.06f, 0.08f}}, {22, 10, {-0.03f, 0.06f, 0.08f}}, {23, 10, {0, 0.0f, 0.06f}}};

// newNode(name, parent) makes an entity with a transform. Returns the top entity; bones[i] receives
// the entity of body bone i.
template <class NewNode>
Entity* MakeHumanoidHierarchy(NewNode newNode, Entity* bones[kBodyBoneCount]) {
  Entity* top = newNode("Character", nullptr);
  for (const HumanoidTestBone& b : kHumanoidTestBones) {
    Entity* parent = b.parent < 0 ? top : bones[b.parent];
    bones[b.bone] = newNode(GetBodyBoneName(b.bone), parent);
    auto* t = static_cast<TransformComponent*>(FindComponentOfType(bones[b.bone], &TransformComponent::typeInfo));
    t->SetLocalPosition(b.local);
    t->SetLocalRotation(Quat{0, 0, 0, 1});
  }
  return top;
}

inline void MapEveryBodyBone(RigBuildDescription& description) {
  for (int32_t bone = 0; bone < kBodyBoneCount; ++bone) description.AddHumanBone(GetBodyBoneName(bone), GetBodyBoneName(bone));
}
