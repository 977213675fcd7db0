// Small classes for the object model's tests and a fixture that runs the object system around each
// test. The standard tree:
//   Object (0)
//     Thing (1)            concrete
//       Gadget (2)         concrete
//     AbstractBase (3)     abstract
//       Widget (4)         concrete
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "objects/core/object.h"
#include "objects/core/object_table.h"

constexpr MemoryTag kTestObjectTag = 40;

class Thing : public Object {
 public:
  Thing(MemoryTag memoryTag, int32_t creationMode) : Object(memoryTag, creationMode) {}
  ~Thing() override { destroyedCount.fetch_add(1); }
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  void CleanupBeforeDestroy() override { cleanupCount.fetch_add(1); }

  static TypeInfo typeInfo;
  static std::atomic<int> destroyedCount;
  static std::atomic<int> cleanupCount;
  int64_t payload = 0;
};

class Gadget : public Thing {
 public:
  using Thing::Thing;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
};

class AbstractBase : public Object {
 public:
  using Object::Object;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
};

class Widget : public AbstractBase {
 public:
  using AbstractBase::AbstractBase;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
};

// A class of its own for each id, derived from Base with nothing added: the stand-in of the engine
// class a test registers under that id. One type and one type record per Base and id in a program.
template <class Base, ClassId kId>
class StandInClass : public Base {
 public:
  using Base::Base;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
};
template <class Base, ClassId kId>
TypeInfo StandInClass<Base, kId>::typeInfo;

// Registers the standard tree (without numbering it).
void RegisterTestClasses();

// The object system with the standard tree, numbered, around every test.
class ObjectSystemTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};
