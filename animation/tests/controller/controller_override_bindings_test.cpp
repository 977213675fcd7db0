// The override controller's bindings over the real runtime: a script makes an override controller
// and a clip of its own (both registered objects), points the override at a controller, replaces
// one of its clips by clip and by name, and reads the controller's and the played clips; a source
// clip that is no clip of the controller changes nothing, and a null override raises.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/clips/clip_asset.h"
#include "animation/controller/controller_blob_builder.h"
#include "animation/controller/controller_override_asset.h"
#include "animation/controller/state_machine_asset.h"
#include "animation/module/animation_script_bindings.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "scripting/managed_strings.h"
#include "scripting/tests/runtime/script_manager_fixture.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

void RegisterOverrideClasses() {
  RegisterStateMachineAssetClasses();
  RegisterClipAssetClasses();
  RegisterControllerOverrideAssetClass();
}

class ControllerOverrideBindings : public ScriptManagerTest {
 protected:
  void SetUp() override {
    ScriptManagerTest::furtherClasses = &RegisterOverrideClasses;
    ScriptManagerTest::SetUp();
    ListAssemblies();
    LoadAll();
    RegisterClipAssetBindings();
    RegisterClipOverrideBindings();
    controller = static_cast<StateMachineAsset*>(
        CreateObjectOfType(&StateMachineAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    ASSERT_NE(controller, nullptr);
    StateRingShape shape;
    ControllerDefinition* root = BuildStateRingController(shape, controller->GetAllocator());
    ASSERT_NE(root, nullptr);
    controller->SetDefinition(root, 1024);
    for (const char* name : {"Walk", "Run"}) {
      auto* clip = static_cast<ClipAsset*>(CreateObjectOfType(&ClipAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
      ASSERT_NE(clip, nullptr);
      clip->SetName(name);
      clips.push_back(clip);
      ASSERT_NE(controller->Clips().PushBack(clip->GetObjectId()), nullptr);
    }
  }
  void TearDown() override {
    for (Object* object : made) DestroyObjectNow(object);
    for (Object* object : clips) DestroyObjectNow(object);
    if (controller != nullptr) DestroyObjectNow(controller);
    ScriptManagerTest::TearDown();
    ScriptManagerTest::furtherClasses = nullptr;
  }
  // The native object of what a script method returns; kept for destruction.
  template <class T>
  T* Made(const char* method) {
    Object* object = GetNativeObjectOfWrapper(InvokeStatic("ControllerOverrideScripts", method));
    if (object != nullptr) made.push_back(object);
    return dynamic_cast<T*>(object);
  }

  StateMachineAsset* controller = nullptr;
  std::vector<Object*> clips;
  std::vector<Object*> made;
};

TEST_F(ControllerOverrideBindings, AScriptMadeOverrideReplacesClipsByClipAndByName) {
  CoreString seen;
  ManagedStringToCoreString(seen, InvokeStaticWith("ControllerOverrideScripts", "Replace",
                                                   GetOrCreateScriptObject(controller), nullptr, {}));
  EXPECT_STREQ(seen.CStr(),
               "none [] null"
               " | True [Walk;Run;] Walk null"
               " | Sprint [Sprint;Run;] [Walk;Run;]"
               " | null null [Sprint;Run;]"
               " | null Walk [Walk;Run;]");
  auto* asset = Made<ControllerOverrideAsset>("MadeAsset");
  auto* clip = Made<ClipAsset>("MadeClip");
  ASSERT_NE(asset, nullptr);
  ASSERT_NE(clip, nullptr);
  // Both made objects are registered objects of their classes, found again by their ids.
  EXPECT_EQ(FindRegisteredObjectById(asset->GetObjectId()), asset);
  EXPECT_EQ(FindRegisteredObjectById(clip->GetObjectId()), clip);
  EXPECT_STREQ(asset->GetName(), "made");
  EXPECT_EQ(asset->GetController(), controller->GetObjectId());
  // One pair for Walk, its replacement cleared by name; no pair for the clip outside the controller.
  ASSERT_EQ(asset->Pairs().size, 1u);
  EXPECT_EQ(asset->Pairs()[0].sourceClip, clips[0]->GetObjectId());
  EXPECT_EQ(asset->Pairs()[0].overrideClip, 0);
}

TEST_F(ControllerOverrideBindings, ANullOverrideRaises) {
  EXPECT_EQ(InvokeStaticText("ControllerOverrideScripts", "NullOverride"), "NullReferenceException");
}

}  // namespace
