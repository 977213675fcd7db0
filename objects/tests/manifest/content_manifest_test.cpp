/*
 * Checks the content manifest's look-ups of scenes and hashes, its rules for scene paths and
 * names, and the announcing of preloaded plugins at engine start-up. The look-up tests fill a
 * manifest on the stack through its accessors and query it directly. The plugin test installs
 * hooks and a folder, puts the manifest in its global slot and fires the start-up event list,
 * whose callback reads that slot. Hooks, slot and folder are process-wide and are set again at the
 * end.
 */
#include "objects/manifest/content_manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/containers/callback_list_table.h"
#include "foundation/tests/report_capture.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/interfaces/global_slots.h"

namespace {

class Manifest : public ContentManifest {
 public:
  // The paths are stored as given, without normalising, so tests pass the full stored form.
  explicit Manifest(const std::vector<const char*>& scenes = {}) : ContentManifest(kMemoryTagDefault, 0) {
    for (const char* scene : scenes) ScenePaths().PushBack(CoreString(scene));
  }
};

TEST(ContentManifest, FindSceneIndexByPathBelowTheSceneFolderOrFileName) {
  Manifest manifest({"Content/Levels/Intro.scene", "Content/Levels/Boss.scene", "Content/Arena/Boss.scene",
                     "Extra/Menu.scene", "Content/Flat.scene"});
  struct Case {
    const char* name;
    int32_t index;
  } cases[] = {
      {"Content/Levels/Intro.scene", 0},  // the full stored path
      {"content/levels/INTRO.SCENE", 0},  // case of A-Z ignored
      {"Levels/Intro", 0},                // below the scene folder, without extension
      {"Arena/Boss", 2},
      {"Content/Arena/Boss", -1},  // the folder prefix is only dropped from the stored path
      {"Extra/Menu", 3},           // outside the scene folder: the path without extension
      {"Levels/Intro.scene", -1},
      {"Intro", 0},  // a plain name: the file name without extension
      {"boss", 1},   // two scenes of that name: the first
      {"Flat", 4},
      {"Bos", -1},
      {"Menu.scene", -1},
      {"", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(manifest.FindSceneIndex(c.name), c.index) << c.name;
}

TEST(ContentManifest, ScenePathsAreNormalisedAndScenesGetGeneratedNames) {
  // Prefix and extension are added where missing; the next case has both in other letter case and
  // stays as written.
  EXPECT_STREQ(NormalizeScenePath("Levels/Intro").CStr(), "Content/Levels/Intro.scene");
  EXPECT_STREQ(NormalizeScenePath("CONTENT/Levels/Intro.SCENE").CStr(), "CONTENT/Levels/Intro.SCENE");
  Manifest manifest({"Content/A.scene", "Content/B.scene"});
  // Names are generated by CompleteSetup, so before it even a valid index gives an empty string,
  // not null.
  EXPECT_STREQ(manifest.GetGeneratedSceneName(0), "");
  manifest.CompleteSetup(kSetupLoadedFromFile);
  EXPECT_STREQ(manifest.GetGeneratedSceneName(1), "scene1");
  EXPECT_STREQ(manifest.GetGeneratedSceneName(2), "");
  EXPECT_STREQ(manifest.GetGeneratedSceneName(-1), "");
}

TEST(ContentManifest, HashLookUpsFindStoredRecordsAndAnswerZeroOtherwise) {
  Manifest manifest;
  TypeInfo types[3] = {};
  auto hash = [](uint8_t first, uint8_t ninth) {
    Hash128 h;
    h.bytes[0] = first;
    // A byte in each 8-byte half lets keys differ in one half alone.
    h.bytes[8] = ninth;
    return h;
  };
  manifest.ClassHashes().PushBack({&types[2], hash(3, 0)});
  manifest.ClassHashes().PushBack({&types[0], hash(1, 0)});
  manifest.ClassHashes().PushBack({&types[1], hash(2, 0)});
  // The entries went in out of order, types 2, 0, 1; sorting comes before the look-ups.
  manifest.SortClassHashes();
  EXPECT_EQ(manifest.FindClassHash(&types[0]), hash(1, 0));
  EXPECT_EQ(manifest.FindClassHash(&types[2]), hash(3, 0));
  EXPECT_TRUE(manifest.FindClassHash(nullptr).IsZero());
  for (uint8_t key : {1, 4, 9}) manifest.ScriptTypeHashes().PushBack({hash(0, key), hash(key, key)});
  EXPECT_EQ(manifest.FindScriptTypeHash(hash(0, 4)), hash(4, 4));
  // Key 5 falls between the stored 4 and 9.
  EXPECT_TRUE(manifest.FindScriptTypeHash(hash(0, 5)).IsZero());
  // Differs from a stored key in the first byte alone: both halves must match.
  EXPECT_TRUE(manifest.FindScriptTypeHash(hash(1, 4)).IsZero());
}

std::vector<std::string> gAnnounced;
int gDeviceEvents = 0;
void* FindOrCreatePlugin(const char* name, const char* path) {
  gAnnounced.push_back(std::string(name) + "=" + path);
  return nullptr;
}
void NotifyDeviceEvent(void* device, int32_t kind, int32_t event) {
  EXPECT_EQ(device, nullptr);
  EXPECT_EQ(kind, 4);
  EXPECT_EQ(event, 0);
  ++gDeviceEvents;
}

TEST(ContentManifest, PluginNamesArePlainFileNamesInsideThePluginFolder) {
  ReportCapture reports;
  // SetManifestPluginHooks gets the address of this local, so the hooks are taken out before the
  // test returns.
  const ManifestPluginHooks hooks{&FindOrCreatePlugin, &NotifyDeviceEvent};
  SetManifestPluginHooks(&hooks);
  SetNativePluginFolder("/opt/game/Plugins");
  Manifest manifest;
  // Nine names, of which audio.so and render are plain file names; the other seven are refused
  // with one report each.
  for (const char* name : {"audio.so", "../../lib/evil.so", "/usr/lib/evil.so", "sub/dir.so", "..", "", "c:evil.dll",
                           "back\\slash.so", "render"}) {
    manifest.PreloadedPluginNames().PushBack(CoreString(name));
  }
  gAnnounced.clear();
  gDeviceEvents = 0;
  // The manifest lives on the stack, so the slot is emptied again right after the events have
  // fired.
  SetGlobalSlot(kSlotBuildSettings, &manifest);
  GetEngineEventList(kEventListEngineStartup).InvokeAll();
  SetGlobalSlot(kSlotBuildSettings, nullptr);
  EXPECT_EQ(gAnnounced, (std::vector<std::string>{"audio.so=/opt/game/Plugins/audio.so", "render=/opt/game/Plugins/render"}));
  // One event for each announced plugin.
  EXPECT_EQ(gDeviceEvents, 2);
  EXPECT_EQ(reports.Count(), 7u);
  // Without a manifest in its slot the list entry does nothing.
  GetEngineEventList(kEventListEngineStartup).InvokeAll();
  EXPECT_EQ(gDeviceEvents, 2);
  SetManifestPluginHooks(nullptr);
  SetNativePluginFolder("Plugins");
}

}  // namespace
