// Curve fields of script objects over the stand-in runtime of the script field command tests.
#include <gtest/gtest.h>

#include <cstring>

#include "curves/keyframe_curve.h"
#include "curves/script_curve_commands.h"
#include "serialization/tests/script/block_runtime.h"

namespace {

class ScriptCurves : public BlockRuntimeTest {
 protected:
  void SetUp() override {
    BlockRuntimeTest::SetUp();
    InstallScriptCurveCommands();
  }
  void TearDown() override {
    SetScriptCurveCommands(nullptr);
    BlockRuntimeTest::TearDown();
  }
  static const AnimationCurve& CurveOf(BlockRuntime& runtime, ManagedObject* wrapper) {
    // The cast is unchecked: the wrapper must have been made from curveClass, whose native value
    // is an AnimationCurve.
    return *static_cast<const AnimationCurve*>(runtime.GetWrappedNativeValue(wrapper));
  }
  // The factory puts a default curve in the owned list, which keeps it alive; wrappers and tests
  // just point to it.
  FakeClass curveClass{[](std::vector<std::shared_ptr<void>>& owned) { return MakeOwned(owned, AnimationCurve()); }};
};

TEST_F(ScriptCurves, ANullCurveFieldIsWrittenAsTheDefaultCurveAndReadBackIntoANewCurve) {
  char* holder = runtime.Block(kHeader + 8);
  Write(Command(ArchiveKind::kBinaryWriter, ScriptValueKind::kCurve, curveClass, false), holder);
  // Writing a null field must not create a curve in the source object as a side effect.
  EXPECT_EQ(Held(holder), nullptr);
  // No keys, then the three mode words of a default curve.
  ASSERT_EQ(bytes.size, 16u);
  char* target = runtime.Block(kHeader + 8);
  Read(Command(ArchiveKind::kBinaryReader, ScriptValueKind::kCurve, curveClass, false), target);
  ASSERT_NE(Held(target), nullptr);
  const AnimationCurve fresh;
  EXPECT_EQ(CurveOf(runtime, Held(target)).keys.size, 0u);
  EXPECT_EQ(CurveOf(runtime, Held(target)).postWrapMode, fresh.postWrapMode);
}

TEST_F(ScriptCurves, AStoredArrayOfThreeCurvesReplacesAFieldOfFive) {
  char* holder = runtime.Block(kHeader + 8);
  ManagedObject* three = runtime.NewArray(nullptr, 3);
  for (uint32_t i = 0; i < 3; ++i) {
    ManagedObject* wrapper = runtime.NewObjectConstructed(reinterpret_cast<ManagedClass*>(&curveClass));
    auto* curve = static_cast<AnimationCurve*>(runtime.GetWrappedNativeValue(wrapper));
    // The first key's value is the element's index, so the check after reading also catches
    // elements that were swapped or repeated.
    curve->keys.PushBack({0, static_cast<float>(i), 0, 0});
    curve->keys.PushBack({1, 1, 0, 0});
    runtime.StoreArrayElement(three, i, wrapper);
  }
  // The field is a bare 8-byte reference right behind the object header, so storing the array
  // means copying its pointer there.
  std::memcpy(holder + kHeader, &three, 8);
  Write(Command(ArchiveKind::kBinaryWriter, ScriptValueKind::kCurve, curveClass, true), holder);
  ManagedObject* five = nullptr;
  ManagedObject* read =
      ReadOverArray(Command(ArchiveKind::kBinaryReader, ScriptValueKind::kCurve, curveClass, true), 5, &five);
  // An array of five cannot become one of three in place, so the field must now refer to a new
  // array.
  ASSERT_NE(read, five);
  ASSERT_EQ(runtime.GetArrayLength(read), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    ManagedObject* element = LoadFieldReference(reinterpret_cast<char*>(read) + kArrayData + i * 8);
    ASSERT_NE(element, nullptr);
    const AnimationCurve& curve = CurveOf(runtime, element);
    ASSERT_EQ(curve.keys.size, 2u);
    EXPECT_EQ(curve.keys.data[0].value, static_cast<float>(i));
  }
}

}  // namespace
