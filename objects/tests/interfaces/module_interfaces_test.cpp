#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "objects/interfaces/module_interfaces.h"

namespace {

// One row per interface slot, generated from the same list as the slots themselves.
struct SlotAccess {
  const char* name;
  void* (*get)();
  void (*set)(void*);
};

#define ENGINE_TEST_SLOT_ROW(Name, tag)                              \
  {#Name, [] { return static_cast<void*>(Get##Name##Interface()); }, \
   [](void* object) { Set##Name##Interface(static_cast<Name##Interface*>(object)); }},
const std::vector<SlotAccess> kSlots = {ENGINE_MODULE_INTERFACES(ENGINE_TEST_SLOT_ROW)};
#undef ENGINE_TEST_SLOT_ROW

void PoseHook(void*) {}

TEST(ModuleInterfacesTest, EverySlotIsNullUntilPublishedAndNullAgainAfterItsModuleStops) {
  ASSERT_EQ(kSlots.size(), 18u);
  for (const SlotAccess& slot : kSlots) EXPECT_EQ(slot.get(), nullptr) << slot.name;
  EXPECT_EQ(GetSkinningPoseHook(), nullptr);

  // Publish a distinct object in every slot: each getter answers its own slot only.
  std::vector<uint64_t> objects(kSlots.size());
  for (size_t i = 0; i < kSlots.size(); ++i) kSlots[i].set(&objects[i]);
  SetSkinningPoseHook(&PoseHook);
  for (size_t i = 0; i < kSlots.size(); ++i) EXPECT_EQ(kSlots[i].get(), &objects[i]) << kSlots[i].name;
  EXPECT_EQ(GetSkinningPoseHook(), &PoseHook);

  // One module stopping leaves the others published.
  SetAudioModuleInterface(nullptr);
  EXPECT_EQ(GetAudioModuleInterface(), nullptr);
  EXPECT_NE(GetAnimationModuleInterface(), nullptr);

  for (const SlotAccess& slot : kSlots) slot.set(nullptr);
  SetSkinningPoseHook(nullptr);
  for (const SlotAccess& slot : kSlots) EXPECT_EQ(slot.get(), nullptr) << slot.name;
  EXPECT_EQ(GetSkinningPoseHook(), nullptr);
}

}  // namespace
