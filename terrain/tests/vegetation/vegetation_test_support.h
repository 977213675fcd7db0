// Test support for vegetation responses: an object system with the zone, frame clock and response
// classes, the frame clock in its global slot, the name maps of tags and sheet properties, and zones on
// entities with transforms, activated in the order the test asks for.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "app/frame_clock.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/global_slots.h"
#include "objects/transforms/transform.h"
#include "render/lighting/lazy_list_head.h"
#include "render/lighting/zone_component.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/tag_name_map.h"
#include "terrain/vegetation/vegetation_response.h"

// SetUp works in a fixed order: the classes are defined before the object system starts, and the
// clock is created once it runs. TearDown goes back the other way: scene objects, the global slot,
// the clock, the zone list, the object system, then the name maps. A failed ASSERT in SetUp skips
// the test body, but TearDown still runs.
class VegetationFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineFrameClockClass());
    ASSERT_TRUE(DefineZoneComponentClass());
    ASSERT_TRUE(DefineVegetationResponseClass());
    ASSERT_TRUE(StartObjectSystem());
    clock = static_cast<FrameClock*>(CreateObjectOfType(&FrameClock::typeInfo, 0, kMemoryTagDefault, 0));
    ASSERT_NE(clock, nullptr);
    SetGlobalSlot(kFrameClockGlobalSlot, clock);
    // Remembers whether this fixture made the name map, so that TearDown destroys it only in that
    // case.
    ownsNames = NameToIdMap::Create();
    ownsPropertyNames = !ShaderPropertyName::IsRegistryStarted();
    if (ownsPropertyNames) ShaderPropertyName::InitializeRegistry();
  }
  void TearDown() override {
    for (Entity* entity : entities) DestroyEntityHierarchy(entity);
    for (Object* object : loose) DestroyObjectNow(object);
    // The slot is emptied before the clock is destroyed, so it does not point at a dead object in
    // between.
    SetGlobalSlot(kFrameClockGlobalSlot, nullptr);
    DestroyObjectNow(clock);
    LazyListHead::Destroy(GetZoneList());
    StopObjectSystem();
    if (ownsPropertyNames) ShaderPropertyName::ReleaseRegistry();
    if (ownsNames) NameToIdMap::Destroy();
    UndefineVegetationResponseClass();
    UndefineZoneComponentClass();
  }

  // A zone on an entity at position, listed last.
  ZoneComponent* NewZone(int32_t mode, Float3 position, float strength = 1.0f, float radius = 10.0f) {
    Entity* entity = CreateEntityWithComponents("zone", "TransformComponent", "ZoneComponent", nullptr);
    EXPECT_NE(entity, nullptr);
    entities.push_back(entity);
    GetTransformOfEntity(entity)->SetWorldPosition(position);
    auto* zone = static_cast<ZoneComponent*>(FindComponentOfType(entity, &ZoneComponent::typeInfo));
    zone->mode = mode;
    zone->strength = strength;
    zone->radius = radius;
    // Called by hand after the settings are in place. The order of NewZone calls becomes the
    // walking order of the zone list, and a further call on the same zone moves it to the end.
    zone->BecameActive();
    return zone;
  }
  VegetationResponse* NewResponse() {
    auto* response = static_cast<VegetationResponse*>(
        CreateObjectOfType(&VegetationResponse::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    EXPECT_NE(response, nullptr);
    // Responses have no entity to take them down, so they are kept here for TearDown to destroy
    // one by one.
    loose.push_back(response);
    return response;
  }

  FrameClock* clock = nullptr;
  bool ownsNames = false;
  bool ownsPropertyNames = false;
  std::vector<Entity*> entities;
  std::vector<Object*> loose;
};
