// The light bindings called from C#: the shadow weight kept within 0..1 with a warning, the checked
// enumerations raising before anything changes, a colour change leaving a record someone else
// holds alone, the command buffers of the four events (indexes compared unsigned, every entry of a
// buffer removed at once, one handle per entry), the lights of a type in a layer and the layer
// names.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/memory/memory_manager.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/global_slots.h"
#include "objects/tags/tag_and_layer_registry.h"
#include "objects/tests/entities/tracked_entities.h"
#include "render/lighting/lights/light.h"
#include "render/pipeline/loop/command_buffer.h"
#include "scripting/bindings/operation_handles.h"
#include "scripting/manager/script_manager_base.h"
#include "scripting/tests/bindings/support/binding_test_fixture.h"
#include "scripting/tests/bindings/support/managed_test_run.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

class LightBindings : public BindingTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineLightClass());
    BindingTest::SetUp();
    registry = static_cast<TagAndLayerRegistry*>(CreateObjectInstance<TagAndLayerRegistry>(kMemoryTagDefault, 0));
    ASSERT_NE(registry, nullptr);
    registry->ResetToDefaults();
    SetGlobalSlot(kSlotTagAndLayerRegistry, registry);
  }
  void TearDown() override {
    for (Entity* entity : entities) DestroyEntityHierarchy(entity);
    SetGlobalSlot(kSlotTagAndLayerRegistry, nullptr);
    registry->~TagAndLayerRegistry();
    FreeTagged(registry, kMemoryTagDefault);
    BindingTest::TearDown();
    UndefineLightClass();
  }
  Light* NewLight(const char* name) {
    return NewTrackedEntityComponent<Light>(entities, name, "Light");
  }

  std::vector<Entity*> entities;
  TagAndLayerRegistry* registry = nullptr;
};

TEST_F(LightBindings, ShadowWeightAndCheckedSettings) {
  Light* light = NewLight("L");
  ASSERT_NE(light, nullptr);
  EXPECT_TRUE(RunManaged("LightTests:ShadowWeightAndCheckedSettings", {GetOrCreateScriptObject(light)}));
  EXPECT_EQ(light->GetRenderData()->shadows.type, 1);
  EXPECT_EQ(light->GetRenderData()->renderMode, 2);
}

TEST_F(LightBindings, AColourChangeLeavesAHeldRecordAlone) {
  Light* light = NewLight("L");
  ASSERT_NE(light, nullptr);
  // What a camera's visible-light list keeps for the rest of its frame.
  LightRenderData* held = light->GetRenderData();
  held->AddReference();
  const FloatColor before = held->color;
  EXPECT_TRUE(RunManaged("LightTests:ColourOfAHeldRecord", {GetOrCreateScriptObject(light)}));
  EXPECT_NE(light->GetRenderData(), held) << "the light took a record of its own";
  EXPECT_EQ(held->color.r, before.r);
  EXPECT_EQ(held->color.g, before.g);
  EXPECT_EQ(light->GetRenderData()->color.g, 0.0f);
  EXPECT_EQ(held->GetReferenceCount(), 1) << "the light let go of the held record";
  held->ReleaseReference();
}

TEST_F(LightBindings, CommandBuffersOfTheFourEvents) {
  Light* light = NewLight("L");
  ASSERT_NE(light, nullptr);
  CommandBuffer* buffer = CommandBuffer::Construct(kMemoryTagCommandBuffer);
  ASSERT_NE(buffer, nullptr);
  buffer->AddReference();  // the test's own; the script releases the handle's
  ManagedObject* handle = NewNativePointerHandle(FindEngineManagedClass("CommandBuffer"), "native", buffer);
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(RunManaged("LightTests:CommandBuffersOfTheEvents", {GetOrCreateScriptObject(light), handle}));
  EXPECT_EQ(buffer->GetReferenceCount(), 1) << "neither the events nor the handles hold the buffer";
  buffer->Release();
}

TEST_F(LightBindings, TheLightsOfATypeInALayerAndTheLayerNames) {
  Light* spot = NewLight("Spot");
  Light* point = NewLight("Point");
  ASSERT_NE(spot, nullptr);
  ASSERT_NE(point, nullptr);
  spot->SetType(kLightTypeSpot);
  spot->SetCullingMask((1u << 0) | (1u << 3));
  point->SetType(kLightTypePoint);
  point->SetCullingMask(1u << 0);
  EXPECT_TRUE(RunManaged("LightTests:LightsOfATypeAndLayerNames", {GetOrCreateScriptObject(spot)}));
}

}  // namespace
