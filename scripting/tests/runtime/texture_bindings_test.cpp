// The texture, render target, texture region, screen element and layout bindings called from C#:
// the default anisotropy limits are applied once, a texture that cannot be initialised leaves no
// object behind, raw data and encoded bytes are checked before anything changes, pixel arrays
// follow the level sizes and the readability rule, render targets map depth bits and keep their
// description once made, regions lie inside their texture, EdgeOffsets grow and shrink rectangles
// and hit tests exclude the far edges, and a layout pivot moves the rectangle but not the position.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/tests/support/recording_render_device.h"
#include "graphics/device/view/device_view.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "render/lighting/cameras/camera.h"
#include "render/pipeline/immediate/screen_element.h"
#include "render/pipeline/immediate/screen_element_registry.h"
#include "render/pipeline/immediate/screen_texture_element.h"
#include "render/textures/sprites/sprite.h"
#include "render/textures/sprites/sprite_render_component.h"
#include "render/textures/targets/render_target_pool.h"
#include "render/textures/texture.h"
#include "render/textures/texture2d.h"
#include "render/textures/texture_classes.h"
#include "render/textures/ui/layout_rect_component.h"
#include "scripting/tests/bindings/support/binding_test_fixture.h"
#include "scripting/tests/bindings/support/managed_test_run.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

// Runs managed texture, screen element and layout tests against a device that records its calls.
// The fixture fills in the capability table, fixes the display at 800 by 600 and counts layout
// rectangle changes through a global listener. Several tests rest wholly on the managed method's
// result; others prepare native objects first and afterwards compare object counts, recorded
// device calls, native fields or the change counter. Entities are destroyed from the fixture's own
// list, and sprites and textures still alive at the end are collected by class.
bool Display800x600(int32_t* width, int32_t* height) {
  *width = 800;
  *height = 600;
  return true;
}

// The listener is a plain function that receives nothing but the component, so its count has to
// live in a global. Tests set it to zero just before the run they want to measure.
int gRectChanges = 0;
void CountRectChange(LayoutRectComponent&) { ++gRectChanges; }

class TextureBindings : public BindingTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineTextureClasses());
    ASSERT_TRUE(DefineSpriteClass());
    DefineCameraClass();
    ASSERT_TRUE(DefineScreenElementClasses());
    ASSERT_TRUE(DefineLayoutRectComponentClass());
    BindingTest::SetUp();
    GraphicsCapabilities* caps = GetGraphicsCapabilities();
    // Every byte of both format tables becomes 1, so a refusal in a test comes from the arguments
    // the script passed and not from what the device is said to support.
    std::memset(caps->textureFormatSupported, 1, sizeof caps->textureFormatSupported);
    std::memset(caps->renderTextureFormatSupported, 1, sizeof caps->renderTextureFormatSupported);
    caps->nonPowerOfTwoSupport = 2;
    caps->maxTextureSize = 16384;
    caps->supports3DTextures = 1;
    caps->supportsTextureArrays = 1;
    caps->supportsCubeMapArrays = 1;
    caps->maxTextureArraySlices = 16;
    // This state belongs to the class and outlives a test, so it is reset here and again in
    // TearDown; otherwise one test would start from what another left.
    Texture::ResetGlobalTextureState();
    // The recording device is a member of the fixture, so the registry must get its earlier device
    // back before the fixture is destroyed.
    previous = GetCurrentRenderDevice();
    SetCurrentRenderDevice(&device);
    SetDisplaySizeSource(&Display800x600);
    CreateScreenElementRegistry();
    ASSERT_TRUE(StartRenderTargetPool());
    gRectChanges = 0;
    SetLayoutRectDimensionsListener(&CountRectChange);
  }
  void TearDown() override {
    // The listener goes first, so destroying the entities below no longer reaches the counter.
    SetLayoutRectDimensionsListener(nullptr);
    for (Entity* entity : entities) DestroyEntityHierarchy(entity);
    // The pool stops before the sweep over textures, so the sweep cannot destroy a target that the
    // pool still holds.
    StopRenderTargetPool();
    // Sprites go before the textures they are cut from.
    DestroyObjectsOf(&Sprite::typeInfo);
    DestroyObjectsOf(&Texture::typeInfo);
    DestroyScreenElementRegistry();
    SetDisplaySizeSource(nullptr);
    SetCurrentRenderDevice(previous);
    Texture::ResetGlobalTextureState();
    BindingTest::TearDown();
    UndefineLayoutRectComponentClass();
    UndefineScreenElementClasses();
    UndefineCameraClass();
    UndefineSpriteClass();
    UndefineTextureClasses();
  }
  static size_t CountObjectsOf(const TypeInfo* type) {
    DynamicArray<Object*> objects{nullptr, kMemoryTagDefault, 0, 0};
    CollectObjectsOfClass(type, objects, 0);
    // The size is read before the storage is freed by hand.
    const size_t count = objects.size;
    objects.FreeStorage();
    return count;
  }
  static void DestroyObjectsOf(const TypeInfo* type) {
    DynamicArray<Object*> objects{nullptr, kMemoryTagDefault, 0, 0};
    // The objects are gathered into an array first and destroyed afterwards, so the object table
    // is not changed while it is being walked.
    CollectObjectsOfClass(type, objects, 0);
    for (Object* object : objects) DestroyObjectNow(object);
    objects.FreeStorage();
  }
  // The component names form a list ended by a null pointer. With second left out, its own null
  // already ends the list after the first name.
  Entity* NewEntity(const char* name, const char* first, const char* second = nullptr) {
    Entity* entity = CreateEntityWithComponents(CoreString(name), first, second, nullptr);
    EXPECT_NE(entity, nullptr);
    entities.push_back(entity);
    return entity;
  }

  RecordingRenderDevice device;
  RenderDevice* previous = nullptr;
  std::vector<Entity*> entities;
};

TEST_F(TextureBindings, DefaultAnisotropyLimitsAreAppliedOnce) {
  // The starting limits differ from the 9 and 16 that the script leaves, so its first run is a
  // real change.
  Texture::SetAnisotropyLimits(2, 4);
  auto* texture = static_cast<Texture2D*>(CreateObjectOfType(&Texture2D::typeInfo, 0, kMemoryTagDefault, 0));
  ASSERT_NE(texture, nullptr);
  texture->ResetToDefaults();
  // An initialised texture has to exist, or there would be nothing to send the new limits to.
  ASSERT_TRUE(texture->InitTexture(4, 4, kPixelFormatRGBA32, 0, 1, -1, nullptr));
  texture->CompleteSetup(4);
  // Calls recorded while the texture was being made are dropped, so the count below belongs to the
  // script alone.
  device.calls.clear();
  ASSERT_TRUE(RunManaged("TextureTests:SetDefaultAnisotropyLimits"));
  int32_t minimum = 0, maximum = 0;
  Texture::GetAnisotropyLimits(&minimum, &maximum);
  EXPECT_EQ(minimum, 9);
  EXPECT_EQ(maximum, 16);
  EXPECT_GT(device.Count(kRenderDeviceOperationSetTextureParameters), 0u) << "the new limits reach the textures";
  device.calls.clear();
  ASSERT_TRUE(RunManaged("TextureTests:SetDefaultAnisotropyLimits"));
  EXPECT_EQ(device.Count(kRenderDeviceOperationSetTextureParameters), 0u) << "the same limits again apply nothing";
}

TEST_F(TextureBindings, ATextureThatCannotBeInitialisedLeavesNoObject) {
  // Counting from the root type takes in objects of every class, so a leftover of another kind
  // would show as well as a texture.
  const size_t before = CountObjectsOf(Object::GetRootTypeInfo());
  EXPECT_TRUE(RunManaged("TextureTests:CreateWithAnUnusableFormat"));
  EXPECT_EQ(CountObjectsOf(Object::GetRootTypeInfo()), before);
}

TEST_F(TextureBindings, RawDataIsCheckedAndJpegQualityIsClamped) {
  EXPECT_TRUE(RunManaged("TextureTests:RawDataAndJpegQuality"));
}

TEST_F(TextureBindings, ImageBytesThatDoNotDecodeLeaveTheTextureAsItWas) {
  EXPECT_TRUE(RunManaged("TextureTests:BadImageBytesLeaveTheTextureAlone"));
}

TEST_F(TextureBindings, AnAtlasLeavesOutUnreadableSources) {
  EXPECT_TRUE(RunManaged("TextureTests:AtlasLeavesOutUnreadableSources"));
}

TEST_F(TextureBindings, ReadsOfMoreThanAMegabyteArriveWhole) {
  EXPECT_TRUE(RunManaged("TextureTests:LargeReadsArriveWhole"));
}

TEST_F(TextureBindings, PixelArraysFollowTheLevelSizes) { EXPECT_TRUE(RunManaged("TextureTests:PixelArrays")); }

TEST_F(TextureBindings, EveryPixelBindingRaisesOnAnUnreadableTexture) {
  EXPECT_TRUE(RunManaged("TextureTests:UnreadableTexturesRaise"));
}

TEST_F(TextureBindings, CubeVolumeAndArrayTexturesSizeTheirArraysByLevel) {
  EXPECT_TRUE(RunManaged("TextureTests:OtherTextureKinds"));
}

TEST_F(TextureBindings, RenderTargetsMapDepthBitsAndKeepTheirDescriptionOnceMade) {
  EXPECT_TRUE(RunManaged("TextureTests:RenderTargets"));
}

TEST_F(TextureBindings, RegionsLieInsideTheirTextureWithAPositiveScale) {
  EXPECT_TRUE(RunManaged("TextureTests:TextureRegions"));
}

TEST_F(TextureBindings, EdgeOffsetsAndHitTestsOfTextureElements) {
  Entity* entity = NewEntity("element", "TransformComponent", "ScreenTextureElement");
  ASSERT_NE(entity, nullptr);
  TransformComponent* transform = GetTransformOfEntity(entity);
  // No scale: the element's rectangle is its pixel rectangle.
  transform->SetLocalScale({0.0f, 0.0f, 1.0f});
  auto* element = static_cast<ScreenTextureElement*>(FindComponentOfType(entity, &ScreenTextureElement::typeInfo));
  ASSERT_NE(element, nullptr);
  EXPECT_TRUE(RunManaged("TextureTests:EdgeOffsetsAndHitTests", {GetOrCreateScriptObject(element)}));
  // The two sides hold different values, so a border that arrived on the wrong side would be
  // noticed.
  EXPECT_EQ(element->GetBorders().left, 1);
  EXPECT_EQ(element->GetBorders().bottom, 4);
}

TEST_F(TextureBindings, APivotMovesTheRectangleButNotThePosition) {
  // The component is created under the name LayoutTransformComponent but found by the type
  // LayoutRectComponent.
  Entity* entity = NewEntity("rect", "LayoutTransformComponent");
  ASSERT_NE(entity, nullptr);
  auto* layout = static_cast<LayoutRectComponent*>(FindComponentOfType(entity, &LayoutRectComponent::typeInfo));
  ASSERT_NE(layout, nullptr);
  // Both anchors lie at the same point, so there is no span between them to add to the size, which
  // comes from the size offset of 100 by 50.
  layout->SetAnchorMin({0.5f, 0.5f});
  layout->SetAnchorMax({0.5f, 0.5f});
  layout->SetPositionOffset({0.0f, 0.0f});
  layout->SetSizeOffset({100.0f, 50.0f});
  layout->SetPivot({0.5f, 0.5f});
  const Float3 position = layout->GetLocalPosition();
  // Changes counted during the setters above are discarded; only those made by the script matter.
  gRectChanges = 0;
  EXPECT_TRUE(RunManaged("TextureTests:LayoutPivotAndTolerance", {GetOrCreateScriptObject(layout)}));
  EXPECT_EQ(gRectChanges, 1) << "the new pivot changed the rectangle once";
  const Float3 after = layout->GetLocalPosition();
  // The comparison is exact, not approximate: a new pivot must leave each coordinate with the very
  // same value.
  EXPECT_EQ(after.x, position.x);
  EXPECT_EQ(after.y, position.y);
  EXPECT_EQ(after.z, position.z);
  gRectChanges = 0;
  // For a sense of scale, neighbouring float values near 100 are about 0.0000076 apart, so ten
  // such steps come to about 0.000076.
  EXPECT_TRUE(RunManaged("TextureTests:SizeWithinTolerance", {GetOrCreateScriptObject(layout)}));
  EXPECT_EQ(gRectChanges, 0) << "a size within 10 units in the last place is no change";
}

}  // namespace
