// Clip players animating fields of C# behaviours over the real runtime: a top-level float and a float
// inside a struct bind by their dotted paths, fields serialisation leaves out stay unbound, and the
// bound addresses stay valid across a forced full collection.
#include <gtest/gtest.h>

#include <string>

#include "animation/bindings/binding_resolution.h"
#include "animation/clips/clip_asset.h"
#include "animation/clips/clip_player.h"
#include "app/frame_clock.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/destruction/object_destruction.h"
#include "objects/interfaces/global_slots.h"
#include "scripting/assets/script_asset.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/components/script_component.h"
#include "scripting/managed_strings.h"
#include "scripting/tests/runtime/script_manager_fixture.h"

namespace {

// Plays a clip on a C# behaviour and reads the results back from the managed side, as the text
// that Describe returns. SetUp builds the clock, the script asset and an entity holding the script
// and the player; MakeClip then authors and starts a clip for chosen attribute names, and Update
// moves clock and player to one time. The curves rise by 2 per second from time 0, so an expected
// value is twice the update time. The fixture keeps raw pointers that the tests share and TearDown
// destroys.
constexpr uintptr_t kHidden = 0x5A5A5A5A5A5A5A5Au;

void RegisterClipClasses() {
  RegisterClipAssetClasses();
  RegisterClipPlayerClass();
}

class ClipScriptFields : public ScriptManagerTest {
 protected:
  void SetUp() override {
    // Set before the base SetUp runs, so the hook is already in place while the base brings the
    // runtime up.
    furtherClasses = &RegisterClipClasses;
    ScriptManagerTest::SetUp();
    ListAssemblies();
    LoadAll();
    StartBindingResolution();
    clock = new FrameClock(kMemoryTagDefault, 0);
    SetGlobalSlot(kFrameClockGlobalSlot, clock);
    SetGlobalModeFlag(true);
    asset = static_cast<ScriptAsset*>(
        CreateObjectOfType(&ScriptAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    ASSERT_NE(asset, nullptr);
    asset->Set("clip field target", "ClipFieldTarget", "ManagerScripts", kManagerScriptsAssembly, 0);
    asset->CompleteSetup(0);
    ASSERT_NE(asset->GetManagedClass(), nullptr);
    entity = CreateEntityWithFlags(CoreString("swinger"), true, 0, "TransformComponent", nullptr);
    ASSERT_NE(entity, nullptr);
    script = AddScriptComponent(entity, "ClipFieldTarget");
    ASSERT_NE(script, nullptr);
    ASSERT_NE(script->GetInstance(), nullptr);
    // The curves name their script by this asset's id, so the component has to refer to this very
    // asset for them to concern it.
    ASSERT_EQ(script->GetScriptReference(), asset->GetObjectId());
    CoreString error;
    player = static_cast<ClipPlayerComponent*>(AddComponentByName(entity, "ClipPlayerComponent", &error));
    ASSERT_NE(player, nullptr) << error.CStr();
    // Playback then starts only where MakeClip calls Play, at a moment the test controls.
    player->playAutomatically = 0;
  }
  void TearDown() override {
    // A fatal assertion in SetUp still leads here, so each object may be missing. The entity goes
    // first, as its components refer to the clip and the asset.
    if (entity != nullptr) DestroyEntityHierarchy(entity);
    if (clip != nullptr) DestroyObjectNow(clip);
    if (asset != nullptr) DestroyObjectNow(asset);
    // Emptied before the delete, so the slot does not point at a freed clock.
    SetGlobalSlot(kFrameClockGlobalSlot, nullptr);
    delete clock;
    StopBindingResolution();
    ScriptManagerTest::TearDown();
    furtherClasses = nullptr;
  }
  // A looping clip over [0, 1] whose float curves on the script go from 0 to 2 at each attribute.
  void MakeClip(std::initializer_list<const char*> attributes) {
    clip = static_cast<ClipAsset*>(CreateObjectOfType(&ClipAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    clip->SetLegacy(true);
    clip->SetName("Swing");
    clip->wrapMode = kClipWrapModeLoop;
    for (const char* attribute : attributes) {
      FloatCurveRecord* record = clip->floatCurves.PushBack(FloatCurveRecord());
      record->path = "";
      record->classId = kClassIdScriptComponent;
      record->script = asset->GetObjectId();
      record->attribute = attribute;
      // Both slopes equal the rise of 2 over one second, which makes the curve a straight line:
      // time 0.25 gives 0.5.
      record->curve.AddKey({0, 0, 2, 2});
      record->curve.AddKey({1, 2, 2, 2});
    }
    // The records went straight into the array, so the clip is told of them once, after the last
    // one and before playback starts.
    clip->NotifyCurvesChanged();
    player->clips.PushBack(clip->GetObjectId());
    ASSERT_TRUE(player->Play("Swing", 0));
  }
  void Update(double time) {
    clock->current.time = time;
    player->Update(time);
  }
  // What the script itself sees: sway, lift.height, hidden and counter.
  std::string Seen() {
    ManagedMethodRef method = FindMethodByName(ScriptClass("ClipFieldTarget"), "Describe");
    ManagedMethodCall call;
    call.ConstructForObject(script->GetInstance(), method.method, method.IsInstance());
    ManagedObject* exception = nullptr;
    ManagedObject* result = call.Invoke(&exception, 0);
    // A non-fatal check, because the fatal kind needs a function that returns void.
    EXPECT_EQ(exception, nullptr);
    CoreString out;
    ManagedStringToCoreString(out, result);
    return out.CStr();
  }

  FrameClock* clock = nullptr;
  Entity* entity = nullptr;
  ScriptComponent* script = nullptr;
  ClipPlayerComponent* player = nullptr;
  ClipAsset* clip = nullptr;
  ScriptAsset* asset = nullptr;
};

TEST_F(ClipScriptFields, TopLevelAndNestedFloatsBindAndUnserialisedFieldsDoNot) {
  MakeClip({"sway", "lift.height", "hidden", "counter", "lift"});
  Update(0.25);
  EXPECT_EQ(Seen(), "0.5 0.5 -1 7");
  // An attribute that finds no float field still takes up a binding: five curves give five
  // bindings, and only sway and lift.height are of the float field kind.
  ASSERT_EQ(player->bindings.size, 5u);
  int bound = 0;
  for (const ClipPlayerBinding& binding : player->bindings) bound += binding.kind == kBoundFloatField ? 1 : 0;
  EXPECT_EQ(bound, 2);
  Update(0.75);
  EXPECT_EQ(Seen(), "1.5 1.5 -1 7");
}

TEST_F(ClipScriptFields, BoundFieldAddressesSurviveAFullCollection) {
  MakeClip({"sway"});
  Update(0.25);
  ASSERT_EQ(Seen(), "0.5 0 -1 7");
  // Kept hidden from the collector's scan of this stack, which would pin what it points at.
  const uintptr_t before = reinterpret_cast<uintptr_t>(script->GetInstance()) ^ kHidden;
  // Applying the same mask twice restores a value, so two masked addresses are equal exactly when
  // the addresses are.
  const uintptr_t boundAddress = player->bindings[0].target ^ kHidden;
  InvokeStatic("ClipFieldTarget", "Churn");
  CollectAllGenerations();
  InvokeStatic("ClipFieldTarget", "Churn");
  CollectAllGenerations();
  // The instance did not move, so the address taken at binding time is still its field.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(script->GetInstance()) ^ kHidden, before);
  EXPECT_EQ(player->bindings[0].target ^ kHidden, boundAddress);
  // No rebuild happens in between, so the value 1 arrives through the binding made before the
  // collections.
  Update(0.5);
  EXPECT_EQ(Seen(), "1 0 -1 7");
}

TEST_F(ClipScriptFields, AReloadOfManagedCodeDropsTheScriptTablesAndTheNextBindingBuildsAgain) {
  MakeClip({"sway"});
  Update(0.25);
  BindingHandlerRegistry* registry = GetBindingHandlerRegistry();
  ASSERT_NE(registry, nullptr);
  const FieldTable* table = registry->GetScriptFieldTable(*script);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->key, script->GetScriptClass());
  EXPECT_EQ(table->classId, kClassIdScriptComponent);
  // The table pointer taken above is not used past this point, and the player rebuilds its
  // bindings before its next update.
  registry->ReleaseScriptFieldTables();
  player->RebuildBindings();
  Update(0.5);
  EXPECT_EQ(Seen(), "1 0 -1 7");
}

}  // namespace
