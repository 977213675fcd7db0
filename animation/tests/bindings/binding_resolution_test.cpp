// Binding resolution: field tables hashed by dotted path, which fields bind, the bound values' change
// reports, curve keys with fixed controller names and handlers, and the registry's life.
#include "animation/bindings/binding_resolution.h"

#include <gtest/gtest.h>

#include <cstring>

#include "animation/clips/fixed_controller_names.h"
#include "animation/values/binding_name_hashes.h"
#include "foundation/hashes/crc32.h"
#include "objects/animation/property_binding_registry.h"
#include "objects/core/load_activation_queue.h"
#include "serialization/layouts/layout_tree.h"

namespace {

uint32_t Crc(const char* text) { return Crc32(text, std::strlen(text)); }

// Adds one field node under parent and returns its index, so that nested fields can be hung below
// it. An offset of -1 leaves the node without a recorded offset.
int32_t AddField(LayoutTree& tree, int32_t parent, const char* name, const char* type, int32_t offset,
                 FieldMetaFlags flags = 0) {
  const int32_t index = tree.AddChild(parent);
  tree.nodes[index].fieldName = tree.InternName(name);
  tree.nodes[index].typeName = tree.InternName(type);
  tree.nodes[index].metaFlags = flags;
  if (offset != -1) tree.SetOffset(index, offset);
  return index;
}

// Stands in for a component's memory. The offsets given to AddField must match this layout: pad
// takes 8 bytes, so nested sits at 8 and the two bytes follow at 12 and 13.
struct FakeComponent {
  float pad[2];
  float nested;  // a.b at 8
  uint8_t flag;  // c at 12
  uint8_t enabled;  // d at 13
};

// Ten nodes go in and three records come out: a.b, c and d. The bytes d and e differ in
// kFieldBool, and that flag is what makes d a boolean.
TEST(BindingFieldTable, NestedFieldsBindThroughTheirDottedPathAndOnlyFloatsAndBooleansBind) {
  LayoutTree tree;
  const int32_t a = AddField(tree, 0, "a", "Nested", -1);
  AddField(tree, a, "b", "float", 8);
  AddField(tree, 0, "c", "bool", 12);
  AddField(tree, 0, "d", "UInt8", 13, kFieldBool);
  AddField(tree, 0, "e", "UInt8", 14);                    // a plain byte
  AddField(tree, 0, "f", "float", 16, 0x800000);          // marked not animatable
  AddField(tree, 0, "g", "float", -1);                    // no offset recorded
  AddField(tree, 0, "h", "float", static_cast<int32_t>(0x80000004u));  // a managed field
  AddField(tree, 0, "i", "int", 20);
  FieldTable* table = BuildFieldTable(tree, 300, nullptr);
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->recordCount, 3u);
  // Strictly rising hashes mean the records are sorted and hold no duplicates.
  for (uint32_t i = 1; i < table->recordCount; ++i) EXPECT_LT(table->Records()[i - 1].hash, table->Records()[i].hash);

  FakeComponent component{};
  // A refused path is expected to give type -1, kind 0 and a null target. Plain b is refused
  // because the hash covers the whole path a.b; g is covered by the record count.
  struct Case {
    const char* path;
    ClassId type;
    int32_t kind;
    const void* target;
  };
  const Case cases[] = {{"a.b", kValueTypeFloat, kBoundFloatField, &component.nested},
                        {"c", kValueTypeBool, kBoundBoolField, &component.flag},
                        {"d", kValueTypeBool, kBoundBoolField, &component.enabled},
                        {"b", -1, 0, nullptr},
                        {"a", -1, 0, nullptr},
                        {"e", -1, 0, nullptr},
                        {"f", -1, 0, nullptr},
                        {"h", -1, 0, nullptr},
                        {"i", -1, 0, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    AnimationBindingKey key{0, Crc(c.path), 0, 300, 0, 0};
    // Starts with junk (123 and 99) so that a refusal has to clear the property, not merely leave
    // it alone.
    BoundAnimationProperty bound{123, 99, nullptr, nullptr};
    EXPECT_EQ(FindFieldInTable(*table, bound, key, nullptr, &component), c.type);
    EXPECT_EQ(bound.kind, c.kind);
    // For a bound field entryIndex holds the field's address, the component's address plus the
    // offset: a.b gives the address 8 bytes in.
    EXPECT_EQ(reinterpret_cast<const void*>(bound.entryIndex), c.target);
  }
  // An object curve on a float field does not bind.
  AnimationBindingKey objectKey{0, Crc("a.b"), 0, 300, 0, 1};
  // The key's last member marks an object curve; apart from it this key equals the one that bound
  // a.b above.
  BoundAnimationProperty bound{};
  EXPECT_EQ(FindFieldInTable(*table, bound, objectKey, nullptr, &component), -1);
  FreeTagged(table, kMemoryTagBindingRegistry);
}

TEST(BoundProperty, BooleanFieldsStoreOutsideTheBandAndReportOnlyChanges) {
  uint8_t flag = 0;
  BoundAnimationProperty boolean{reinterpret_cast<uintptr_t>(&flag), kBoundBoolField, nullptr, nullptr};
  // The float is reduced to on or off before it is compared with the stored byte. 0.5 turns 0 into
  // 1 and is a change; 0.9 also means 1, so it is none.
  EXPECT_TRUE(SetBoundFloat(boolean, 0.5f));
  EXPECT_EQ(flag, 1);
  // Reading gives back the stored state as 1.0, not the 0.5 that was written.
  EXPECT_EQ(GetBoundFloat(boolean), 1.0f);
  EXPECT_FALSE(SetBoundFloat(boolean, 0.9f));  // a repeat reports nothing
  EXPECT_TRUE(SetBoundFloat(boolean, 0.0f));
  EXPECT_EQ(flag, 0);
  EXPECT_TRUE(SetBoundFloat(boolean, -0.5f));  // below the lower threshold counts as on too
  EXPECT_EQ(flag, 1);
  float value = 1.0f;
  BoundAnimationProperty number{reinterpret_cast<uintptr_t>(&value), kBoundFloatField, nullptr, nullptr};
  EXPECT_FALSE(SetBoundFloat(number, 1.0f));
  EXPECT_TRUE(SetBoundFloat(number, 2.5f));
  EXPECT_EQ(GetBoundFloat(number), 2.5f);
}

// A handler that claims one attribute name, giving it the hash 77, and keeps a single value
// whatever property it is asked about. It counts claim requests, refused ones included, and never
// binds an object.
class CountingHandler final : public ValueAnimationBindingHandler {
 public:
  // Keeps the pointer and not a copy, so the text must outlive the handler; a string literal does.
  explicit CountingHandler(const char* claimed) : claimed_(claimed) {}
  float GetValue(const BoundAnimationProperty&) override { return stored; }
  void SetValue(const BoundAnimationProperty&, float value) override { stored = value; }
  bool ClaimAttribute(const CoreString& name, bool, AnimationBindingKey& key) override {
    ++claims;
    if (std::strcmp(name.CStr(), claimed_) != 0) return false;
    key.attributeHash = 77;
    return true;
  }
  ClassId FindBinding(Object*, const AnimationBindingKey&, BoundAnimationProperty&) override { return -1; }
  float stored = 0;
  int claims = 0;

 private:
  const char* claimed_;
};

TEST(CurveBindingKeys, FixedControllerNamesHandlersAndPlainHashes) {
  // The registry exists between this call and StopBindingResolution; the checks after the stop
  // expect it, and the fixed-name lookup, to be gone.
  StartBindingResolution();
  BindingHandlerRegistry* registry = GetBindingHandlerRegistry();
  ASSERT_NE(registry, nullptr);
  EXPECT_EQ(FindFixedControllerNameIndex(GetBindingNameHash(kMotionScaleBindingName)), kMotionScaleBindingName);

  AnimationBindingKey fixed = CreateCurveBinding(*registry, "hips", kClassIdControllerAnimationComponent, 0,
                                                 GetBindingName(kMotionScaleBindingName), false);
  EXPECT_EQ(fixed.pathHash, Crc("hips"));
  // A fixed name stores its index in attributeHash in place of a CRC, and handlerKind tells the
  // two apart.
  EXPECT_EQ(fixed.attributeHash, static_cast<uint32_t>(kMotionScaleBindingName));
  EXPECT_EQ(fixed.handlerKind, kFixedControllerParameterHandler);
  // As an object curve the fixed names mean nothing.
  AnimationBindingKey object = CreateCurveBinding(*registry, "", kClassIdControllerAnimationComponent, 0,
                                                  GetBindingName(kMotionScaleBindingName), true);
  EXPECT_EQ(object.handlerKind, 0);
  EXPECT_EQ(object.attributeHash, Crc(GetBindingName(kMotionScaleBindingName)));
  EXPECT_EQ(object.pathHash, 0u);  // CRC-32 of the empty text

  // A handler index outside the slots is refused.
  CountingHandler handler("colour.r");
  // Index 31 must leave the registration count as it was, while 29 must be accepted and return the
  // same handler.
  const int32_t before = GetAnimationPropertyBindingCount();
  registry->RegisterHandler(kClassIdTransformComponent, 31, &handler);
  EXPECT_EQ(GetAnimationPropertyBindingCount(), before);
  registry->RegisterHandler(kClassIdTransformComponent, 29, &handler);
  EXPECT_EQ(registry->GetHandler(29), &handler);
  StopBindingResolution();
  EXPECT_EQ(GetBindingHandlerRegistry(), nullptr);
  EXPECT_EQ(FindFixedControllerNameIndex(GetBindingNameHash(kMotionScaleBindingName)), -1);
  // The handler is a local, so its registration in slot 29 is taken out before the test returns.
  UnregisterAnimationPropertyBinding(kClassIdTransformComponent, 29);
}

TEST(CurveBindingKeys, TransformClassIds) {
  EXPECT_TRUE(IsTransformClassId(4));
  EXPECT_TRUE(IsTransformClassId(224));
  EXPECT_FALSE(IsTransformClassId(1));
}

}  // namespace
