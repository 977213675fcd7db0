// The override controller: replaced clips over a wrapped controller, the refused nesting, the
// messages its users get, stored pairs kept when the wrapped controller cannot compile, a stored
// cycle of overrides, and its stored form.
#include "animation/controller/controller_override_asset.h"

#include <gtest/gtest.h>

#include <vector>

#include "animation/clips/clip_asset.h"
#include "animation/controller/controller_blob_builder.h"
#include "animation/controller/state_machine_asset.h"
#include "animation/tests/clips/clip_test_support.h"
#include "foundation/tests/report_capture.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"

namespace {

// Handed to StartObjectSystem in SetUp, so the types that New creates are registered before the
// first object is made.
void RegisterClasses() {
  RegisterStateMachineAssetClasses();
  RegisterClipAssetClasses();
  RegisterControllerOverrideAssetClass();
}

// Takes the place of the message sender during a test. SetUp installs Send, and TearDown removes
// it.
struct ControllerMessages {
  // Counts controller changes; a motion change goes to the override's handler as the registry would.
  static void Send(Object* receiver, const MessageDescriptor& message, const MessagePayload& payload) {
    if (&message == &kMessageControllerChanged) ++changed;
    if (&message == &kMessageMotionChanged) ControllerOverrideAsset::HandleSourceChanged(receiver, 0, payload);
  }
  // Static, so a count would carry over from one test to the next; SetUp sets it back to zero.
  static inline int changed = 0;
};

// Gives each test a controller listing Walk and Run and an override over it. Sprint is in no
// controller's list, so it can serve purely as a replacement.
class OverrideController : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartObjectSystem(&RegisterClasses));
    controller = New<StateMachineAsset>();
    walk = NewClip("Walk");
    run = NewClip("Run");
    sprint = NewClip("Sprint");
    StateRingShape shape;
    ControllerDefinition* root = BuildStateRingController(shape, controller->GetAllocator());
    ASSERT_NE(root, nullptr);
    controller->SetDefinition(root, 1024);
    // The push order fixes the indices the tests rely on: Walk is clip 0 and Run is clip 1.
    ASSERT_NE(controller->Clips().PushBack(walk->GetObjectId()), nullptr);
    ASSERT_NE(controller->Clips().PushBack(run->GetObjectId()), nullptr);
    override = New<ControllerOverrideAsset>();
    override->SetController(controller->GetObjectId());
    ASSERT_TRUE(user.Connect(override->GetUsers()));
    user.owner = override;
    // Installed after SetController, so the change made by the wiring above is not counted.
    SetMessageLinkSender(&ControllerMessages::Send);
    ControllerMessages::changed = 0;
  }
  void TearDown() override {
    // The sender goes first, so nothing sent while the links and objects are taken down reaches
    // Send. The objects must go before the object system stops.
    SetMessageLinkSender(nullptr);
    user.DisconnectAll();
    for (Object* object : objects) DestroyObjectNow(object);
    StopObjectSystem();
  }
  template <class T>
  T* New() {
    auto* object = static_cast<T*>(CreateObjectOfType(&T::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    // Inserting at the front makes TearDown destroy the newest object first, so the override goes
    // before the clips and controller it refers to.
    objects.insert(objects.begin(), object);
    return object;
  }
  ClipAsset* NewClip(const char* name) {
    ClipAsset* clip = New<ClipAsset>();
    clip->SetName(name);
    return clip;
  }
  std::vector<GlobalObjectId> Ids(const DynamicArray<GlobalObjectId>& list) {
    return std::vector<GlobalObjectId>(list.begin(), list.end());
  }

  StateMachineAsset* controller = nullptr;
  ControllerOverrideAsset* override = nullptr;
  ClipAsset* walk = nullptr;
  ClipAsset* run = nullptr;
  ClipAsset* sprint = nullptr;
  MessageLinkList user;
  std::vector<Object*> objects;
};

TEST_F(OverrideController, ReplacedClipsAndNullOverrides) {
  EXPECT_EQ(Ids(override->GetClips()), (std::vector<GlobalObjectId>{walk->GetObjectId(), run->GetObjectId()}));
  override->SetOverrideClipByName("Run", sprint->GetObjectId(), true);
  override->SetOverrideClipByName("Run", sprint->GetObjectId(), true);  // replaces, no second pair
  EXPECT_EQ(override->Pairs().size, 1u);
  // Setting the same replacement again still sends a change: two calls, two messages, one pair.
  EXPECT_EQ(ControllerMessages::changed, 2);
  // A replacement takes its source clip's place in the list, so Sprint appears at index 1.
  EXPECT_EQ(Ids(override->GetClips()), (std::vector<GlobalObjectId>{walk->GetObjectId(), sprint->GetObjectId()}));
  override->SetOverrideClipByName("Jump", sprint->GetObjectId(), true);  // no such source clip
  EXPECT_EQ(ControllerMessages::changed, 2);

  // A zero replacement is stored as a pair, but the clip list falls back to the source clip.
  override->SetOverrideClip(walk->GetObjectId(), 0, true);
  EXPECT_EQ(override->GetClips()[0], walk->GetObjectId());
  DynamicArray<GlobalObjectId> collected;
  ASSERT_TRUE(override->CopyDependencies(collected));
  // Dependencies carry the stored replacements without the fallback, so Walk gives 0. Walk comes
  // first although Run's pair was set first.
  EXPECT_EQ(Ids(collected), (std::vector<GlobalObjectId>{0, sprint->GetObjectId()}));
  collected.FreeStorage();
  // With false the getter returns the stored replacement, here 0; with true it falls back to the
  // source clip. A name the controller lacks gives 0 even with true.
  EXPECT_EQ(override->GetOverrideClipByName("Walk", false), 0);
  EXPECT_EQ(override->GetOverrideClipByName("Walk", true), walk->GetObjectId());
  EXPECT_EQ(override->GetOverrideClip(run->GetObjectId(), false), sprint->GetObjectId());
  EXPECT_EQ(override->GetOverrideClipByName("Jump", true), 0);
  // A replacement that does not resolve.
  override->SetOverrideClipByName("Run", 987654, true);
  // The unresolved id stays stored, but Run takes its place in the list.
  EXPECT_EQ(override->GetClips()[1], run->GetObjectId());
  EXPECT_EQ(override->GetOverrideClipByName("Run", false), 987654);
  EXPECT_EQ(override->GetOverrideClipByName("Run", true), run->GetObjectId());
}

TEST_F(OverrideController, NestingIsRefusedAndTheSameControllerSendsNothing) {
  ControllerOverrideAsset* other = New<ControllerOverrideAsset>();
  ReportCapture reports;
  override->SetController(other->GetObjectId());
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_EQ(reports.reports[0].line, 219);
  EXPECT_EQ(override->GetController(), controller->GetObjectId());
  override->SetController(controller->GetObjectId());
  // Covers both calls above: neither the refused override nor the unchanged controller sends a
  // message.
  EXPECT_EQ(ControllerMessages::changed, 0);
  // Clearing the controller does count as a change, and the reads below then give null or empty
  // results.
  override->SetController(0);
  EXPECT_EQ(ControllerMessages::changed, 1);
  EXPECT_EQ(override->GetDefinition(true), nullptr);
  EXPECT_TRUE(override->GetClips().size == 0);
  EXPECT_STREQ(override->FindName(1).CStr(), "");
}

TEST_F(OverrideController, StoredPairsSurviveAControllerThatCannotCompile) {
  override->SetOverrideClipByName("Run", sprint->GetObjectId(), true);
  SetClipBindingSetBuilder([](const ControllerDefinition*, const DynamicArray<GlobalObjectId>& clips,
                              PageAllocator& allocator) {
    return clips.size == 2 ? static_cast<ClipBindingSet*>(allocator.Allocate(16, 16)) : nullptr;
  });
  EXPECT_NE(override->GetClipBindings(), nullptr);
  // The clips are linked: a clip change drops the bindings and reaches the override's users.
  ControllerMessages::changed = 0;
  // Sprint's motion change passes through Send to HandleSourceChanged, and the override then sends
  // its own controller change, which is the one counted.
  sprint->NotifyCurvesChanged();
  EXPECT_EQ(ControllerMessages::changed, 1);
  EXPECT_EQ(override->GetCompiledClipSet(), nullptr);
  controller->Reset();  // no definition any more
  override->BuildClipBindings();
  // The checks since the builder was installed are all EXPECTs, so a failed one cannot skip this
  // reset.
  SetClipBindingSetBuilder(nullptr);
  EXPECT_EQ(override->GetCompiledClipSet(), nullptr);
  ASSERT_EQ(override->Pairs().size, 1u);
  EXPECT_EQ(override->Pairs()[0].overrideClip, sprint->GetObjectId());
}

TEST_F(OverrideController, AStoredCycleOfOverridesEnds) {
  ControllerOverrideAsset* a = New<ControllerOverrideAsset>();
  ControllerOverrideAsset* b = New<ControllerOverrideAsset>();
  // Stored data may hold what the setter refuses: a wraps b and b wraps a.
  for (auto [from, to] : {std::pair{a, b}, std::pair{b, a}}) {
    std::vector<uint8_t> bytes = WriteClipBytes(*from);
    // An unnamed override writes 4 bytes for its name, so the controller reference starts at byte
    // 4. Only that link is changed in the bytes just written.
    SetWordAt(bytes, 4, static_cast<uint32_t>(to->GetObjectId()));
    ASSERT_TRUE(ReadClipBytes<BinaryReader>(*from, bytes));
  }
  ReportCapture reports;
  // Following a to b leads back to a, so the search must give up with null and a report instead of
  // looping.
  EXPECT_EQ(ResolveBaseController(a), nullptr);
  EXPECT_GE(reports.Count(), 1u);
  EXPECT_EQ(a->GetClips().size, 0u);
  EXPECT_EQ(ResolveBaseController(controller), controller);
}

TEST_F(OverrideController, ThePairsRoundTripInTheStoredForm) {
  override->SetOverrideClipByName("Walk", sprint->GetObjectId(), false);
  // The null replacement must be written as a pair too, or the count below would be 1.
  override->SetOverrideClipByName("Run", 0, false);
  const std::vector<uint8_t> bytes = WriteClipBytes(*override);
  // The name, the controller, the count and two pairs of two references.
  ASSERT_EQ(bytes.size(), 4u + 12u + 4u + 2u * 24u);
  // The count follows the 4-byte name and the 12-byte controller reference, at byte 16.
  EXPECT_EQ(WordAt(bytes, 16), 2u);
  ControllerOverrideAsset* read = New<ControllerOverrideAsset>();
  ASSERT_TRUE(ReadClipBytes<BinaryReader>(*read, bytes));
  EXPECT_EQ(read->GetController(), controller->GetObjectId());
  ASSERT_EQ(read->Pairs().size, 2u);
  EXPECT_EQ(read->Pairs()[0].sourceClip, walk->GetObjectId());
  EXPECT_EQ(read->Pairs()[0].overrideClip, sprint->GetObjectId());
  EXPECT_EQ(read->Pairs()[1].overrideClip, 0);
}

}  // namespace
