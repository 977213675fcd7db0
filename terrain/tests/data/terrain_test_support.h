// What the terrain data tests share: a physics module interface that records the height fields it
// makes and each sample modification, a collider that counts its shape rebuilds and relinks itself
// the way terrain colliders do, a component that records the terrain-changed messages its entity
// gets, and the fixture (the object system with the physics and terrain classes).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "physics/colliders/collision_component.h"
#include "physics/system/physics_messages.h"
#include "physics/system/physics_module_interface.h"
#include "physics/terrain/terrain_collision_module.h"
#include "physics/tests/system/physics_test_support.h"
#include "platform/physics_sdk/px_height_field.h"
#include "terrain/data/terrain_asset.h"

// One modifySamples call with its arguments. The samples are kept as a copy, one 32-bit word each,
// so they stay readable after the caller's buffer has gone.
struct RecordedModification {
  int32_t startColumn;
  int32_t startRow;
  uint32_t nbRows;
  uint32_t nbColumns;
  PxHeightFieldFormat format;
  uint32_t stride;
  float thickness;
  uint32_t flags;
  bool shrinkBounds;
  std::vector<uint32_t> words;
};

// Stands in for the kit's height field: keeps what it was made from and what it was asked to write.
class RecordingHeightField : public PxHeightField {
 public:
  // The field frees itself, so it has to come from new, and no pointer to it may be used
  // afterwards.
  void release() override { delete this; }
  bool modifySamples(int32_t startColumn, int32_t startRow, const PxHeightFieldDesc& description,
                     bool shrinkBounds) override {
    RecordedModification record{startColumn, startRow, description.nbRows, description.nbColumns,
                                description.format, description.sampleStride, description.thickness,
                                description.flags, shrinkBounds, {}};
    // Reads the samples as packed 4-byte words: a 5 by 5 rectangle gives 25 words, 100 bytes. The
    // stride is recorded but plays no part in the copy.
    record.words.resize(static_cast<size_t>(description.nbRows) * description.nbColumns);
    std::memcpy(record.words.data(), description.samples, record.words.size() * 4);
    modifications->push_back(record);
    return true;
  }
  // Not owned. It points into the RecordingPhysics that made the field, which must outlive any
  // write to it.
  std::vector<RecordedModification>* modifications = nullptr;
};

// The fields made here share one modification list, so writes to different fields appear in call
// order, without a mark of which field they went to.
class RecordingPhysics : public Physics3DModuleInterface {
 public:
  void* CreateHeightField(const void* description) override {
    const auto& desc = *static_cast<const PxHeightFieldDesc*>(description);
    created.push_back(desc);
    // Pushed together with the description, so createdWords[i] holds the samples of created[i].
    createdWords.emplace_back(static_cast<size_t>(desc.nbRows) * desc.nbColumns);
    std::memcpy(createdWords.back().data(), desc.samples, createdWords.back().size() * 4);
    auto* field = new RecordingHeightField();
    field->modifications = &modifications;
    return field;
  }
  std::vector<PxHeightFieldDesc> created;  // their samples are gone after the call
  std::vector<std::vector<uint32_t>> createdWords;
  std::vector<RecordedModification> modifications;
};

// Counts its shape rebuilds; each rebuild moves its node to the end of the list, as terrain
// colliders relink themselves when they make their shape.
class CountingCollider : public CollisionComponent {
 public:
  // The node's last member points back at the collider, which is how a walk over the list gets
  // from a node to its owner.
  CountingCollider(MemoryTag tag, int32_t mode) : CollisionComponent(tag, mode), node{nullptr, nullptr, this} {}
  // Without this the neighbours would keep pointers to a node inside freed memory.
  ~CountingCollider() override { Unlink(); }
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  void CreateShape(RigidBodyComponent*) override {
    ++rebuilds;
    // Before the first LinkInto there is no list and just the count rises. Unlink leaves the list
    // pointer set, so a rebuild after Unlink puts the node back.
    if (list != nullptr) LinkInto(*list);
  }
  void UpdateScaledGeometry() override {}
  PxTransform GetWorldPoseMatrix(const TransformComponent&) const override { return PxTransform(PxVec3(0, 0, 0)); }
  void OnTransformChanged(uint32_t) override {}

  // A null previous marks a node that is in no list, so a second call does nothing. Clearing both
  // pointers keeps that mark true.
  void Unlink() {
    if (node.previous == nullptr) return;
    node.previous->next = node.next;
    node.next->previous = node.previous;
    node.previous = node.next = nullptr;
  }
  // Adds the node just before the head, which is the end of a circular list. The head must already
  // be linked, to itself when empty, because head.previous is followed. Unlinking first stops a
  // node from being in two places: relinking A in head, A, B gives head, B, A.
  void LinkInto(TerrainColliderNode& head) {
    Unlink();
    list = &head;
    node.previous = head.previous;
    node.next = &head;
    head.previous->next = &node;
    head.previous = &node;
  }

  TerrainColliderNode node;
  TerrainColliderNode* list = nullptr;
  int rebuilds = 0;
  static inline TypeInfo typeInfo;
};
constexpr ClassId kClassIdCountingCollider = 3901;

struct RecordedTerrainChange {
  Entity* entity;
  intptr_t value;
};

// All recorders write to one static log, and each entry names the owning entity so that several
// users can be told apart.
class TerrainChangeRecorder : public Component {
 public:
  TerrainChangeRecorder(MemoryTag tag, int32_t mode) : Component(tag, mode) {}
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static void Record(Object* receiver, int32_t, const MessagePayload& payload) {
    log().push_back({static_cast<Component*>(receiver)->GetOwner(), payload.value});
  }
  // The log lives as long as the process, so entries would carry over from test to test if SetUp
  // didn't clear it.
  static std::vector<RecordedTerrainChange>& log() {
    static std::vector<RecordedTerrainChange> changes;
    return changes;
  }
  static inline TypeInfo typeInfo;
};
constexpr ClassId kClassIdTerrainChangeRecorder = 3902;

// Runs for each test, so the two test classes are looked up by id first and registered just once
// in a registry that already holds them.
inline void RegisterTerrainTestClasses() {
  RegisterPhysicsTestClasses();
  RegisterTerrainCollisionClasses();
  RegisterTerrainAssetClass();
  TypeRegistry* registry = GetTypeRegistry();
  if (registry == nullptr) return;
  if (registry->FindTypeById(kClassIdCountingCollider) == nullptr) {
    RegisterType(MakeTypeRegistration<CountingCollider>(kClassIdCountingCollider, "TerrainTestCollider",
                                                        &CollisionComponent::typeInfo, &CountingCollider::typeInfo));
  }
  if (registry->FindTypeById(kClassIdTerrainChangeRecorder) == nullptr) {
    TypeRegistration registration = MakeTypeRegistration<TerrainChangeRecorder>(
        kClassIdTerrainChangeRecorder, "TerrainTestChangeRecorder", &Component::typeInfo, &TerrainChangeRecorder::typeInfo);
    // This ties the message to Record. Without it the component would exist on its entity but log
    // nothing.
    registration.initializeClass = [] {
      GetMessageRegistry().RegisterHandler(&TerrainChangeRecorder::typeInfo, TerrainChangedMessage,
                                           &TerrainChangeRecorder::Record, nullptr);
    };
    RegisterType(registration);
  }
}

class TerrainTest : public PhysicsTest {
 protected:
  void SetUp() override {
    TerrainChangeRecorder::log().clear();
    // Set before the base SetUp runs, so that the terrain classes are registered along with the
    // physics ones.
    registerClasses = &RegisterTerrainTestClasses;
    PhysicsTest::SetUp();
    previousPhysics = GetPhysics3DModuleInterface();
  }
  void TearDown() override {
    // A derived fixture may have installed an interface that is its own member or a test's local,
    // so the saved one goes back before the rest is taken down.
    SetPhysics3DModuleInterface(previousPhysics);
    PhysicsTest::TearDown();
  }
  // The collider starts in no list. A test that wants it relinked on rebuild calls LinkInto
  // itself.
  CountingCollider* NewCollider() {
    return static_cast<CountingCollider*>(
        CreateObjectOfType(&CountingCollider::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  }
  TerrainAsset* NewAsset() {
    return static_cast<TerrainAsset*>(
        CreateObjectOfType(&TerrainAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  }
  Physics3DModuleInterface* previousPhysics = nullptr;
};
