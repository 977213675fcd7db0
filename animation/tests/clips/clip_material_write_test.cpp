// Clip players writing material properties through a mesh renderer: the renderer's own instance of
// its material takes a float, a vector component and a texture scale-offset component, the shared
// material keeps its values, a built-in property id with both top bits set keeps them, and culling
// follows the renderer's visibility.
#include <gtest/gtest.h>

#include "animation/clips/clip_asset.h"
#include "animation/clips/clip_player.h"
#include "app/frame_clock.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/global_slots.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/renderers/mesh_holder.h"
#include "render/geometry/renderers/mesh_render_component.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/tests/pipeline/nodes/renderer_test_support.h"

namespace {

constexpr int32_t kMaterialClassId = 21;

// The fixture hands this over as a function pointer through furtherClasses, so it takes no
// arguments and captures nothing.
void RegisterClipClasses() {
  RegisterClipAssetClasses();
  RegisterClipPlayerClass();
}

// One entity holds the renderer and the clip player. A test builds a clip with MakeClip, moves the
// clock with Update and then compares the renderer's material with the shared one.
class ClipMaterialWrites : public RendererTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineMeshClass());
    ASSERT_TRUE(DefineMeshHolderClass());
    ASSERT_TRUE(DefineMeshRenderComponentClass());
    // The mesh classes and this pointer must be in place before the base SetUp runs. TearDown
    // undoes them after the base TearDown, in the opposite order.
    furtherClasses = &RegisterClipClasses;
    RendererTest::SetUp();
    clock = new FrameClock(kMemoryTagDefault, 0);
    SetGlobalSlot(kFrameClockGlobalSlot, clock);
    SetGlobalModeFlag(true);
    // These defaults differ from the values sampled later, so a write to the shared material, or a
    // missing write to the instance, shows up.
    shared = NewMaterial(MakeShader(MakeData([](ShaderValueSheet& sheet) {
      sheet.SetFloat(Id("_Gloss"), 0.25f);
      sheet.SetVector(Id("_Tint"), ShaderVector{1, 1, 1, 1});
    })));
    ASSERT_NE(shared, nullptr);
    entity = CreateEntityWithComponents(CoreString("painted"), "TransformComponent", "MeshHolder", nullptr);
    ASSERT_NE(entity, nullptr);
    CoreString error;
    renderer = static_cast<MeshRenderComponent*>(AddComponentByName(entity, "MeshRenderComponent", &error));
    ASSERT_NE(renderer, nullptr) << error.CStr();
    renderer->SetSingleMaterial();
    renderer->SetMaterialAt(shared->GetObjectId(), 0);
    player = static_cast<ClipPlayerComponent*>(AddComponentByName(entity, "ClipPlayerComponent", &error));
    ASSERT_NE(player, nullptr) << error.CStr();
    // Playback should start only through the Play call in MakeClip.
    player->playAutomatically = 0;
  }
  void TearDown() override {
    // The instance is looked up through the renderer, so it must be fetched before the entity and
    // its renderer are destroyed.
    Object* instance = renderer != nullptr ? Instance() : nullptr;
    if (entity != nullptr) DestroyEntityHierarchy(entity);
    if (instance != nullptr && instance != shared && FindRegisteredObjectById(instance->GetObjectId()) == instance) {
      DestroyObjectNow(instance);
    }
    if (clip != nullptr) DestroyObjectNow(clip);
    // The slot is cleared before the clock is deleted so that it never holds a dangling pointer.
    SetGlobalSlot(kFrameClockGlobalSlot, nullptr);
    delete clock;
    RendererTest::TearDown();
    furtherClasses = nullptr;
    UndefineMeshRenderComponentClass();
    UndefineMeshHolderClass();
    UndefineMeshClass();
  }
  // A looping clip over [0, 1] with a material curve from 0 to 2 at each attribute.
  void MakeClip(std::initializer_list<const char*> attributes) {
    // The player refers to its clips by object id, so the clip has to be a registered object and
    // not a local variable.
    clip = static_cast<ClipAsset*>(CreateObjectOfType(&ClipAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    clip->SetLegacy(true);
    clip->SetName("Paint");
    clip->wrapMode = kClipWrapModeLoop;
    for (const char* attribute : attributes) {
      FloatCurveRecord* record = clip->floatCurves.PushBack(FloatCurveRecord());
      record->path = "";
      record->classId = kMaterialClassId;
      record->attribute = attribute;
      record->curve.AddKey({0, 0, 2, 2});
      record->curve.AddKey({1, 2, 2, 2});
    }
    // The records were pushed straight into the list, so the change has to be announced by hand
    // before the player uses the clip.
    clip->NotifyCurvesChanged();
    player->clips.PushBack(clip->GetObjectId());
    ASSERT_TRUE(player->Play("Paint", 0));
  }
  void Update(double time) {
    // The clock and the argument must carry the same time, or the player could see two different
    // frames.
    clock->current.time = time;
    player->Update(time);
  }
  // The reference is resolved anew on every call, since the renderer's slot can change from the
  // shared material to an instance. The result is null when nothing resolves or the object is not
  // a material.
  Material* Instance() {
    const GlobalObjectId reference = renderer->GetMaterialReference(0);
    Object* object = ResolveObjectReference(&reference);
    return object != nullptr && IsA(object, &Material::typeInfo) ? static_cast<Material*>(object) : nullptr;
  }

  FrameClock* clock = nullptr;
  Material* shared = nullptr;
  Entity* entity = nullptr;
  MeshRenderComponent* renderer = nullptr;
  ClipPlayerComponent* player = nullptr;
  ClipAsset* clip = nullptr;
};

TEST_F(ClipMaterialWrites, TheRenderersInstanceTakesTheValuesAndTheSharedMaterialKeepsItsOwn) {
  // Only b and a of the tint are animated, so x and y must keep 1 while z and w take 0.5: one
  // component is written without disturbing the others.
  MakeClip({"_Gloss", "_Tint.b", "_Tint.a"});
  Update(0.25);
  Material* instance = Instance();
  ASSERT_NE(instance, nullptr);
  ASSERT_NE(instance, shared);
  EXPECT_FLOAT_EQ(instance->GetFloat(Id("_Gloss")), 0.5f);
  const ShaderVector tint = instance->GetVector(Id("_Tint"));
  EXPECT_FLOAT_EQ(tint.x, 1.0f);
  EXPECT_FLOAT_EQ(tint.y, 1.0f);
  EXPECT_FLOAT_EQ(tint.z, 0.5f);
  EXPECT_FLOAT_EQ(tint.w, 0.5f);
  EXPECT_FLOAT_EQ(shared->GetFloat(Id("_Gloss")), 0.25f);
  EXPECT_FLOAT_EQ(shared->GetVector(Id("_Tint")).z, 1.0f);
  Update(0.75);
  EXPECT_EQ(Instance(), instance);  // one instance for the renderer's whole life
  EXPECT_FLOAT_EQ(instance->GetFloat(Id("_Gloss")), 1.5f);
}

TEST_F(ClipMaterialWrites, ABuiltinPropertyIdWithBothTopBitsWritesThatProperty) {
  const int32_t dither = Id("_DitherMask");
  ASSERT_EQ(static_cast<uint32_t>(dither) & kBuiltinKindMask, 0xC0000000u);
  // The suffixes select parts of the scale-offset vector: sx is its x, and oy its w.
  MakeClip({"_DitherMask.sx", "_DitherMask.oy"});
  Update(0.25);
  ASSERT_EQ(player->bindings.size, 2u);
  EXPECT_EQ(player->bindings[0].materialPropertyId, dither);
  Material* instance = Instance();
  ASSERT_NE(instance, nullptr);
  const ShaderVector scaleOffset = instance->GetTextureScaleOffset(dither);
  EXPECT_FLOAT_EQ(scaleOffset.x, 0.5f);
  EXPECT_FLOAT_EQ(scaleOffset.w, 0.5f);
  // The property whose id loses the top bits is another one, and stays untouched.
  const ShaderVector other = instance->GetTextureScaleOffset(dither & ~static_cast<int32_t>(kBuiltinKindMask));
  // The untouched values are 1 for scale and 0 for offset. A write through the shortened id would
  // leave 0.5 in both.
  EXPECT_FLOAT_EQ(other.x, 1.0f);
  EXPECT_FLOAT_EQ(other.w, 0.0f);
}

// With culling on, the player is in the update list only while a watched renderer is visible. The
// notifications are sent by hand, so no frame has to be rendered.
TEST_F(ClipMaterialWrites, CullingWatchesTheRendererAndItsVisibilityLinksThePlayer) {
  MakeClip({"_Gloss"});
  player->SetCullingMode(1);
  ASSERT_EQ(player->cullingRenderers.size, 1u);
  EXPECT_EQ(player->cullingRenderers[0], renderer);
  EXPECT_FALSE(player->updateListNode.IsLinked());  // the renderer is not seen yet
  renderer->NotifyBecameVisible();
  EXPECT_EQ(player->anyRendererVisible, 1);
  EXPECT_TRUE(player->updateListNode.IsLinked());
  renderer->NotifyBecameInvisible();
  EXPECT_EQ(player->anyRendererVisible, 0);
  EXPECT_FALSE(player->updateListNode.IsLinked());
}

}  // namespace
