// The particle module rows on the real runtime, taken from the binding manifest rather than named:
// every setter completes a pending update where its row says so (and only there) and marks the
// system; on a system that is gone the plain getters read zero while setters and whole-value readers
// raise; a field set reads back through its getter. Beside them, the rows with their own rules: the
// collision plane slots, the sheet's cycle count, the trail's texture mode and the noise's flag.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "objects/transforms/transform.h"
#include "particles/core/particle_effect_manager.h"
#include "particles/core/particle_range_values.h"
#include "particles/modules/collision_response_module.h"
#include "particles/modules/size_scaling_modules.h"
#include "particles/modules/sub_emitter_module.h"
#include "particles/modules/trigger_volume_module.h"
#include "particles/modules/spin_modules.h"
#include "particles/modules/sprite_sheet_module.h"
#include "particles/modules/trail_history_module.h"
#include "particles/modules/turbulence_module.h"
#include "particles/tests/bindings/managed_particle_fixture.h"
#include "particles/tests/core/particle_test_fixture.h"
#include "particles_bindings.gen.h"
#include "scripting/managed_strings.h"
#include "scripting/tests/bindings/support/binding_manifest_rows.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

// The blocks whose rows reach a system and its modules through the system's managed object.
const std::set<std::string> kModuleBlocks = {"ParticleModules", "ParticleRangeValues", "ParticleAgeSpeedModules",
                                             "ParticleLookImpactModules", "ParticleEventLightModules", "ParticleShapeAndRate",
                                             "ParticleEffectComponent"};
// The blocks in which every setter completes the pending updates.
const std::set<std::string> kAlwaysWaiting = {"ParticleAgeSpeedModules", "ParticleLookImpactModules",
                                              "ParticleEventLightModules"};

bool IsRecord(const std::pair<std::string, std::string>& arg) {
  return arg.first == "record_in" || arg.first == "record_ref" || arg.first == "record_out";
}

// Arguments the generic tests can make up: numbers, flags, value records and a null object.
bool HasPlainArguments(const BindingManifestRow& row) {
  for (const auto& arg : row.args) {
    const bool known = arg.first == "f32" || arg.first == "i32" || arg.first == "boolean" || arg.first == "object" ||
                       (IsRecord(arg) && (arg.second == "RangeCurveValue" || arg.second == "RangeGradientValue" ||
                                          arg.second == "Float2" || arg.second == "Float3"));
    if (!known) return false;
  }
  return true;
}

std::vector<BindingManifestRow> ModuleRows() {
  std::vector<BindingManifestRow> rows;
  for (const BindingManifestRow& row : GetBindingManifestRows()) {
    if (kModuleBlocks.count(row.block) != 0 && row.kind == "instance" && HasPlainArguments(row)) rows.push_back(row);
  }
  return rows;
}

bool IsSetter(const BindingManifestRow& row) { return row.method.rfind("Set", 0) == 0; }

class ParticleModuleRowsTest : public ManagedSystemTest {
 protected:
  void RegisterBindings() override {
    RegisterParticleModuleBindings();
    RegisterParticleRangeValueBindings();
    RegisterParticleAgeSpeedBindings();
    RegisterParticleLookImpactBindings();
    RegisterParticleEventLightBindings();
    RegisterParticleShapeAndRateBindings();
    RegisterParticleSystemBindings();
  }
  // The row's method called with made-up arguments: value for numbers and flags, a constant curve
  // value of max value, a constant colour, (value, value + 1) vectors and a null object. Records the
  // row reads into go to out (zeroed at first so a zero result shows).
  ManagedObject* CallRow(ManagedObject* target, const BindingManifestRow& row, float value) {
    ManagedMethodCall call;
    call.ConstructForObjectByName(target, row.method.c_str());
    curve = {0, 1.0f, nullptr, nullptr, 0.0f, value};
    gradient = {0, 0, nullptr, nullptr, {value, value, value, 1.0f}, {value, value, value, 1.0f}};
    vector[0] = value;
    vector[1] = value + 1.0f;
    vector[2] = value + 2.0f;
    for (const auto& arg : row.args) {
      if (arg.first == "f32") call.AddValueKind2(value);
      if (arg.first == "i32") call.AddInt(static_cast<int32_t>(value));
      if (arg.first == "boolean") call.AddBool(value != 0.0f);
      if (arg.first == "object") call.AddManagedObject(nullptr);
      if (IsRecord(arg) && arg.second == "RangeCurveValue") call.AddPointerKind6(&curve);
      if (IsRecord(arg) && arg.second == "RangeGradientValue") call.AddPointerKind6(&gradient);
      if (IsRecord(arg) && (arg.second == "Float2" || arg.second == "Float3")) call.AddPointerKind6(vector);
    }
    if (row.resultKind == "record") {
      std::memset(out, 0x7f, sizeof out);
      call.AddPointerKind6(out);
    }
    return Invoke(call);
  }
  // One frame's update jobs scheduled and not yet finished.
  void StartUpdate() {
    system->Play(true);
    GetFrameHook(kParticleUpdateFrameHookSlot)();
    ASSERT_TRUE(manager->updateInFlight);
  }
  static float Float(ManagedObject* boxed) {
    float v = 0;
    if (boxed != nullptr) std::memcpy(&v, reinterpret_cast<char*>(boxed) + 2 * sizeof(void*), sizeof v);
    return v;
  }
  static bool Bool(ManagedObject* boxed) {
    bool v = false;
    if (boxed != nullptr) std::memcpy(&v, reinterpret_cast<char*>(boxed) + 2 * sizeof(void*), sizeof v);
    return v;
  }
  // The wrapper's method with integer arguments and optionally an object after them.
  ManagedObject* CallInts(const char* method, std::vector<int32_t> ints, ManagedObject* object = nullptr,
                          bool withObject = false) {
    ManagedMethodCall call;
    call.ConstructForObjectByName(wrapper, method);
    for (int32_t value : ints) call.AddInt(value);
    if (withObject) call.AddManagedObject(object);
    return Invoke(call);
  }
  SubEmitterModule& Children() { return system->ModuleRecord<SubEmitterModule>(kParticleSlotSubEmitter); }
  // The list made of entries {system of child i, kind i}.
  void FillChildren(const std::vector<ParticleEffectComponent*>& children, const std::vector<int32_t>& kinds) {
    Children().entries.Clear();
    for (size_t i = 0; i < kinds.size(); ++i) {
      Children().entries.PushBack(SubEmitterReference{children[i]->GetObjectId(), kinds[i], static_cast<int32_t>(i)});
    }
  }
  // The list gets {child, kind, flags} through the script's call.
  void AddChild(ManagedObject* child, int32_t kind, int32_t flags) {
    ManagedMethodCall add;
    add.ConstructForObjectByName(wrapper, "AddChildEmitter");
    add.AddManagedObject(child);
    add.AddInt(kind);
    add.AddInt(flags);
    Invoke(add);
  }

  RangeCurveValue curve{};
  RangeGradientValue gradient{};
  float vector[3] = {};
  unsigned char out[16] = {};
};

// The rows of the module protocol (a gone system raises the particle-module exception); the slot and
// child-list rows, which raise the plain one, have their own tests below.
TEST_F(ParticleModuleRowsTest, EverySetterCompletesThePendingUpdateWhereItsRowSaysAndMarks) {
  int tried = 0;
  for (const BindingManifestRow& row : ModuleRows()) {
    if (!IsSetter(row) || row.null != "formatted") continue;
    SCOPED_TRACE(row.name);
    ++tried;
    if (kAlwaysWaiting.count(row.block) != 0) {
      EXPECT_TRUE(row.waits);
    }
    system->scriptModified = false;
    StartUpdate();
    const uint32_t finishedBefore = manager->finishedUpdates;
    CallRow(wrapper, row, 1.0f);
    ASSERT_EQ(raised, nullptr);
    // A waiting setter returns with the update finished; the others leave it pending.
    EXPECT_EQ(manager->updateInFlight, !row.waits);
    EXPECT_EQ(manager->finishedUpdates > finishedBefore, row.waits);
    EXPECT_TRUE(system->IsScriptModified());
    WaitForParticleUpdate(true);
    GetFrameHook(kParticleRetireFrameHookSlot)();
  }
  // The two blocks of the age, speed, sheet, noise, collision and trail modules alone hold 290 setters
  // and getters; most of them are setters with plain arguments.
  EXPECT_GE(tried, 150);
}

TEST_F(ParticleModuleRowsTest, AGoneSystemReadsZeroFromPlainGettersAndRaisesFromTheRest) {
  ManagedObject* orphan = wrapper;
  DestroyEntityHierarchy(system->GetOwner());
  entities.clear();
  int zeroRows = 0;
  for (const BindingManifestRow& row : ModuleRows()) {
    SCOPED_TRACE(row.name);
    ManagedObject* read = CallRow(orphan, row, 2.0f);
    const bool wholeValueReader = !IsSetter(row) && !row.args.empty() && row.args[0].first == "record_ref";
    // The whole-value readers of the new blocks raise like the setters.
    if (kAlwaysWaiting.count(row.block) != 0 && (IsSetter(row) || wholeValueReader)) {
      EXPECT_NE(row.null, "zero");
    }
    if (row.null == "zero") {
      ++zeroRows;
      EXPECT_EQ(raised, nullptr);
      if (row.resultKind == "f32") {
        EXPECT_EQ(Float(read), 0.0f);
      }
      if (row.resultKind == "i32") {
        EXPECT_EQ(Int(read), 0);
      }
      if (row.resultKind == "boolean") {
        EXPECT_FALSE(Bool(read));
      }
      if (row.resultKind == "record") {
        const unsigned char zero[8] = {};
        EXPECT_EQ(std::memcmp(out, zero, sizeof zero), 0);
      }
    } else if (row.null == "formatted" || row.null == "empty") {
      EXPECT_EQ(RaisedClass(), "NullReferenceException");
    }
  }
  EXPECT_GE(zeroRows, 100);
}

// Every field row with a getter the other way: the value set reads back (a whole-number field reads
// the whole number the value was).
TEST_F(ParticleModuleRowsTest, EachFieldSetReadsBackThroughItsGetter) {
  std::vector<BindingManifestRow> rows = ModuleRows();
  int tried = 0;
  for (const BindingManifestRow& row : rows) {
    if (!row.isField || !row.field.setter || row.field.other.empty()) continue;
    const BindingManifestRow* getter = nullptr;
    for (const BindingManifestRow& other : rows) {
      if (other.method == row.field.other) getter = &other;
    }
    ASSERT_NE(getter, nullptr);
    SCOPED_TRACE(row.name);
    ++tried;
    CallRow(wrapper, row, 3.0f);
    ASSERT_EQ(raised, nullptr);
    ManagedObject* read = CallRow(wrapper, *getter, 0.0f);
    ASSERT_EQ(raised, nullptr);
    if (getter->resultKind == "f32") {
      EXPECT_EQ(Float(read), 3.0f);
    }
    if (getter->resultKind == "i32") {
      EXPECT_EQ(Int(read), 3);
    }
    if (getter->resultKind == "boolean") {
      EXPECT_TRUE(Bool(read));
    }
    if (getter->resultKind == "record") {
      float stored[2];
      std::memcpy(stored, out, sizeof stored);
      EXPECT_EQ(stored[0], 3.0f);
      EXPECT_EQ(stored[1], 4.0f);
    }
  }
  EXPECT_GE(tried, 60);
}

TEST_F(ParticleModuleRowsTest, PlaneSlotsClampTheIndexAndAGoneSystemRaisesThePlainException) {
  ManagedObject* plane = GetOrCreateScriptObject(GetTransformOfEntity(system->GetOwner()));
  ASSERT_NE(plane, nullptr);
  const CollisionResponseModule& impact =
      system->ModuleRecord<CollisionResponseModule>(kParticleSlotCollision);
  const GlobalObjectId id = GetTransformOfEntity(system->GetOwner())->GetObjectId();
  const struct {
    int index, slot;
  } kCases[] = {{9, 5}, {-3, 0}, {2, 2}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.index);
    system->scriptModified = false;
    StartUpdate();
    ManagedMethodCall set;
    set.ConstructForObjectByName(wrapper, "SetImpactPlane");
    set.AddInt(c.index);
    set.AddManagedObject(plane);
    Invoke(set);
    ASSERT_EQ(raised, nullptr);
    EXPECT_FALSE(manager->updateInFlight);
    EXPECT_EQ(impact.planes[c.slot], id);
    EXPECT_TRUE(system->IsScriptModified());
    GetFrameHook(kParticleRetireFrameHookSlot)();
    ManagedMethodCall get;
    get.ConstructForObjectByName(wrapper, "GetImpactPlane");
    get.AddInt(c.index);
    EXPECT_EQ(Invoke(get), plane);
  }
  // An empty slot reads null, and so does a slot naming an object that is not a transform (stored
  // data may name anything); a null plane empties the slot.
  EXPECT_EQ(CallInts("GetImpactPlane", {1}), nullptr);
  system->ModuleRecord<CollisionResponseModule>(kParticleSlotCollision).planes[3] = system->GetObjectId();
  EXPECT_EQ(CallInts("GetImpactPlane", {3}), nullptr);
  EXPECT_EQ(raised, nullptr);
  ManagedMethodCall clear;
  clear.ConstructForObjectByName(wrapper, "SetImpactPlane");
  clear.AddInt(5);
  clear.AddManagedObject(nullptr);
  Invoke(clear);
  EXPECT_EQ(impact.planes[5], 0);

  ManagedObject* orphan = wrapper;
  DestroyEntityHierarchy(system->GetOwner());
  entities.clear();
  ManagedMethodCall gone;
  gone.ConstructForObjectByName(orphan, "GetImpactPlane");
  gone.AddInt(0);
  Invoke(gone);
  EXPECT_EQ(RaisedClass(), "NullReferenceException");
  ManagedMethodCall goneSet;
  goneSet.ConstructForObjectByName(orphan, "SetImpactPlane");
  goneSet.AddInt(0);
  goneSet.AddManagedObject(nullptr);
  Invoke(goneSet);
  EXPECT_EQ(RaisedClass(), "NullReferenceException");
}

TEST_F(ParticleModuleRowsTest, WholeNumberViewsOfFloatFieldsTruncate) {
  CallInts("SetFlipbookCycleCount", {3});
  ASSERT_EQ(raised, nullptr);
  EXPECT_EQ(system->ModuleRecord<SpriteSheetModule>(kParticleSlotSpriteSheet).cycles, 3.0f);
  system->ModuleRecord<SpriteSheetModule>(kParticleSlotSpriteSheet).cycles = 2.75f;
  EXPECT_EQ(Int(CallInts("GetFlipbookCycleCount", {})), 2);

  for (const float mode : {1.9f, -1.9f}) {
    ManagedMethodCall set;
    set.ConstructForObjectByName(wrapper, "SetRibbonTextureMode");
    set.AddValueKind2(mode);
    Invoke(set);
    ASSERT_EQ(raised, nullptr);
    EXPECT_EQ(system->ModuleRecord<TrailHistoryModule>(kParticleSlotTrail).uvMode, mode > 0 ? 1 : -1);
  }

  // The noise's second flag reads as a number, 0 or 1.
  for (const bool flag : {true, false}) {
    ManagedMethodCall set;
    set.ConstructForObjectByName(wrapper, "SetTurbulenceSecondFlag");
    set.AddBool(flag);
    Invoke(set);
    ManagedMethodCall get;
    get.ConstructForObjectByName(wrapper, "GetTurbulenceSecondFlag");
    EXPECT_EQ(Int(Invoke(get)), flag ? 1 : 0);
  }
}

TEST_F(ParticleModuleRowsTest, MultipliersRebuildTheCurveInItsModeAndSpeedRangesStayAsGiven) {
  // A curve in the two-constants mode keeps its mode when its multiplier changes.
  RangeCurveValue value{3, 0.0f, nullptr, nullptr, 1.0f, 4.0f};
  ManagedMethodCall set;
  set.ConstructForObjectByName(wrapper, "SetSpinSpinZ");
  set.AddPointerKind6(&value);
  Invoke(set);
  ASSERT_EQ(raised, nullptr);
  ManagedMethodCall scale;
  scale.ConstructForObjectByName(wrapper, "SetSpinSpinZMultiplier");
  scale.AddValueKind2(6.0f);
  Invoke(scale);
  ASSERT_EQ(raised, nullptr);
  const RangeCurve& spin = system->ModuleRecord<AgeSpinModule>(kParticleSlotAgeSpin).rotationRateZ;
  EXPECT_EQ(spin.mode, kRangeCurveRandomBetweenConstants);
  EXPECT_EQ(spin.scalar, 6.0f);
  EXPECT_TRUE(spin.segmentsValid);
  RangeCurveValue read{};
  ManagedMethodCall get;
  get.ConstructForObjectByName(wrapper, "GetSpinSpinZ");
  get.AddPointerKind6(&read);
  Invoke(get);
  EXPECT_EQ(read.mode, 3);
  EXPECT_FLOAT_EQ(read.maxConstant, 6.0f);
  EXPECT_FLOAT_EQ(read.minConstant, 1.5f);

  // A range of no width is kept as it is: the module decides how it maps speeds.
  float range[2] = {5.0f, 5.0f};
  ManagedMethodCall speeds;
  speeds.ConstructForObjectByName(wrapper, "SetSpeedGrowthSpeedRange");
  speeds.AddPointerKind6(range);
  Invoke(speeds);
  ASSERT_EQ(raised, nullptr);
  const Float2 stored = system->ModuleRecord<SpeedSizeModule>(kParticleSlotSpeedSize).speedRange;
  EXPECT_EQ(stored.x, 5.0f);
  EXPECT_EQ(stored.y, 5.0f);
}

TEST_F(ParticleModuleRowsTest, ChildEntriesByPositionStayInsideTheListAndMoveDownOnRemoval) {
  std::vector<ParticleEffectComponent*> children = {NewSystem(), NewSystem(), NewSystem()};
  FillChildren(children, {0, 1, 2});
  system->scriptModified = false;
  StartUpdate();
  CallInts("RemoveChildEmitter", {0});
  ASSERT_EQ(raised, nullptr);
  EXPECT_FALSE(manager->updateInFlight);
  GetFrameHook(kParticleRetireFrameHookSlot)();
  ASSERT_EQ(Children().entries.size, 2u);
  EXPECT_EQ(Children().entries[0].system, children[1]->GetObjectId());
  EXPECT_EQ(Children().entries[1].system, children[2]->GetObjectId());
  EXPECT_EQ(Children().entries[1].kind, 2);
  EXPECT_EQ(Int(CallInts("GetChildEmitterKind", {1})), 2);
  EXPECT_EQ(Int(CallInts("GetChildEmitterInherit", {0})), 1);
  EXPECT_EQ(CallInts("GetChildEmitterSystem", {0}), GetOrCreateScriptObject(children[1]));
  CallInts("SetChildEmitterKind", {0, 2});
  CallInts("SetChildEmitterInherit", {0, 4});
  CallInts("SetChildEmitterSystem", {1}, nullptr, true);
  EXPECT_EQ(Children().entries[0].kind, 2);
  EXPECT_EQ(Children().entries[0].inheritFlags, 4);
  EXPECT_EQ(Children().entries[1].system, 0);
  // None of the list's rows marks the system.
  EXPECT_FALSE(system->IsScriptModified());

  // The count and -1 are outside (compared unsigned), named with the highest index; nothing changes.
  for (const int32_t index : {2, -1}) {
    SCOPED_TRACE(index);
    CallInts("GetChildEmitterKind", {index});
    EXPECT_EQ(Raised(), "IndexOutOfRangeException: Child emitter index " + std::to_string(index) +
                            " is out of range: the highest index is 1");
    CallInts("RemoveChildEmitter", {index});
    EXPECT_NE(raised, nullptr);
    CallInts("SetChildEmitterKind", {index, 0});
    EXPECT_NE(raised, nullptr);
  }
  EXPECT_EQ(Children().entries.size, 2u);
}

TEST_F(ParticleModuleRowsTest, ChildEntriesByKindCountOnlyEntriesOfTheKindThatNameASystem) {
  std::vector<ParticleEffectComponent*> children = {NewSystem(), NewSystem(), NewSystem()};
  ParticleEffectComponent* replacement = NewSystem();
  FillChildren(children, {1, 0, 1});
  CallInts("SetKind1ChildEmitter", {1}, GetOrCreateScriptObject(replacement), true);
  ASSERT_EQ(raised, nullptr);
  ASSERT_EQ(Children().entries.size, 3u);
  EXPECT_EQ(Children().entries[2].system, replacement->GetObjectId());
  EXPECT_EQ(Children().entries[0].system, children[0]->GetObjectId());
  EXPECT_EQ(CallInts("GetKind1ChildEmitter", {1}), GetOrCreateScriptObject(replacement));
  EXPECT_EQ(CallInts("GetKind0ChildEmitter", {0}), GetOrCreateScriptObject(children[1]));
  EXPECT_EQ(CallInts("GetKind2ChildEmitter", {0}), nullptr);

  // One entry of kind 1: the second of the kind is appended, inheriting nothing.
  FillChildren(children, {1});
  CallInts("SetKind1ChildEmitter", {1}, GetOrCreateScriptObject(replacement), true);
  ASSERT_EQ(Children().entries.size, 2u);
  EXPECT_EQ(Children().entries[1].system, replacement->GetObjectId());
  EXPECT_EQ(Children().entries[1].kind, 1);
  EXPECT_EQ(Children().entries[1].inheritFlags, 0);
}

TEST_F(ParticleModuleRowsTest, ALoneEntryOfAGoneSystemCountsNoneAndTheNextChildTakesItsPlace) {
  ParticleEffectComponent* gone = NewSystem();
  ParticleEffectComponent* child = NewSystem();
  FillChildren({gone}, {0});
  Entity* goneEntity = gone->GetOwner();
  entities.erase(std::find(entities.begin(), entities.end(), goneEntity));
  DestroyEntityHierarchy(goneEntity);
  EXPECT_EQ(Int(CallInts("GetChildEmitterCount", {})), 0);
  AddChild(GetOrCreateScriptObject(child), 2, 1);
  ASSERT_EQ(raised, nullptr);
  ASSERT_EQ(Children().entries.size, 1u);
  EXPECT_EQ(Children().entries[0].system, child->GetObjectId());
  EXPECT_EQ(Children().entries[0].kind, 2);
  EXPECT_EQ(Int(CallInts("GetChildEmitterCount", {})), 1);

  // A missing child raises the formatted exception and adds nothing.
  AddChild(nullptr, 0, 0);
  EXPECT_NE(Raised().find("NullReferenceException: Argument 'child'"), std::string::npos);
  EXPECT_EQ(Children().entries.size, 1u);
}

TEST_F(ParticleModuleRowsTest, ColliderSlotsClampTheIndexAndLeaveTheScriptModifiedFlag) {
  ParticleEffectComponent* other = NewSystem();
  ManagedObject* collider = GetOrCreateScriptObject(other);
  const TriggerVolumeModule& events = system->ModuleRecord<TriggerVolumeModule>(kParticleSlotTrigger);
  system->scriptModified = false;
  StartUpdate();
  CallInts("SetVolumeEventCollider", {7}, collider, true);
  ASSERT_EQ(raised, nullptr);
  EXPECT_FALSE(manager->updateInFlight);
  GetFrameHook(kParticleRetireFrameHookSlot)();
  EXPECT_EQ(events.colliders[5], other->GetObjectId());
  EXPECT_EQ(CallInts("GetVolumeEventCollider", {99}), collider);
  CallInts("SetVolumeEventCollider", {-4}, collider, true);
  EXPECT_EQ(events.colliders[0], other->GetObjectId());
  // A null collider empties the slot.
  CallInts("SetVolumeEventCollider", {5}, nullptr, true);
  EXPECT_EQ(events.colliders[5], 0);
  EXPECT_EQ(CallInts("GetVolumeEventCollider", {5}), nullptr);
  EXPECT_FALSE(system->IsScriptModified());
}

}  // namespace
