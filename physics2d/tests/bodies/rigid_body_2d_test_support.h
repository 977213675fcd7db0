// The 2D rigid-body tests' fixture: the 2D physics fixture with a frame clock (fixed and frame delta
// 0.02 s), entities with transforms, and loose objects read from their stored forms.
#pragma once

#include <cstdint>
#include <vector>

#include "app/frame_clock.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/transforms/transform.h"
#include "physics2d/bodies/rigid_body_component_2d.h"
#include "physics2d/tests/module/physics2d_test_support.h"
#include "serialization/archives/reference_remapper.h"
#include "serialization/tests/stored_bytes.h"
#include "serialization/tests/stored_object.h"

class RigidBody2DTest : public Physics2DTest {
 protected:
  void SetUp() override {
    Physics2DTest::SetUp();
    clock = new FrameClock(kMemoryTagDefault, 0);
    clock->current.delta = 0.02f;
    clock->fixed.delta = 0.02f;
    SetGlobalSlot(kFrameClockGlobalSlot, clock);
  }
  void TearDown() override {
    Physics2DTest::TearDown();
    SetGlobalSlot(kFrameClockGlobalSlot, nullptr);
    delete clock;
  }

  // An entity with a transform (below parent's when given), active or not.
  static Entity* NewEntity(bool active, Entity* parent = nullptr) {
    Entity* entity = CreateEntityWithFlags(CoreString("body"), active, 0, "TransformComponent", nullptr);
    if (parent != nullptr) GetTransformOfEntity(entity)->SetParent(GetTransformOfEntity(parent), 0);
    return entity;
  }

  static RigidBodyComponent2D* AddBody(Entity* entity) {
    return static_cast<RigidBodyComponent2D*>(AddNewComponentOfClass(entity, kClassIdRigidBodyComponent2D));
  }

  // An object of the class outside any Entity, for the stored-form tests; the second one at its
  // defaults.
  template <class T>
  static T* NewLoose() {
    return static_cast<T*>(CreateObjectOfType(&T::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  }
  template <class T>
  static T* NewLooseAtDefaults() {
    T* object = NewLoose<T>();
    object->ResetToDefaults();
    return object;
  }
  // One at its defaults read by the named reader from record stored as an object of className: how
  // a stored form of an earlier version loads.
  template <class T, class Record>
  static T* ReadLooseNamed(Record& record, const char* className, FieldRenameRegistry* renames = nullptr) {
    StoredObject stored;
    stored.Store(record, className);
    T* read = NewLooseAtDefaults<T>();
    stored.ReadNamed(*read, className, 0, renames);
    return read;
  }
  // The same through the binary reader, which must not fail.
  template <class T, class Record>
  static T* ReadLooseBinary(Record& record, const char* className) {
    StoredObject stored;
    stored.Store(record, className);
    T* read = NewLooseAtDefaults<T>();
    stored.ReadBinary<BinaryReader>(*read);
    EXPECT_FALSE(stored.failed);
    return read;
  }
  // The stored bytes of source read back by the binary reader, the byte-swapped ones (swapped) by
  // the swapping reader, and the record read by the named reader over the describer's tree: each
  // into a new loose object that check is given.
  template <class T, class Check>
  static void ExpectEveryReaderGivesBack(T& source, const std::vector<uint8_t>& bytes,
                                         const std::vector<uint8_t>& swapped, const char* className, Check check) {
    {
      T* read = NewLoose<T>();
      ASSERT_TRUE(ReadStoredBytes<BinaryReader>(*read, bytes));
      check(*read);
    }
    {
      T* read = NewLoose<T>();
      ASSERT_TRUE(ReadStoredBytes<SwappedBinaryReader>(*read, swapped));
      check(*read);
    }
    {
      StoredObject stored;
      stored.Store(source, className);
      T* read = NewLoose<T>();
      stored.ReadNamed(*read, className);
      EXPECT_FALSE(stored.failed);
      check(*read);
    }
  }

  FrameClock* clock = nullptr;
};

// A remapper that counts its visits and moves every reference by 1000.
struct OffsettingRemapper : RemapperFunctor {
  int visits = 0;
  GlobalObjectId Remap(GlobalObjectId reference, uint32_t) override {
    ++visits;
    return reference + 1000;
  }
};
