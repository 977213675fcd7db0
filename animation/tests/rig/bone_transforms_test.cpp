// Removing and restoring the bone transforms of an entity animated by a controller component over a
// real hierarchy: bones flattened under the skeleton root, kept where they carry components, are
// exposed or parent something kept, the skinned mesh moved to its root bone and let go of its
// bones; restoring builds the missing bone, re-parents by node paths, poses the bones from the
// skeleton and gives the mesh its bones back by their hashes.
#include "animation/rig/bone_transforms.h"

#include <gtest/gtest.h>

#include <cstring>

#include "animation/clips/clip_asset.h"
#include "animation/controller/controller_animation_component.h"
#include "animation/controller/controller_component_rig_operations.h"
#include "animation/controller/controller_override_asset.h"
#include "animation/controller/state_machine_asset.h"
#include "animation/graphs/graph_driven_component.h"
#include "animation/rig/hashed_name_table.h"
#include "animation/rig/skeleton_asset.h"
#include "animation/tests/rig/skeleton_test_rigs.h"
#include "foundation/hashes/crc32.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity_creation.h"
#include "objects/transforms/transform.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/renderers/skinned_renderer.h"
#include "render/tests/pipeline/nodes/renderer_test_support.h"

namespace {

// Hashes the characters without the terminator. The skeleton's identifiers and the mesh's bone
// hashes both come from here, each over a node's whole path, so "Upper/Lower" matches and "Lower"
// alone would not.
uint32_t Crc(const char* text) { return Crc32(text, std::strlen(text)); }

void RegisterBoneTransformTestClasses() {
  RegisterClipAssetClasses();
  RegisterStateMachineAssetClasses();
  RegisterControllerOverrideAssetClass();
  RegisterControllerAnimationComponentClass();
  RegisterSkeletonAssetClass();
}

// body (controller) > Upper > (Lower > Marker, Sword (skinned)), body > Skin (skinned, bones Upper
// and Lower); the skeleton: "", "Upper", "Upper/Lower", "Upper/Lower/Hand" (no transform).
class BoneTransforms : public RendererTest {
 protected:
  // The classes are defined and the extra registration function is set before the base SetUp runs;
  // entities and components are created only after it.
  void SetUp() override {
    ASSERT_TRUE(DefineMeshClass());
    ASSERT_TRUE(DefineSkinnedRendererClass());
    ASSERT_TRUE(DefineGraphDrivenComponentClass());
    furtherClasses = &RegisterBoneTransformTestClasses;
    RendererTest::SetUp();
    GraphStageScheduler::Get();
    body = Node("body", nullptr);
    upper = Node("Upper", body);
    lower = Node("Lower", upper);
    marker = Node("Marker", lower);
    sword = Node("Sword", upper);
    skin = Node("Skin", body);
    // Relative to body, Upper stands at (0, 2, 0) and Lower, one unit along x from it, at (1, 2,
    // 0). The removal test compares world positions against this layout.
    T(upper)->SetLocalPosition({0, 2, 0});
    T(lower)->SetLocalPosition({1, 0, 0});
    CoreString error;
    skinRenderer = static_cast<SkinnedRenderer*>(AddComponentByName(skin, "SkinnedRenderer", &error));
    ASSERT_NE(skinRenderer, nullptr) << error.CStr();
    // This renderer gets no bones. It is there so that Sword carries a component, which makes
    // Sword, and with it its parent Upper, something that removal has to keep.
    ASSERT_NE(AddComponentByName(sword, "SkinnedRenderer", &error), nullptr) << error.CStr();
    // Bones are given as the object ids of transforms, not of entities, in the order Upper, Lower.
    const GlobalObjectId bones[2] = {T(upper)->GetObjectId(), T(lower)->GetObjectId()};
    skinRenderer->SetBones(bones, 2);
    skinRenderer->SetRootBone(T(upper)->GetObjectId());
    component =
        static_cast<ControllerAnimationComponent*>(AddComponentByName(body, "ControllerAnimationComponent", &error));
    ASSERT_NE(component, nullptr) << error.CStr();

    // Index i is the skeleton node i of the four node rig. No entity is made for
    // "Upper/Lower/Hand", so restoring has to create it.
    const char* const paths[4] = {"", "Upper", "Upper/Lower", "Upper/Lower/Hand"};
    for (uint32_t i = 0; i < 4; ++i) {
      // The identifiers hold only hashes, and the name table is filled from the same paths so that
      // a hash can be traced back to a path. Both have to be complete before the rig description
      // is handed to the asset.
      rig.description->GetSkeleton()->Identifiers()[i] = Crc(paths[i]);
      HashedNameTable::AddPath(names, paths[i]);
    }
    asset = static_cast<SkeletonAsset*>(CreateObjectOfType(&SkeletonAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    ASSERT_TRUE(asset->SetRigDescription(rig.description, &names));
    component->skeletonAsset = asset->GetObjectId();
  }
  void TearDown() override {
    // The checks for null matter because googletest calls TearDown even when an ASSERT ended SetUp
    // early, and because only one test creates a mesh. Destroying body takes all the other
    // entities with it, as they are parented below it.
    if (body != nullptr) DestroyEntityHierarchy(body);
    if (asset != nullptr) DestroyObjectNow(asset);
    if (mesh != nullptr) DestroyObjectNow(mesh);
    GraphStageScheduler::DestroyInstance();
    RendererTest::TearDown();
    furtherClasses = nullptr;
    UndefineSkinnedRendererClass();
    UndefineMeshClass();
  }
  // Makes an entity with nothing but a transform, which is what removal regards as a bare bone.
  // EXPECT is used because ASSERT cannot be used in a function that returns a value.
  Entity* Node(const char* name, Entity* parent) {
    Entity* entity = CreateEntityWithComponents(CoreString(name), "TransformComponent", nullptr);
    EXPECT_NE(entity, nullptr);
    if (parent != nullptr) { EXPECT_TRUE(T(entity)->SetParent(T(parent), 0)); }
    return entity;
  }
  static TransformComponent* T(Entity* entity) { return GetTransformOfEntity(entity); }
  // Looks an object up by id, so a test can ask about one that may have been destroyed without
  // touching its old pointer.
  static bool Alive(GlobalObjectId id) { return FindRegisteredObjectById(id) != nullptr; }

  TestRig rig{4};
  HashedNameTable names;
  SkeletonAsset* asset = nullptr;
  Mesh* mesh = nullptr;
  Entity* body = nullptr;
  Entity* upper = nullptr;
  Entity* lower = nullptr;
  Entity* marker = nullptr;
  Entity* sword = nullptr;
  Entity* skin = nullptr;
  SkinnedRenderer* skinRenderer = nullptr;
  ControllerAnimationComponent* component = nullptr;
};

TEST_F(BoneTransforms, RemovedBonesKeepWhatIsUsedAndRestoredBonesFollowTheSkeleton) {
  // Positions and ids are read before the removal, since afterwards some of these objects no
  // longer exist and the others have moved.
  const Float3 lowerWorld = T(lower)->GetWorldPosition();
  const Float3 upperWorld = T(upper)->GetWorldPosition();
  const GlobalObjectId markerId = marker->GetObjectId();
  const GlobalObjectId lowerId = T(lower)->GetObjectId();
  const GlobalObjectId upperId = T(upper)->GetObjectId();
  // An exposed entry is matched by the last name of its path, so the first keeps Lower. The second
  // matches no transform and must simply have no effect.
  const char* const exposed[2] = {"Upper/Lower", "Nobody"};
  ASSERT_EQ(component->bindToTransforms, 1);
  RemoveBoneTransforms(body, exposed, 2);

  EXPECT_EQ(component->bindToTransforms, 0);
  EXPECT_FALSE(Alive(markerId)) << "a bare transform nobody exposed goes";
  ASSERT_TRUE(Alive(lowerId)) << "exposed by its path's last name";
  ASSERT_TRUE(Alive(upperId)) << "the parent of a transform with components";
  // Lower was a child of Upper and is now a direct child of body. Its world position must not
  // change, so its local position has to go from (1, 0, 0) to (1, 2, 0).
  EXPECT_EQ(T(lower)->GetParent(), T(body)) << "bones sit directly under the root";
  EXPECT_EQ(T(sword)->GetParent(), T(upper)) << "attachments stay with their bone";
  const Float3 moved = T(lower)->GetWorldPosition();
  EXPECT_NEAR(moved.x, lowerWorld.x, 1e-5f);
  EXPECT_NEAR(moved.y, lowerWorld.y, 1e-5f);
  // An id of 0 means no object: the renderer has let go of its root bone as well as its bone list.
  EXPECT_EQ(skinRenderer->GetRootBone(), 0);
  EXPECT_EQ(skinRenderer->GetBones().size, 0u);
  const Float3 skinAt = T(skin)->GetWorldPosition();
  // Skin started at body's own height and has to rise to Upper's, 2 units higher, because it no
  // longer has a root bone to place it.
  EXPECT_NEAR(skinAt.y, upperWorld.y, 1e-5f) << "the mesh stands where its root bone stood";

  // A second removal finds the flag already clear.
  RemoveBoneTransforms(body, nullptr, 0);
  // Nothing is exposed this time, so a removal that really ran would delete the bare Lower. It
  // survives because the call stops at the cleared flag.
  EXPECT_TRUE(Alive(lowerId));
  EXPECT_EQ(T(lower)->GetParent(), T(body));

  // Restoring: the mesh names its root bone and bones by hash; 77 is no node.
  mesh = static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  ASSERT_NE(mesh, nullptr);
  // The mesh is filled in and assigned before the restore, because the renderer lost its own bones
  // and can only get them back from the mesh's hashes.
  mesh->rootBoneNameHash = Crc("Upper");
  ASSERT_TRUE(ResizeArrayElements(mesh->boneNameHashes, 3, kMemoryTagDefault));
  mesh->boneNameHashes[0] = Crc("Upper/Lower");
  mesh->boneNameHashes[1] = Crc("Upper");
  mesh->boneNameHashes[2] = 77;
  skinRenderer->SetMeshObject(mesh);
  RestoreBoneTransforms(body);

  EXPECT_EQ(component->bindToTransforms, 1);
  EXPECT_EQ(T(lower)->GetParent(), T(upper));
  // Looked up by path from body, which proves both that Hand was created and that it hangs in the
  // right place.
  TransformComponent* hand = T(body)->FindChildByPath("Upper/Lower/Hand", false);
  ASSERT_NE(hand, nullptr) << "a node without a transform gets one";
  // Each bone's local pose is the skeleton's: node i at (0.5 i, 1, -0.25 i).
  for (uint32_t i = 1; i < 4; ++i) {
    // The index follows the skeleton's nodes, and node 0, the root, is left out. For i = 2 the
    // expected position is (1, 1, -0.5), which replaces the (1, 0, 0) Lower was given in SetUp.
    const TransformComponent* bone = i == 1 ? T(upper) : i == 2 ? T(lower) : hand;
    const Float3 local = bone->GetLocalPosition();
    EXPECT_EQ(local.x, 0.5f * i) << i;
    EXPECT_EQ(local.y, 1.0f) << i;
    EXPECT_EQ(local.z, -0.25f * i) << i;
  }
  // The same id as before the removal: Upper was kept and is used again, not replaced by a new
  // transform.
  EXPECT_EQ(skinRenderer->GetRootBone(), upperId);
  ASSERT_EQ(skinRenderer->GetBones().size, 3u);
  EXPECT_EQ(skinRenderer->GetBones()[0], lowerId);
  EXPECT_EQ(skinRenderer->GetBones()[1], upperId);
  // A hash without a node leaves an empty entry instead of being dropped, so every position in the
  // renderer's list still agrees with the mesh's list.
  EXPECT_EQ(skinRenderer->GetBones()[2], 0);
  skinRenderer->SetMeshObject(nullptr);
}

TEST_F(BoneTransforms, TheBoundRigTellsItsTransformsAndTakesTheRootFromTheEntity) {
  // Not bound: nothing is driven and there is no root state to write.
  component->Unbind();
  ASSERT_EQ(component->rig.bound, 0);
  EXPECT_FALSE(IsTransformBound(*component, T(upper)));
  // There is nothing to compare afterwards: the check is that the call returns although the rig
  // has no root state.
  CopyTransformToRootState(*component, kCopyRootPosition);

  // Bound over the skeleton: its node transforms are driven, the others are not.
  component->Bind();
  ASSERT_EQ(component->rig.bound, 1);
  ASSERT_NE(component->rig.rootState, nullptr);
  EXPECT_TRUE(IsTransformBound(*component, T(upper)));
  EXPECT_TRUE(IsTransformBound(*component, T(lower)));
  // Marker is a child of a driven bone but is not a node of the skeleton, so it does not count as
  // bound.
  EXPECT_FALSE(IsTransformBound(*component, T(marker)));
  EXPECT_FALSE(IsTransformBound(*component, nullptr));
  EXPECT_EQ(GetBoneTransform(*component, 0), nullptr) << "a generic skeleton maps no human bone";
  // Position only, then rotation only, then both with the scale.
  T(body)->SetLocalPosition({3, 4, 5});
  CopyTransformToRootState(*component, kCopyRootPosition);
  // A reference and not a copy, so the checks below see what each later call writes. It is valid
  // only while the component stays bound.
  const PoseTransform& root = component->rig.rootState->previousRoot;
  EXPECT_EQ(root.position.x, 3.0f);
  EXPECT_EQ(root.position.z, 5.0f);
  EXPECT_EQ(root.rotation.w, 1.0f);
  T(body)->SetLocalRotation(Quat{0, 0.6f, 0, 0.8f});
  // Moved away from the stored (3, 4, 5), so that x still reading 3 proves the call with only the
  // rotation flag leaves the position alone.
  T(body)->SetLocalPosition({0, 0, 0});
  CopyTransformToRootState(*component, kCopyRootRotation);
  EXPECT_EQ(root.position.x, 3.0f) << "the position stays";
  EXPECT_NEAR(root.rotation.y, 0.6f, 1e-6f);
  T(body)->SetLocalScale({2, 2, 2});
  // The flags combine. The position that the previous call skipped is now taken over, so x drops
  // from 3 to 0.
  CopyTransformToRootState(*component, kCopyRootPosition | kCopyRootRotation | kCopyRootScale);
  EXPECT_EQ(root.position.x, 0.0f);
  EXPECT_NEAR(root.rotation.w, 0.8f, 1e-6f);
  EXPECT_NEAR(root.scale.y, 2.0f, 1e-6f);
}

}  // namespace
