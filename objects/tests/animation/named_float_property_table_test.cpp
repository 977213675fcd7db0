/*
 * Checks how a table of named float properties turns a name into a usable accessor. Register takes
 * a name with its value type, getter and setter; ClaimAttribute puts the name's CRC-32 into a key,
 * and FindBinding turns that hash into an entry index and returns the value type, or -1. GetValue
 * and SetValue then work through that index and the bound target. The tests share gValues, so
 * those that read it clear it first.
 */
#include "objects/animation/named_float_property_table.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "foundation/tests/report_capture.h"
#include "objects/core/core_classes.h"
#include "objects/geometry/geometry_types.h"

namespace {

// Targets are plain float arrays reached through the getters of entries 0..16 (the getter of entry i
// reads and writes value i), passed as the Object pointer the handler never looks into.
float gValues[17];
Object* Target() { return reinterpret_cast<Object*>(gValues); }

// The index is a template argument, so each instantiation is a distinct plain function; a value
// seen in slot i therefore tells which entry's accessor ran.
template <int kIndex>
float Get(Object* target) {
  return reinterpret_cast<float*>(target)[kIndex];
}
template <int kIndex>
void Set(Object* target, float value) {
  reinterpret_cast<float*>(target)[kIndex] = value;
}

AnimationBindingKey Key(uint32_t hash, bool objectReference = false) {
  AnimationBindingKey key{};
  key.attributeHash = hash;
  key.isObjectReference = objectReference ? 1 : 0;
  return key;
}

TEST(NamedFloatPropertyTable, EmptyTableClaimsAndBindsNothing) {
  NamedFloatPropertyTable table;
  AnimationBindingKey key = Key(123);
  EXPECT_FALSE(table.ClaimAttribute(CoreString("enabledFlag"), false, key));
  EXPECT_EQ(key.attributeHash, 123u);
  // The index 77 lies beyond any entry, so finding it unchanged shows that a miss leaves the
  // binding alone.
  BoundAnimationProperty bound{77, 0, nullptr, nullptr};
  EXPECT_EQ(table.FindBinding(nullptr, Key(ComputeCrc32String("enabledFlag")), bound), -1);
  EXPECT_EQ(bound.entryIndex, 77u);
}

TEST(NamedFloatPropertyTable, FirstOfTwoEqualNamesWinsAndObjectReferencesAreRefused) {
  NamedFloatPropertyTable table;
  ASSERT_TRUE(table.Register("speed", kValueTypeFloat, &Get<0>, &Set<0>));
  ASSERT_TRUE(table.Register("weight", kValueTypeInt, &Get<1>, &Set<1>));
  // A repeated name is still accepted, but lookups stop at the first: float and index 0, not bool
  // and index 2.
  ASSERT_TRUE(table.Register("speed", kValueTypeBool, &Get<2>, &Set<2>));
  const uint32_t speed = ComputeCrc32String("speed");

  AnimationBindingKey key = Key(0);
  EXPECT_TRUE(table.ClaimAttribute(CoreString("speed"), false, key));
  EXPECT_EQ(key.attributeHash, speed);
  BoundAnimationProperty bound{99, 0, nullptr, nullptr};
  EXPECT_EQ(table.FindBinding(nullptr, key, bound), kValueTypeFloat);
  EXPECT_EQ(bound.entryIndex, 0u);

  // The name is registered, so only the object-reference flag can cause this refusal.
  AnimationBindingKey untouched = Key(5);
  EXPECT_FALSE(table.ClaimAttribute(CoreString("speed"), true, untouched));
  EXPECT_EQ(untouched.attributeHash, 5u);
  bound.entryIndex = 99;
  EXPECT_EQ(table.FindBinding(nullptr, Key(speed, true), bound), -1);
  EXPECT_EQ(bound.entryIndex, 99u);
}

TEST(NamedFloatPropertyTable, BoundEntryReadsAndWritesThroughItsOwnFunctions) {
  NamedFloatPropertyTable table;
  table.Register("a", kValueTypeFloat, &Get<0>, &Set<0>);
  table.Register("b", kValueTypeFloat, &Get<1>, &Set<1>);
  table.Register("c", kValueTypeFloat, &Get<2>, &Set<2>);
  table.Register("d", kValueTypeBool, &Get<3>, &Set<3>);
  for (float& value : gValues) value = 0;
  gValues[3] = 2.5f;
  // The caller supplies the target; FindBinding must leave it in place while setting the index,
  // since GetValue needs both.
  BoundAnimationProperty bound{0, 0, &table, Target()};
  EXPECT_EQ(table.FindBinding(nullptr, Key(ComputeCrc32String("d")), bound), kValueTypeBool);
  ASSERT_EQ(bound.entryIndex, 3u);
  EXPECT_EQ(table.GetValue(bound), 2.5f);
  table.SetValue(bound, -1.0f);
  EXPECT_EQ(gValues[3], -1.0f);
  EXPECT_EQ(gValues[2], 0.0f);
}

template <int... kIndex>
void RegisterSixteen(NamedFloatPropertyTable& table, std::integer_sequence<int, kIndex...>) {
  // Braced initialisers are evaluated left to right, so p0 becomes entry 0 and p15 entry 15; as
  // function arguments the calls could run in any order.
  bool registered[] = {table.Register(("p" + std::to_string(kIndex)).c_str(), kValueTypeFloat, &Get<kIndex>,
                                      &Set<kIndex>)...};
  for (bool ok : registered) EXPECT_TRUE(ok);
}

TEST(NamedFloatPropertyTable, SeventeenthEntryIsRefusedAndTheTableStaysIntact) {
  ReportCapture reports;
  NamedFloatPropertyTable table;
  RegisterSixteen(table, std::make_integer_sequence<int, 16>());
  EXPECT_EQ(reports.Count(), 0u);
  EXPECT_FALSE(table.Register("p16", kValueTypeInt, &Get<16>, &Set<16>));
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_EQ(table.GetCount(), 16u);
  BoundAnimationProperty bound{0, 0, nullptr, nullptr};
  EXPECT_EQ(table.FindBinding(nullptr, Key(ComputeCrc32String("p16")), bound), -1);
  // The last entry kept its own getter and value type.
  for (float& value : gValues) value = 0;
  // Had the refused entry overwritten the last one, the type would be int and the getter would
  // read gValues[16], which is 0 here.
  gValues[15] = 4.0f;
  bound.target = Target();
  EXPECT_EQ(table.FindBinding(nullptr, Key(ComputeCrc32String("p15")), bound), kValueTypeFloat);
  EXPECT_EQ(bound.entryIndex, 15u);
  EXPECT_EQ(table.GetValue(bound), 4.0f);
}

}  // namespace
