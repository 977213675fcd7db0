/*
 * Builds the world the clip player tests run in and takes it down again. SetUp starts the object
 * system and binding resolution, installs a frame clock at time 0, then creates the root entity
 * with its float component and clip player. NewClip makes clips whose tracks name the "arm" child
 * and that float component, and remembers their ids. TearDown runs in reverse: the entities first,
 * then the clips, then the clock and the two systems.
 */
#include "animation/tests/clips/clip_player_fixture.h"

#include "serialization/archives/archives.h"
#include "serialization/transfers/object_pointer_transfers.h"

TypeInfo FloatHolder::typeInfo;

// The base goes first, then the float under the name "value", the same name that NewClip gives as
// its float track's attribute.
template <class Archive>
void FloatHolder::Transfer(Archive& archive) {
  Component::Transfer(archive);
  archive.Transfer(value, "value");
}
ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(FloatHolder)

namespace {

void RegisterPlayerTestClasses() {
  RegisterClipAssetClasses();
  RegisterClipPlayerClass();
  RegisterType(MakeTypeRegistration<FloatHolder>(kClassIdFloatHolder, "FloatHolder", &Component::typeInfo,
                                                 &FloatHolder::typeInfo));
}

}  // namespace

void DestroyEntityTree(Entity* entity) {
  TransformComponent* transform = GetTransformOfEntity(entity);
  // The children are copied out, because destroying them can change the list that is being read.
  std::vector<TransformComponent*> children(transform->GetChildren().begin(), transform->GetChildren().end());
  for (TransformComponent* child : children) DestroyEntityTree(child->GetOwner());
  // Deepest first, each entity's components before it; the player's clip copies go with it.
  while (entity->GetComponentCount() != 0) {
    Component* component = entity->GetComponentAt(entity->GetComponentCount() - 1);
    // The slot is dropped before the component is destroyed, so the entity no longer lists it
    // while it goes.
    entity->GetComponentSlots().size -= 1;
    DestroyObjectNow(component);
  }
  DestroyObjectNow(entity);
}

void ClipPlayerTest::SetUp() {
  ASSERT_TRUE(StartObjectSystem(&RegisterPlayerTestClasses));
  StartBindingResolution();
  clock = new FrameClock(kMemoryTagDefault, 0);
  clock->current.time = 0;
  clock->inFixedStep = false;
  SetGlobalSlot(kFrameClockGlobalSlot, clock);
  SetGlobalModeFlag(true);
  root = NewEntity("root", nullptr);
  arm = NewEntity("arm", root);
  holder = AddComponent<FloatHolder>(root, &FloatHolder::typeInfo);
  player = AddComponent<ClipPlayerComponent>(root, &ClipPlayerComponent::typeInfo);
  player->playAutomatically = 0;
  // Setup is completed once the components are attached and automatic play is off.
  root->CompleteSetup(kSetupCreatedAtRunTime);
}

void ClipPlayerTest::TearDown() {
  // A test that destroys the tree itself sets root to null.
  if (root != nullptr) DestroyEntityTree(root);
  for (GlobalObjectId id : madeClips) DestroyObjectNow(FindRegisteredObjectById(id));
  SetGlobalSlot(kFrameClockGlobalSlot, nullptr);
  delete clock;
  StopBindingResolution();
  SetGlobalModeFlag(true);
  SetClipStateEventSink(nullptr);
  StopObjectSystem();
}

Entity* ClipPlayerTest::NewEntity(const char* name, Entity* parent) {
  auto* entity = static_cast<Entity*>(CreateObjectOfType(&Entity::typeInfo, 0, kPlayerTestTag, kCreateRegisterLocked));
  entity->ResetToDefaults();
  entity->SetName(name);
  entity->SetActiveSelfInHierarchy(true);
  auto* transform = static_cast<TransformComponent*>(
      CreateObjectOfType(&TransformComponent::typeInfo, 0, kPlayerTestTag, kCreateRegisterLocked));
  transform->ResetToDefaults();
  transform->CompleteSetup(kSetupCreatedAtRunTime);
  entity->AddComponentInternal(transform);
  // Only a child has its setup completed here; the caller adds components to a parentless entity
  // and completes it afterwards.
  if (parent != nullptr) {
    transform->SetParent(GetTransformOfEntity(parent), 0);
    entity->CompleteSetup(kSetupCreatedAtRunTime);
  }
  return entity;
}

ClipAsset* ClipPlayerTest::NewClip(const char* name, int32_t wrapMode, float length, float armEnd, float floatEnd) {
  auto* clip = static_cast<ClipAsset*>(CreateObjectOfType(&ClipAsset::typeInfo, 0, kPlayerTestTag, kCreateRegisterLocked));
  clip->SetLegacy(true);
  clip->SetName(name);
  clip->wrapMode = wrapMode;
  Vector3CurveRecord* position = clip->positionCurves.PushBack(Vector3CurveRecord());
  position->path = "arm";
  position->curve.AddKey({0, Float3{0, 0, 0}, Float3{0, 0, 0}, Float3{0, 0, 0}});
  position->curve.AddKey({length, Float3{armEnd, 0, 0}, Float3{0, 0, 0}, Float3{0, 0, 0}});
  FloatCurveRecord* value = clip->floatCurves.PushBack(FloatCurveRecord());
  value->path = "";
  value->classId = kClassIdFloatHolder;
  value->attribute = "value";
  value->curve.AddKey({0, 0, 0, 0});
  value->curve.AddKey({length, floatEnd, 0, 0});
  clip->NotifyCurvesChanged();
  madeClips.push_back(clip->GetObjectId());
  return clip;
}
