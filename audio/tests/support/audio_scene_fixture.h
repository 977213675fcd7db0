// The audio fixture with a scene: the test's own classes registered beside the audio ones, a frame
// clock of 0.02 s frames in its global slot, and the entities the test makes (a transform and up to
// two components) destroyed at the end, then the sound assets it kept.
#pragma once

#include <vector>

#include "app/frame_clock.h"
#include "audio/tests/support/audio_test_fixture.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/transforms/transform.h"

class AudioSceneTest : public AudioTest {
 protected:
  explicit AudioSceneTest(void (*extraClasses)()) : extraClasses_(extraClasses) {}
  void SetUp() override {
    gAudioTestExtraClasses = extraClasses_;
    AudioTest::SetUp();
    gAudioTestExtraClasses = nullptr;
    clock = new FrameClock(kMemoryTagDefault, 0);
    clock->current.delta = 0.02f;
    clock->current.rate = 50.0f;
    SetGlobalSlot(kSlotFrameClock, clock);
  }
  void TearDown() override {
    for (Entity* entity : entities) DestroyEntityHierarchy(entity);
    for (SoundAsset* asset : assets) DestroyObjectNow(asset);
    SetGlobalSlot(kSlotFrameClock, nullptr);
    delete clock;
    AudioTest::TearDown();
  }
  // Under a parent the entity ends with the parent's hierarchy; otherwise the fixture ends it.
  Entity* NewEntity(const char* first, const char* second = nullptr, Entity* parent = nullptr) {
    Entity* entity = CreateEntityWithComponents(CoreString("e"), "TransformComponent", first, second, nullptr);
    EXPECT_NE(entity, nullptr);
    if (parent != nullptr) {
      GetTransformOfEntity(entity)->SetParent(GetTransformOfEntity(parent), 0);
    } else {
      entities.push_back(entity);
    }
    return entity;
  }

  FrameClock* clock = nullptr;
  std::vector<Entity*> entities;
  std::vector<SoundAsset*> assets;

 private:
  void (*extraClasses_)();
};
