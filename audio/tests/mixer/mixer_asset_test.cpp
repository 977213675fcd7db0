// The mixer assets on the recording engine: references written to files and to memory, group and
// snapshot identifiers, group collection, the stored forms, exposed parameters by name, snapshots,
// mute and solo, output routing and its cycles, and the suspension threshold.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/mixer/mix_group_asset.h"
#include "audio/mixer/mix_snapshot_asset.h"
#include "audio/mixer/mixer_asset.h"
#include "audio/mixer/mixer_conversions.h"
#include "audio/system/scheduled_emitter.h"
#include "audio/tests/mixer/mixer_test_support.h"
#include "audio/tests/support/audio_test_fixture.h"
#include "foundation/tests/report_capture.h"
#include "objects/geometry/geometry_types.h"
#include "serialization/streams/memory_block_source.h"

namespace {

// The objects a test made, destroyed (newest first) before the object system stops.
std::vector<Object*> gMade;

// The object is recorded in gMade and destroyed by the fixture's TearDown, so tests must not
// destroy it themselves.
template <class T>
T* NewObject(const char* name) {
  auto* object = static_cast<T*>(CreateObjectOfType(&T::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  object->SetName(name);
  gMade.push_back(object);
  return object;
}

// The bytes an object's binary writer produces with the given flags.
template <class T>
std::vector<uint8_t> WriteObject(T& object, ArchiveFlags flags) {
  DynamicArray<uint8_t> bytes;
  bytes.tag = kMemoryTagDefault;
  {
    // The inner scope ends the writer and the sink before the array they fill is copied and freed.
    MemoryBlockSink sink(bytes);
    BinaryWriter writer;
    writer.Init(flags, kRunningPlatform, 0).Attach(&sink);
    object.WriteBinary(writer);
    // Finish has to come before the bytes are copied out, so that the array holds the complete
    // stream.
    writer.writer.Finish();
  }
  std::vector<uint8_t> out(bytes.data, bytes.data + bytes.size);
  bytes.FreeStorage();
  return out;
}

// Reads the memory form (flags 0), so the bytes must come from WriteObject with flags 0. The array
// borrows the vector's buffer instead of copying it, and is therefore never freed here. A
// temporary vector is fine as the argument, since it lives until the call returns.
template <class T>
void ReadObject(T& object, const std::vector<uint8_t>& stored) {
  DynamicArray<uint8_t> bytes;
  bytes.BorrowBuffer(const_cast<uint8_t*>(stored.data()), stored.size());
  MemoryBlockSource source(bytes);
  BinaryReader reader;
  reader.Init(0, kMemoryTagDefault).Attach(&source, 0, static_cast<uint32_t>(stored.size()));
  object.ReadBinary(reader);
  reader.reader.Detach();
}

class MixerAssetTest : public AudioTest {
 protected:
  void SetUp() override {
    // Set before the base SetUp, which brings up the object system: the mixer classes have to be
    // known by the time a test creates one.
    gAudioTestExtraClasses = &RegisterMixerAssetClasses;
    AudioTest::SetUp();
    engine.trackGroupChains = true;
    engine.blockLength = 64;
  }
  void TearDown() override {
    // Counts down from the newest object, and runs before the base TearDown because destruction
    // still needs the object system. The list is global, so it is emptied for the next test, and
    // the class hook is reset so that it does not reach other fixtures.
    for (size_t i = gMade.size(); i-- > 0;) DestroyObjectNow(gMade[i]);
    gMade.clear();
    AudioTest::TearDown();
    gAudioTestExtraClasses = nullptr;
  }
  // A mixer of `groups` groups in a chain with snapshots "Start" and "Loud", one exposed parameter
  // (group 0's volume) and a group asset per group (group i the child of group i - 1).
  MixerAsset* NewMixer(const char* name, MixerRecipe recipe) {
    MixerAsset* mixer = NewObject<MixerAsset>(name);
    // Both snapshots start as copies of the recipe's first. "Start" keeps those values while every
    // value of "Loud" becomes 6, which gives blends an easy midpoint: from 0 to 6 it is 3.
    recipe.snapshots.resize(2, recipe.snapshots[0]);
    recipe.snapshots[0].hash = ComputeCrc32String("Start");
    recipe.snapshots[1].hash = ComputeCrc32String("Loud");
    for (float& value : recipe.snapshots[1].values) value = 6.0f;
    // The definition holds no parameter name, only its CRC-32, and "Volume" is found by hashing
    // the name asked for. Index 0 points it at the first value of a snapshot.
    recipe.exposedHashes = {ComputeCrc32String("Volume")};
    recipe.exposedIndices = {0};
    const std::vector<uint8_t> stream = recipe.Stream();
    bool complete = false;
    // The definition is built by the binary reader from a stored stream, as for a loaded mixer,
    // and its memory comes from the mixer's own allocator.
    mixer->definition = ReadMixerDefinition<BinaryReader>(stream.data(), stream.size(), mixer->allocator, &complete);
    EXPECT_TRUE(complete);
    MixGroupAsset* parent = nullptr;
    // The group assets mirror the definition: each takes the identifier of the recipe's group at
    // the same index. The first becomes the master group and each later one the child of the one
    // before, so Chain(3) gives 0 > 1 > 2.
    for (size_t g = 0; g < recipe.groups.size(); ++g) {
      MixGroupAsset* group = NewObject<MixGroupAsset>(recipe.groups[g].name.c_str());
      group->mixer = mixer->GetObjectId();
      group->groupId = recipe.groups[g].id;
      if (parent == nullptr) {
        mixer->masterGroup = group->GetObjectId();
      } else {
        parent->children.PushBack(group->GetObjectId());
      }
      // The list grows across calls. A test with two mixers notes its size before making the
      // second, and that size is then the index of the second mixer's master group.
      groupAssets.push_back(group);
      parent = group;
    }
    // The order has to match the recipe's snapshots: "Start" is index 0 and "Loud" index 1, and
    // tests compare the live mixer's snapshotIndex with these.
    for (const char* snapshotName : {"Start", "Loud"}) {
      MixSnapshotAsset* snapshot = NewObject<MixSnapshotAsset>(snapshotName);
      snapshot->mixer = mixer->GetObjectId();
      mixer->snapshots.PushBack(snapshot->GetObjectId());
    }
    // Runs after the snapshot list is filled, since the start snapshot is one of its entries.
    // Registering then makes the mixer known to the manager but builds no live mixer yet.
    mixer->FixStartSnapshot();
    mixer->Register();
    return mixer;
  }
  std::vector<MixGroupAsset*> groupAssets;
};

TEST_F(MixerAssetTest, AReferenceIsTwelveBytesInAFileAndTheIdWithEightZeroBytesInMemory) {
  MixSnapshotAsset* snapshot = NewObject<MixSnapshotAsset>("S");
  MixSnapshotAsset* other = NewObject<MixSnapshotAsset>("T");
  // The reference points at another snapshot instead of a mixer; only the stored id matters here,
  // not the class behind it.
  snapshot->mixer = other->GetObjectId();
  snapshot->snapshotId = {1, 2, 3, 4};
  const std::vector<uint8_t> memory = WriteObject(*snapshot, 0);
  const std::vector<uint8_t> file = WriteObject(*snapshot, kArchiveFromFile);
  // Name "S" (length and padded text: 8 bytes), then the reference, then four words.
  ASSERT_EQ(memory.size(), 8u + 12u + 16u);
  // Both forms take 36 bytes, so the fields after the reference sit at the same offsets whichever
  // flags were used.
  ASSERT_EQ(file.size(), memory.size());
  uint32_t id = 0;
  // Offset 8 is just past the name. The id fills bytes 8 to 11 and the zeros bytes 12 to 19.
  std::memcpy(&id, memory.data() + 8, 4);
  EXPECT_EQ(id, static_cast<uint32_t>(other->GetObjectId()));
  for (size_t i = 12; i < 20; ++i) EXPECT_EQ(memory[i], 0) << i;
  // The object belongs to no file: its file pair is (0, 0).
  for (size_t i = 8; i < 20; ++i) EXPECT_EQ(file[i], 0) << i;
  // Read back in memory form: the same fields.
  MixSnapshotAsset* copy = NewObject<MixSnapshotAsset>("");
  ReadObject(*copy, memory);
  EXPECT_STREQ(copy->GetName(), "S");
  EXPECT_EQ(copy->mixer, other->GetObjectId());
  // The identifier's last word is also the last of the stream, so a reference read with the wrong
  // length would show up here as a shifted value.
  EXPECT_EQ(copy->snapshotId.fourth, 4);
}

TEST_F(MixerAssetTest, RunTimeAssetsGetAnIdentifierAndLoadedOnesKeepTheirs) {
  MixGroupAsset* made = NewObject<MixGroupAsset>("made");
  // Setup for an object created at run time has to fill in the identifier; four zero words stand
  // for none. A second group must get a different one, or lookups by identifier would confuse the
  // two.
  made->CompleteSetup(kSetupCreatedAtRunTime);
  EXPECT_FALSE(made->groupId.first == 0 && made->groupId.second == 0 && made->groupId.third == 0 &&
               made->groupId.fourth == 0);
  MixGroupAsset* again = NewObject<MixGroupAsset>("again");
  again->CompleteSetup(kSetupCreatedAtRunTime);
  EXPECT_NE(std::memcmp(&made->groupId, &again->groupId, sizeof made->groupId), 0);
  MixGroupAsset* loaded = NewObject<MixGroupAsset>("loaded");
  loaded->groupId = {5, 6, 7, 8};
  // Setup after a load leaves the stored identifier alone, as replacing it would break the match
  // with the mixer's definition.
  loaded->CompleteSetup(kSetupLoadedFromFile);
  EXPECT_EQ(loaded->groupId.first, 5);
  MixSnapshotAsset* snapshot = NewObject<MixSnapshotAsset>("s");
  snapshot->CompleteSetup(kSetupCreatedAtRunTime);
  EXPECT_NE(snapshot->snapshotId.first | snapshot->snapshotId.second | snapshot->snapshotId.third |
                snapshot->snapshotId.fourth,
            0);
}

TEST_F(MixerAssetTest, GroupsSharingAnIdentifierAreBothCollectedAndTheStoredTreeRoundTrips) {
  MixGroupAsset* root = NewObject<MixGroupAsset>("root");
  MixGroupAsset* a = NewObject<MixGroupAsset>("a");
  MixGroupAsset* b = NewObject<MixGroupAsset>("b");
  root->groupId = {1, 1, 1, 1};
  a->groupId = {2, 2, 2, 2};
  b->groupId = {2, 2, 2, 2};
  // The tree is root > a > b, with a and b sharing one identifier. The search must go on below a
  // group that already matched, or b would be missed.
  root->children.PushBack(a->GetObjectId());
  a->children.PushBack(b->GetObjectId());
  DynamicArray<MixerIdentifier> ids{nullptr, kMemoryTagDefault, 0, 0};
  ids.PushBack(MixerIdentifier{2, 2, 2, 2});
  DynamicArray<GlobalObjectId> found{nullptr, kMemoryTagDefault, 0, 0};
  root->CollectGroupsByIds(ids, found);
  ASSERT_EQ(found.size, 2u);
  // Matches come in tree order, the parent before its child.
  EXPECT_EQ(found.data[0], a->GetObjectId());
  EXPECT_EQ(found.data[1], b->GetObjectId());
  // A stored tree that leads back into itself ends with a report.
  b->children.PushBack(root->GetObjectId());
  found.Clear();
  ReportCapture reports;
  root->CollectGroupsByIds(ids, found);
  EXPECT_FALSE(reports.reports.empty());
  // The loop is removed again, so the tree that is written below has an end.
  b->children.Clear();
  ids.FreeStorage();
  found.FreeStorage();
  MixGroupAsset* copy = NewObject<MixGroupAsset>("");
  // Children are stored as references: the copy lists the id of the same a, and no second a is
  // made.
  ReadObject(*copy, WriteObject(*root, 0));
  EXPECT_STREQ(copy->GetName(), "root");
  ASSERT_EQ(copy->children.size, 1u);
  EXPECT_EQ(copy->children.data[0], a->GetObjectId());
  EXPECT_EQ(copy->groupId.third, 1);
}

TEST_F(MixerAssetTest, TheStoredMixerReadsBackIntoANewDefinition) {
  Start();
  MixerAsset* mixer = NewMixer("M", MixerRecipe::Chain(2));
  mixer->suspendThreshold = -60.0f;
  mixer->enableSuspend = false;
  mixer->updateMode = 1;
  MixerAsset* copy = NewObject<MixerAsset>("");
  ReadObject(*copy, WriteObject(*mixer, 0));
  EXPECT_STREQ(copy->GetName(), "M");
  EXPECT_EQ(copy->masterGroup, mixer->masterGroup);
  ASSERT_EQ(copy->snapshots.size, 2u);
  EXPECT_EQ(copy->startSnapshot, mixer->startSnapshot);
  EXPECT_EQ(copy->suspendThreshold, -60.0f);
  EXPECT_FALSE(copy->enableSuspend);
  EXPECT_EQ(copy->updateMode, 1);
  ASSERT_NE(copy->definition, nullptr);
  // The definition travels inside the mixer's own stream, so the copy gets one of its own with
  // both groups and does not share the original's.
  EXPECT_EQ(copy->definition->groupCount, 2u);
  EXPECT_TRUE(copy->definition->Validate());
  // Suspension off: threshold 0; on: 10^(threshold / 10) on the fast power.
  EXPECT_EQ(copy->SilenceThreshold(), 0.0f);
  copy->enableSuspend = true;
  // Worked through: -60 / 10 = -6, and 10^-6 = 1e-6. The tolerance allows for the fast power being
  // approximate.
  EXPECT_NEAR(copy->SilenceThreshold(), 1e-6f, 1e-9f);
}

TEST_F(MixerAssetTest, ParametersByNameAnswerAtOnceAndUnknownOnesWarn) {
  Start();
  MixerAsset* mixer = NewMixer("M", MixerRecipe::Chain(2));
  float value = 0.0f;
  // The override answers GetFloat at once, before any update has carried it into the live values.
  ASSERT_TRUE(mixer->SetFloat("Volume", -9.0f));
  EXPECT_TRUE(mixer->GetFloat("Volume", &value));
  EXPECT_EQ(value, -9.0f);
  mixer->Update(0.016f);
  // Clearing removes the override, but the live value stays at -9 until the next update takes it
  // from the snapshot again, which holds 0.
  EXPECT_TRUE(mixer->ClearFloat("Volume"));
  EXPECT_TRUE(mixer->GetFloat("Volume", &value));
  EXPECT_EQ(value, -9.0f);  // the last update's value
  mixer->Update(0.016f);
  EXPECT_TRUE(mixer->GetFloat("Volume", &value));
  EXPECT_EQ(value, 0.0f);
  ReportCapture reports;
  EXPECT_FALSE(mixer->SetFloat("Nothing", 1.0f));
  EXPECT_FALSE(mixer->GetFloat("Nothing", &value));
  // A null destination fails without a report, so these three refused calls leave just two
  // reports, both from the unknown name.
  EXPECT_FALSE(mixer->GetFloat("Volume", nullptr));
  ASSERT_EQ(reports.reports.size(), 2u);
  EXPECT_NE(reports.reports[0].text.find("Nothing"), std::string::npos);
  // An override equal to the unset marker counts as none: the last update's value answers.
  value = 1.0f;
  // The variable was set to 1 beforehand, so the 0 read next must have been written by GetFloat.
  mixer->SetFloat("Volume", kMixerUnsetValue);
  EXPECT_TRUE(mixer->GetFloat("Volume", &value));
  EXPECT_EQ(value, 0.0f);
}

TEST_F(MixerAssetTest, SnapshotsMoveByReferenceAndAForeignSnapshotChangesNothing) {
  Start();
  MixerAsset* mixer = NewMixer("M", MixerRecipe::Chain(2));
  ASSERT_TRUE(mixer->EnsureInstance());
  const GlobalObjectId loud = mixer->FindSnapshot("Loud");
  ASSERT_NE(loud, 0);
  EXPECT_EQ(mixer->FindSnapshot("None"), 0);
  // Half of the one-second transition from 0 to 6 has passed after the update: 0 + 6 * 0.5 = 3.
  mixer->TransitionToSnapshot(loud, 1.0f);
  mixer->Update(0.5f);
  EXPECT_FLOAT_EQ(mixer->instance->currentValues[0], 3.0f);
  MixSnapshotAsset* foreign = NewObject<MixSnapshotAsset>("Elsewhere");
  // The list mixes one of this mixer's snapshots with a foreign one. The whole call is refused,
  // not just the foreign entry: no blend starts and the target stays "Loud", index 1.
  const GlobalObjectId references[] = {mixer->FindSnapshot("Start"), foreign->GetObjectId()};
  const float weights[] = {1.0f, 1.0f};
  ReportCapture reports;
  EXPECT_FALSE(mixer->TransitionToSnapshots(references, weights, 2, 1.0f));
  EXPECT_FALSE(reports.reports.empty());
  EXPECT_EQ(mixer->instance->blendActive, 0);
  EXPECT_EQ(mixer->instance->snapshotIndex, 1);
  // With a count of 1 only the first reference is read, and that one belongs to this mixer, so the
  // same arrays are now accepted.
  EXPECT_TRUE(mixer->TransitionToSnapshots(references, weights, 1, 0.0f));
  EXPECT_EQ(mixer->instance->blendActive, 1);
  // A reset needs no transition time: an update of 0 seconds is enough for the values to reach 6,
  // even with a blend under way.
  mixer->ResetToSnapshot(loud);
  mixer->Update(0.0f);
  EXPECT_EQ(mixer->instance->currentValues[3], 6.0f);
}

TEST_F(MixerAssetTest, SoloSilencesEverythingOutsideItsSubtreeAndAMutedParentItsChildren) {
  Start();
  // Each row gives the mute and solo switches of the chain 0 > 1 > 2 > 3 and the flags expected
  // from them. Muting 1 silences 1, 2 and 3. Solo on 2 keeps 2 and its child 3, and silences 0 and
  // 1. In the last row solo on 3 wins over the mute inherited from 0, so 3 is the one group not
  // silenced.
  struct Case {
    std::vector<bool> mute;
    std::vector<bool> solo;
    std::vector<uint8_t> silenced;
  } cases[] = {
      {{false, false, false, false}, {false, false, false, false}, {0, 0, 0, 0}},
      {{false, true, false, false}, {false, false, false, false}, {0, 1, 1, 1}},
      {{false, false, false, false}, {false, false, true, false}, {1, 1, 0, 0}},
      {{true, false, false, false}, {false, false, false, true}, {1, 1, 1, 0}},
  };
  for (const Case& c : cases) {
    MixerRecipe recipe = MixerRecipe::Chain(4);
    for (size_t g = 0; g < 4; ++g) {
      recipe.groups[g].mute = c.mute[g];
      recipe.groups[g].solo = c.solo[g];
    }
    MixerAsset* mixer = NewMixer("M", recipe);
    ASSERT_TRUE(mixer->EnsureInstance());
    for (size_t g = 0; g < 4; ++g) EXPECT_EQ(mixer->instance->groupFlags[g], c.silenced[g]) << g;
    // A voice routed to a silenced group lands in the muted root group.
    const MixerIdentifier id = mixer->definition->GroupIds()[3];
    EXPECT_EQ(mixer->GetGroupUnit(id), c.silenced[3] ? mixer->instance->rootGroup : mixer->instance->groups[3]);
    // Takes this case's mixer away from the manager before the next case builds its own.
    mixer->Unregister();
  }
}

TEST_F(MixerAssetTest, OutputsRouteIntoAnotherMixerAndACycleIsRefused) {
  Start();
  MixerAsset* first = NewMixer("First", MixerRecipe::Chain(2));
  const size_t firstGroups = groupAssets.size();
  MixerAsset* second = NewMixer("Second", MixerRecipe::Chain(2));
  ASSERT_TRUE(first->EnsureInstance());
  ASSERT_TRUE(second->EnsureInstance());
  // Without an output group a mixer plays into the manager's default group.
  EXPECT_EQ(engine.childGroups[manager->filteredVolumeGroup].size(), 2u);
  // Second into group 1 of the first.
  second->SetOutputGroup(groupAssets[1]->GetObjectId());
  EXPECT_EQ(second->outputGroup, groupAssets[1]->GetObjectId());
  // Group 1 ends the first mixer's chain and has no child of its own, so the single entry must be
  // the second mixer's master group.
  const std::vector<void*> below = engine.childGroups[first->instance->groups[1]];
  ASSERT_EQ(below.size(), 1u);
  EXPECT_EQ(below[0], second->instance->groups[0]);
  EXPECT_TRUE(second->OutputsInto(first));
  // The first into a group of the second: the first would feed itself.
  ReportCapture reports;
  // groupAssets[firstGroups] is the second mixer's master group. As the second already plays into
  // the first, this would close the loop; the refusal leaves the output group at 0 and sends one
  // report naming the mixer.
  first->SetOutputGroup(groupAssets[firstGroups]->GetObjectId());
  EXPECT_EQ(first->outputGroup, 0);
  ASSERT_EQ(reports.reports.size(), 1u);
  EXPECT_NE(reports.reports[0].text.find("First"), std::string::npos);
  // Waking the chain wakes both; destroying the first destroys the second's live mixer.
  second->instance->SetSuspended(true);
  // Suspending switched the second mixer's units off; the fader's active state shows whether
  // waking the chain switched them on again.
  second->EnsureActiveChain();
  bool active = false;
  AudioApi::EffectUnitGetActive(second->instance->groupFaderUnits[0], &active);
  EXPECT_TRUE(active);
  // The second mixer's master group hangs below a group of the first, so its live mixer cannot
  // outlast it. Its definition stays, and a live mixer can be built from that again.
  first->DestroyInstance();
  EXPECT_EQ(second->instance, nullptr);
  EXPECT_NE(second->definition, nullptr);
}

TEST_F(MixerAssetTest, TheManagerUpdatesRegisteredMixersAndReleasesThemAtTheStop) {
  Start();
  MixerAsset* mixer = NewMixer("M", MixerRecipe::Chain(2));
  ASSERT_TRUE(manager->HasMixer(mixer));
  EXPECT_EQ(mixer->instance, nullptr);
  manager->Update();  // the frame's update builds and advances the live mixer
  ASSERT_NE(mixer->instance, nullptr);
  EXPECT_EQ(mixer->instance->previousValues[0], 0.0f);
  // The stop drops the live mixer but keeps the definition and the asset; only Unregister lets go
  // of the definition too.
  manager->StopAudioSystem();
  EXPECT_EQ(mixer->instance, nullptr);
  EXPECT_NE(mixer->definition, nullptr);
  mixer->Unregister();
  EXPECT_FALSE(manager->HasMixer(mixer));
  EXPECT_EQ(mixer->definition, nullptr);
}

TEST_F(MixerAssetTest, WithoutAudioEveryOperationDoesNothing) {
  // Start is never called, so no audio system runs. Building the assets and registering still
  // work, while whatever needs a live mixer returns false or null and creates no instance.
  MixerAsset* mixer = NewMixer("M", MixerRecipe::Chain(1));
  float value = 0.0f;
  EXPECT_FALSE(mixer->EnsureInstance());
  EXPECT_FALSE(mixer->SetFloat("Volume", 1.0f));
  EXPECT_FALSE(mixer->GetFloat("Volume", &value));
  mixer->Update(0.1f);
  EXPECT_EQ(mixer->instance, nullptr);
  EXPECT_EQ(mixer->GetGroupUnit(MixerIdentifier{1, 0, 0, 0}), nullptr);
}

}  // namespace

namespace {

// Stands in for an emitter: the mix group asset it outputs into and how often it routed again.
class RoutedEmitter : public ScheduledAudioEmitter {
 public:
  double GetScheduledStartTime() const override { return 0.0; }
  VoiceProxy* GetMainVoice() const override { return nullptr; }
  void SetScheduledStartFlag() override {}
  void UpdateVoices3D() override {}
  void UpdatePauseState() override {}
  GlobalObjectId GetOutputMixGroup() const override { return group; }
  // Counts the request instead of routing anything, so a test can tell exactly which emitters were
  // asked.
  void RouteGroups() override { ++routings; }
  // An id of 0 means no output group, the state the unrouted emitter keeps.
  GlobalObjectId group = 0;
  int routings = 0;
};

TEST_F(MixerAssetTest, EmittersFindTheirGroupsUnitAndRouteAgainWhenTheirMixerConnects) {
  Start();
  MixerAsset* first = NewMixer("First", MixerRecipe::Chain(2));
  const size_t firstGroups = groupAssets.size();
  MixerAsset* second = NewMixer("Second", MixerRecipe::Chain(1));
  ASSERT_TRUE(first->EnsureInstance());
  ASSERT_TRUE(second->EnsureInstance());
  const GlobalObjectId inFirst = groupAssets[1]->GetObjectId();
  const GlobalObjectId inSecond = groupAssets[firstGroups]->GetObjectId();
  EXPECT_EQ(MixGroupAssetTarget(inFirst), first->instance->groups[1]);
  EXPECT_EQ(MixGroupAssetMixer(inFirst), first);
  EXPECT_EQ(MixGroupAssetMixer(inSecond), second);
  EXPECT_EQ(MixGroupAssetTarget(first->GetObjectId()), nullptr) << "a mixer is no group asset";
  // The manager finds the mixer behind an emitter's group through this function, so it has to be
  // set before rerouting by mixer can pick emitters out.
  SetMixGroupMixerQuery(&MixGroupAssetMixer);
  RoutedEmitter intoFirst, intoSecond, unrouted;
  intoFirst.group = inFirst;
  intoSecond.group = inSecond;
  manager->AddActiveEmitter(&intoFirst);
  manager->AddActiveEmitter(&intoSecond);
  manager->AddActiveEmitter(&unrouted);
  // Only emitters whose group belongs to the given mixer are asked. A null mixer, further down,
  // means every emitter that has an output group.
  manager->RerouteEmitters(first);
  EXPECT_EQ(intoFirst.routings, 1);
  EXPECT_EQ(intoSecond.routings, 0);
  manager->RerouteEmitters(nullptr);
  EXPECT_EQ(intoFirst.routings, 2);
  EXPECT_EQ(intoSecond.routings, 1);
  EXPECT_EQ(unrouted.routings, 0) << "an emitter without an output group keeps its routing";
  // A voice about to play into a group wakes that group's suspended mixer.
  first->instance->SetSuspended(true);
  WakeMixerOfGroupAsset(inFirst);
  bool active = false;
  AudioApi::EffectUnitGetActive(first->instance->groupFaderUnits[0], &active);
  EXPECT_TRUE(active);
  // Connecting a mixer's output re-routes the emitters that play into it.
  second->SetOutputGroup(inFirst);
  EXPECT_EQ(intoSecond.routings, 2);
  // The emitters are local variables, so the manager must let go of them before they go out of
  // scope.
  for (RoutedEmitter* e : {&intoFirst, &intoSecond, &unrouted}) manager->RemoveEmitter(e);
  // The query is set outside the fixture's members and would otherwise carry over into later
  // tests.
  SetMixGroupMixerQuery(nullptr);
}

}  // namespace
