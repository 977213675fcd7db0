/*
 * Exercises the scene lookups of ManifestSceneServices against the ContentManifest in the
 * build-settings global slot. One services object is asked before the slot is set and again
 * afterwards, so its answers have to follow the slot.
 */
#include "objects/manifest/manifest_scene_services.h"

#include <gtest/gtest.h>

#include "objects/interfaces/global_slots.h"
#include "objects/manifest/content_manifest.h"

namespace {

TEST(ManifestSceneServices, TheRegistryFindsTheBuildsScenesByNameAndIndex) {
  ManifestSceneServices services;
  // Non-empty to begin with, so the Empty checks prove that a failed lookup clears both outputs.
  CoreString path("unset"), generated("unset");
  // No manifest: no scenes.
  EXPECT_EQ(services.GetManifestSceneCount(), 0u);
  EXPECT_EQ(services.FindManifestSceneIndex(CoreString("scene1")), -1);
  services.GetManifestScene(0, path, generated);
  EXPECT_TRUE(path.Empty() && generated.Empty());

  ContentManifest manifest(kMemoryTagDefault, 0);
  manifest.ScenePaths().PushBack(CoreString("Content/Levels/Intro.scene"));
  manifest.ScenePaths().PushBack(CoreString("Content/Levels/Boss.scene"));
  manifest.GenerateSceneNames();
  SetGlobalSlot(kSlotBuildSettings, &manifest);
  EXPECT_EQ(services.GetManifestSceneCount(), 2u);
  EXPECT_EQ(services.FindManifestSceneIndex(CoreString("Boss")), 1);
  EXPECT_EQ(services.FindManifestSceneIndex(CoreString("Levels/Intro")), 0);
  EXPECT_EQ(services.FindManifestSceneIndex(CoreString("")), -1);
  EXPECT_EQ(services.FindManifestSceneIndex(CoreString("Other")), -1);
  services.GetManifestScene(1, path, generated);
  EXPECT_STREQ(path.CStr(), "Content/Levels/Boss.scene");
  EXPECT_STREQ(generated.CStr(), manifest.GetGeneratedSceneName(1));
  EXPECT_STRNE(generated.CStr(), "");
  // Index 2 is one past the last scene, and the outputs still hold Boss from the call above.
  services.GetManifestScene(2, path, generated);
  EXPECT_TRUE(path.Empty() && generated.Empty());
  // The manifest is a local, so the slot must not keep its address.
  SetGlobalSlot(kSlotBuildSettings, nullptr);
}

}  // namespace
