// A rig description from script whose bone list cannot be given room on the real heaps: the
// conversion refuses before it touches the description. The managed array is laid out by hand as
// the runtime lays one out (its elements hold null names, which convert without the runtime).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "animation/rig/script_rig_description.h"
#include "foundation/tests/report_capture.h"
#include "scripting/managed_strings.h"

namespace {

TEST(ScriptRigDescriptionMemory, AListThatCannotGrowRefusesAndKeepsTheDescription) {
  ScriptRigLayouts layouts;
  layouts.valid = true;
  layouts.skeletonBone = {56, 0, 8, 16, 28, 44};
  layouts.humanBone = {64, 0, 8, 16, 28, 40, 52, 56};
  layouts.description = {48, 0, 8, {16, 20, 24, 28, 32, 36, 40}, 44};
  // Enough bones that their native list needs far more than the heaps may give.
  const uintptr_t count = 400000;
  std::vector<char> array(GetManagedArrayDataOffset() + count * layouts.skeletonBone.size, 0);
  std::memcpy(array.data() + GetManagedArrayLengthOffset(), &count, sizeof count);
  std::vector<char> script(layouts.description.size, 0);
  auto* arrayObject = reinterpret_cast<ManagedObject*>(array.data());
  std::memcpy(script.data() + layouts.description.skeletonBones, &arrayObject, sizeof arrayObject);
  const float tuning = 0.25f;
  std::memcpy(script.data() + layouts.description.tuning[0], &tuning, sizeof tuning);

  RigBuildDescription native;
  ASSERT_NE(native.AddSkeletonBone("Kept", ""), nullptr);
  ASSERT_NE(native.AddHumanBone("KeptBone", "Hips"), nullptr);
  ReportCapture reports;
  bool converted = true;
  {
    FailAllocationsAbove failing(size_t{16} << 20);
    converted = ConvertScriptRigDescription(script.data(), layouts, native);
  }
  EXPECT_FALSE(converted);
  ASSERT_EQ(native.skeletonBones.size, 1u);
  EXPECT_STREQ(native.skeletonBones[0].name.CStr(), "Kept");
  ASSERT_EQ(native.humanBones.size, 1u);
  EXPECT_STREQ(native.humanBones[0].boneName.CStr(), "KeptBone");
  EXPECT_EQ(native.tuning[0], 0.5f);
  EXPECT_NE(reports.Last().find("Could not make room for the 400000 bones"), std::string::npos) << reports.Last();

  // With the room there, the same array replaces the lists: new records as a new bone is.
  ASSERT_TRUE(ConvertScriptRigDescription(script.data(), layouts, native));
  ASSERT_EQ(native.skeletonBones.size, count);
  EXPECT_EQ(native.humanBones.size, 0u);  // the managed human array is null
  const SkeletonBoneDescription& last = native.skeletonBones[count - 1];
  EXPECT_EQ(last.name.Size(), 0u);
  EXPECT_EQ(native.tuning[0], 0.25f);
}

}  // namespace
