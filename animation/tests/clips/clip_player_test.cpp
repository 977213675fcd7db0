// Clip players over a real hierarchy: lazy records, plays, cross-fades and the queue, final samples,
// the layered weights and the blend of positions and rotations, curve binding and material
// attributes, the update lists in the frame pipeline, and the stored form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "animation/module/animation_module.h"
#include "animation/tests/clips/clip_player_fixture.h"
#include "animation/tests/clips/clip_test_support.h"
#include "app/frame/frame_hooks.h"
#include "foundation/tests/memory/allocation_counter.h"
#include "serialization/tests/stored_object.h"

namespace {

std::vector<ClipPlayerComponent*> gUnlinkOnEvent;
// An event sink that takes the player out of its update list while that list is being walked.
void UnlinkOwnPlayer(ClipEvent&, ClipPlayerComponent* player, ClipState*) { player->updateListNode.Unlink(); }

class ClipPlayer : public ClipPlayerTest {
 protected:
  ClipState* Add(ClipAsset* clip) {
    player->clips.PushBack(clip->GetObjectId());
    player->states.Clear();  // records are built again on the next use
    return nullptr;
  }
  int32_t CountNamed(const char* name) const {
    int32_t count = 0;
    for (ClipState* state : player->states) count += state->name == name ? 1 : 0;
    return count;
  }
};

// Putting an id in the clip list builds nothing. The queued play then builds two records, the
// clip's own and a suffixed copy, and only the copy is put in the queue.
TEST_F(ClipPlayer, RecordsAreBuiltOnFirstUseAndAQueuedPlayStartsAtTheNextUpdate) {
  player->clips.PushBack(NewClip("Sway", kClipWrapModeLoop)->GetObjectId());
  EXPECT_EQ(player->states.size, 0u);
  EXPECT_TRUE(player->Play("Sway", kClipPlayQueued));
  ASSERT_EQ(player->states.size, 2u);
  ClipState* copy = player->FindState((std::string("Sway") + kClipCopySuffix).c_str());
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->IsCopy());
  EXPECT_TRUE(copy->sourceName == "Sway");
  EXPECT_FALSE(copy->IsEnabled());
  EXPECT_EQ(player->queue.size, 1u);
  // Nothing else is playing, so the first update takes the copy off the queue and starts it at
  // full weight.
  Update(0.1);
  EXPECT_TRUE(copy->IsEnabled());
  EXPECT_EQ(copy->weight, kUnitWeight);
  EXPECT_EQ(player->queue.size, 0u);
  // The query uses the clip's plain name, although the record that was started carries the suffix.
  EXPECT_TRUE(player->IsPlaying("Sway"));
}

// A and B share layer 0 while C is moved to layer 1. Playing B without flags therefore ends A but
// leaves C running, and the all-layers flag then ends C too.
TEST_F(ClipPlayer, AnInstantCrossFadeStopsTheLayersOtherRecordsAtWeightZero) {
  player->clips.PushBack(NewClip("A", kClipWrapModeLoop)->GetObjectId());
  player->clips.PushBack(NewClip("B", kClipWrapModeLoop)->GetObjectId());
  player->clips.PushBack(NewClip("C", kClipWrapModeLoop)->GetObjectId());
  // FindState builds the records on demand, so the layer can be set before anything has played.
  player->FindState("C")->layer = 1;
  player->Play("A", 0);
  player->Play("C", 0);
  Update(0.2);
  player->Play("B", 0);
  EXPECT_FALSE(player->FindState("A")->IsEnabled());
  EXPECT_EQ(player->FindState("A")->weight, 0.0f);
  EXPECT_TRUE(player->FindState("B")->IsEnabled());
  EXPECT_EQ(player->FindState("B")->weight, kUnitWeight);
  EXPECT_TRUE(player->FindState("C")->IsEnabled());  // another layer
  // B is already playing here; the call still has to stop the records of the other layers.
  player->Play("B", kClipPlayAllLayers);
  EXPECT_FALSE(player->FindState("C")->IsEnabled());
}

// A looping record has no end, so a copy queued behind it on the same layer waits for as long as
// the loop runs.
TEST_F(ClipPlayer, QueuedCopiesWaitBehindLoopsOfTheirLayerOnly) {
  player->clips.PushBack(NewClip("Loop", kClipWrapModeLoop)->GetObjectId());
  player->clips.PushBack(NewClip("Next", kClipWrapOnce)->GetObjectId());
  player->Play("Loop", 0);
  ClipState* behindLoop = player->QueueByName("Next", 0, false, 0);
  // Nine updates, from 0.5 to 4.5, carry the one-second loop through several rounds without
  // releasing the copy.
  for (double t = 0.5; t < 5; t += 0.5) Update(t);
  EXPECT_FALSE(behindLoop->IsEnabled());
  EXPECT_EQ(player->queue.size, 1u);

  // With the loop on another layer the copy starts at once, unless it waits for every layer.
  player->StopAll();
  // The first copy does not come back after StopAll: the queue checked at 5.2 holds just the copy
  // that waits for all layers.
  Update(5.1);
  player->FindState("Loop")->layer = 1;
  player->Play("Loop", 0);
  // Both copies are on layer 0, where nothing plays now that the loop is on layer 1. Only the flag
  // of the second makes it wait for the loop.
  ClipState* otherLayer = player->QueueByName("Next", 0, false, 0);
  ClipState* allLayers = player->QueueByName("Next", 0, false, kClipPlayAllLayers);
  Update(5.2);
  EXPECT_TRUE(otherLayer->IsEnabled());
  EXPECT_FALSE(allLayers->IsEnabled());
  ASSERT_EQ(player->queue.size, 1u);
  EXPECT_EQ(player->queue[0].state, allLayers);
}

// The float and the arm's x are read back to see which updates write a pose. A one-second clip
// that is played once writes at 0.5, writes its end values when 1.25 passes the end, and writes
// nothing after that.
TEST_F(ClipPlayer, AnEndingRecordIsSampledOnceAtItsEndThenNever) {
  player->clips.PushBack(NewClip("Once", kClipWrapOnce, 1, 4, 1)->GetObjectId());
  player->Play("Once", 0);
  Update(0.5);
  // Halfway through the ease the value is exactly half of its end: 0.5 of 1 for the float and 2 of
  // 4 for the arm.
  EXPECT_NEAR(holder->value, 0.5f, 1e-5);
  EXPECT_NEAR(ArmX(), 2.0f, 1e-5);
  Update(1.25);  // passes the end: the record stops and shows its last frame
  ClipState* state = player->FindState("Once");
  EXPECT_FALSE(state->IsEnabled());
  EXPECT_EQ(holder->value, 1.0f);
  EXPECT_EQ(ArmX(), 4.0f);
  // No curve yields -5, so the value survives only if no later update samples the float.
  holder->value = -5;
  Update(1.5);
  Update(2.0);
  EXPECT_EQ(holder->value, -5.0f);

  // A queued copy that ends is removed instead of sampled.
  ClipState* copy = player->QueueByName("Once", 0, true, 0);
  ASSERT_NE(copy, nullptr);
  // The count is taken with the copy included, so its removal shows as one record fewer.
  const size_t withCopy = player->states.size;
  // The copy started at clock time 2.0, so at 2.5 it is 0.5 s in and the float is 0.5 again.
  Update(2.5);
  EXPECT_NEAR(holder->value, 0.5f, 1e-5);
  holder->value = -5;
  // At 3.5 the copy would be at 1.5, past its end at 1. Its record is deleted, and the float stays
  // at -5 because the copy gets no final sample.
  Update(3.5);
  EXPECT_EQ(player->states.size, withCopy - 1);
  EXPECT_EQ(holder->value, -5.0f);
}

// An ending record is disabled, yet its last frame still has to mix with the records that play on.
// It takes part in that one sample with a fixed weight instead of its own.
TEST_F(ClipPlayer, TheFinalSampleWeighsTheEndingRecordWithTheFinalSampleWeight) {
  // "Once" ends at 1 with the float at 1; "Hold" keeps the float at 0 with weight 1 in the same layer.
  player->clips.PushBack(NewClip("Once", kClipWrapOnce, 1, 4, 1)->GetObjectId());
  player->clips.PushBack(NewClip("Hold", kClipWrapClampForever, 1, 0, 0)->GetObjectId());
  player->Play("Once", 0);
  player->BlendByName("Hold", 1, 0);
  Update(0.5);
  // Both records weigh 1, so the float is the mean of 0.5 and 0, which is 0.25.
  EXPECT_NEAR(holder->value, 0.25f, 1e-5);
  Update(1.25);
  ASSERT_FALSE(player->FindState("Once")->IsEnabled());
  // With w as the final sample weight, "Once" adds w times 1 and "Hold" adds 1 times 0, and the
  // sum is divided by w + 1. The arm follows the same share of its end at 4.
  const float expected = kFinalSampleWeight / (kFinalSampleWeight + 1.0f);
  EXPECT_NEAR(holder->value, expected, 1e-5);
  EXPECT_NEAR(ArmX(), 4.0f * expected, 1e-5);
  Update(1.5);  // Hold alone from now on
  EXPECT_NEAR(holder->value, 0.0f, 1e-6);
}

// Each queued play adds a copy record that waits behind the loop. Stopping has to delete the copy
// as well as its queue entry, or the record list would grow by one in each of the 100 rounds.
TEST_F(ClipPlayer, QueueAndStopCyclesLeaveTheRecordCountUnchanged) {
  player->clips.PushBack(NewClip("Loop", kClipWrapModeLoop)->GetObjectId());
  player->clips.PushBack(NewClip("Next", kClipWrapOnce)->GetObjectId());
  player->Play("Loop", 0);
  Update(0.1);
  const size_t before = player->states.size;
  for (int i = 0; i < 100; ++i) {
    ASSERT_NE(player->QueueByName("Next", 0.1f, false, 0), nullptr);
    // Even rounds stop the copy by its clip's plain name and leave the loop running; odd rounds
    // stop everything, so the loop has to be played again for the next copy to wait behind.
    if (i % 2 == 0) {
      player->Stop("Next");
    } else {
      player->StopAll();
      player->Play("Loop", 0);
    }
    Update(0.2 + i * 0.01);
  }
  EXPECT_EQ(player->states.size, before);
  EXPECT_EQ(player->queue.size, 0u);
}

// The event fires while the update is walking the records, and its handler deletes the firing
// record as well as the one still to come. The walk must not touch either of them afterwards.
TEST_F(ClipPlayer, AHandlerThatRemovesClipsDuringTheUpdateLeavesTheWalkSound) {
  ClipAsset* a = NewClip("A", kClipWrapModeLoop);
  a->AddEvent(MakeEvent(0.5f));
  player->clips.PushBack(a->GetObjectId());
  player->clips.PushBack(NewClip("B", kClipWrapModeLoop)->GetObjectId());
  player->Play("A", 0);
  player->BlendByName("B", 1, 0);
  // The handler captures nothing, so it reaches the player through a static.
  static ClipPlayerComponent* target;
  target = player;
  SetClipStateEventSink([](ClipEvent&, ClipPlayerComponent*, ClipState*) {
    target->RemoveClipByName("A");
    target->RemoveClipByName("B");
  });
  // The step from 0 to 0.75 passes A's event at 0.5 and so runs the handler.
  Update(0.75);
  EXPECT_EQ(player->states.size, 0u);
  EXPECT_EQ(player->GetClipCount(), 0);
}

// The records must not be sorted again in the middle of the walk. If A moved to index 0 while B
// was being handled there, B would come next at index 1 and be advanced twice, and A not at all.
TEST_F(ClipPlayer, AHandlerThatReordersAndSamplesDuringTheUpdateLeavesNoRecordUnadvanced) {
  ClipAsset* b = NewClip("B", kClipWrapModeLoop, 2);
  b->AddEvent(MakeEvent(0.5f));
  player->clips.PushBack(NewClip("A", kClipWrapModeLoop, 2)->GetObjectId());
  player->clips.PushBack(b->GetObjectId());
  player->Play("A", 0);
  player->BlendByName("B", 1, 0);
  // At 0.25 the event at 0.5 has not been reached, so this update only settles the order.
  Update(0.25);  // sorted by name, descending: B is walked first
  ASSERT_EQ(player->states[0], player->FindState("B"));
  static ClipPlayerComponent* target;
  target = player;
  // The handler lifts A above B and samples at once: A must still be advanced in this update.
  SetClipStateEventSink([](ClipEvent&, ClipPlayerComponent*, ClipState*) {
    ClipState* a = target->FindState("A");
    a->layer = 1;
    // The handler writes the layer field directly, so it marks the order as out of date itself.
    a->dirtyFlags |= kClipDirtySort;
    target->Sample();
  });
  Update(0.75);
  SetClipStateEventSink(nullptr);
  // Each record has gone from 0.25 to 0.75 exactly once, although the handler asked for a new
  // order and a sample in between.
  EXPECT_NEAR(player->FindState("A")->time, 0.75, 1e-6);
  EXPECT_NEAR(player->FindState("B")->time, 0.75, 1e-6);
  // The pending sort is applied here: A on layer 1 now comes before B on layer 0, against the
  // descending name order.
  Update(1.0);  // the order follows the layers once the walk is over
  EXPECT_EQ(player->states[0], player->FindState("A"));
}

// Records refer to their clip and are linked into its list of users. When the clip is destroyed
// each record must lose both the pointer and the link, while the record itself stays in the
// player.
TEST_F(ClipPlayer, AClipDestroyedUnderItsRecordsLeavesThemWithoutIt) {
  ClipAsset* clip = NewClip("Gone", kClipWrapModeLoop);
  player->clips.PushBack(clip->GetObjectId());
  player->clips.PushBack(NewClip("Stay", kClipWrapModeLoop)->GetObjectId());
  player->Play("Gone", 0);
  player->BlendByName("Stay", 1, 0);
  Update(0.1);
  ClipState* state = player->FindState("Gone");
  DestroyObjectNow(clip);
  EXPECT_EQ(state->clip, nullptr);
  EXPECT_EQ(state->clipUsersNode.next, nullptr);
  Update(0.2);  // the bindings are made again without the freed clip's curves
  // The two bindings left are the arm's position and the float, both from "Stay". The record of
  // the destroyed clip has an empty entry for each.
  ASSERT_EQ(player->bindings.size, 2u);
  EXPECT_EQ(state->curveTable[0], nullptr);
  EXPECT_EQ(state->curveTable[1], nullptr);
}

// The clip itself is listed when it is added under its own name with its whole range. Otherwise
// the player makes a copy, keeps its id in ownedClips and destroys it when the player goes.
TEST_F(ClipPlayer, AddClipCopiesOnlyForAnotherNameOrRangeAndTheCopiesGoWithThePlayer) {
  ClipAsset* clip = NewClip("Walk", kClipWrapModeLoop, 2, 4, 1);
  player->AddClip(clip, "Walk", kClipWholeFirstFrame, kClipWholeLastFrame, false);
  EXPECT_EQ(player->ownedClips.size, 0u);
  ASSERT_EQ(player->clips.size, 1u);
  EXPECT_EQ(player->clips[0], clip->GetObjectId());
  // A second name gives a copy under that name; a cropped range a copy of that range.
  player->AddClip(clip, "Stroll", kClipWholeFirstFrame, kClipWholeLastFrame, false);
  // At 10 samples per second, frames 0 to 5 cover 0 to 0.5 s, which is the range end expected for
  // "Start". "Stroll" was added whole and keeps the full 2 s.
  clip->sampleRate = 10;
  player->AddClip(clip, "Start", 0, 5, false);
  ASSERT_EQ(player->ownedClips.size, 2u);
  ASSERT_EQ(player->clips.size, 3u);
  ClipState* stroll = player->FindState("Stroll");
  ClipState* start = player->FindState("Start");
  ASSERT_NE(stroll, nullptr);
  ASSERT_NE(start, nullptr);
  EXPECT_NE(stroll->clip, clip);
  EXPECT_STREQ(stroll->clip->GetName(), "Stroll");
  EXPECT_EQ(stroll->rangeEnd, 2.0f);
  EXPECT_NEAR(start->rangeEnd, 0.5f, 1e-5);
  // The ids are copied out because the player's own list goes with it when the tree is destroyed.
  const std::vector<GlobalObjectId> copies(player->ownedClips.begin(), player->ownedClips.end());
  DestroyEntityTree(root);
  // Tells TearDown that the tree has gone already.
  root = nullptr;
  for (GlobalObjectId id : copies) EXPECT_EQ(FindRegisteredObjectById(id), nullptr);
}

// A snapshot holds the enabled flag, the weight and the time. Writing clamps a weight of 3 to 1,
// and a snapshot with a weight that is not a number is dropped whole, so its enabled flag and time
// are ignored too.
TEST_F(ClipPlayer, TheClassStartUpPublishesTheStateSynchronisationOverThePlayersRecords) {
  ClipPlayerSyncInterface* sync = GetClipPlayerSyncInterface();
  ASSERT_NE(sync, nullptr);
  player->clips.PushBack(NewClip("A", kClipWrapModeLoop)->GetObjectId());
  player->clips.PushBack(NewClip("B", kClipWrapModeLoop)->GetObjectId());
  // No record exists until the count is asked for; the request builds one for each of the two
  // clips.
  EXPECT_EQ(sync->GetStateCount(*player), 2);  // built on request
  const ClipStateSnapshot written[2] = {{true, 3.0f, 0.5f}, {true, NAN, 0.25f}};
  sync->WriteStates(*player, written, 2);
  ClipStateSnapshot read[2] = {};
  sync->ReadStates(*player, read, 2);
  EXPECT_TRUE(read[0].enabled);
  EXPECT_EQ(read[0].weight, 1.0f);  // clamped
  EXPECT_EQ(read[0].time, 0.5f);
  EXPECT_FALSE(read[1].enabled);  // the non-finite snapshot changed nothing
  // B keeps what it had when it was built: disabled, with weight 0.
  EXPECT_EQ(read[1].weight, 0.0f);
}

// The module interface's clip-state operations reach a clip player's records, and nothing else.
TEST_F(ClipPlayer, TheModuleInterfaceHandsOverTheStatesOfClipPlayersOnly) {
  player->clips.PushBack(NewClip("A", kClipWrapModeLoop)->GetObjectId());
  player->clips.PushBack(NewClip("B", kClipWrapModeLoop)->GetObjectId());
  AnimationModuleInterface module;
  EXPECT_EQ(module.GetClipStateCount(player), 2);
  Component* transform = GetTransformOfEntity(arm);
  // A component that is not a clip player counts as having no states; it is not an error.
  EXPECT_EQ(module.GetClipStateCount(transform), 0);
  // The values are exact binary fractions within the weight range, so they must come back bit for
  // bit.
  const ClipStateSnapshot written[2] = {{true, 0.25f, 0.75f}, {false, 0.5f, 0.125f}};
  module.SetClipStates(player, written, 2);
  module.SetClipStates(transform, written, 2);
  ClipStateSnapshot read[2] = {};
  module.CopyClipStates(player, read, 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(read[i].enabled, written[i].enabled) << i;
    EXPECT_EQ(read[i].weight, written[i].weight) << i;
    EXPECT_EQ(read[i].time, written[i].time) << i;
  }
  // The 9 marks the caller's buffer, which must stay as it was when the component is not a clip
  // player.
  ClipStateSnapshot untouched[1] = {{true, 9.0f, 9.0f}};
  module.CopyClipStates(transform, untouched, 1);
  EXPECT_EQ(untouched[0].weight, 9.0f);
}

TEST(ClipLayerWeights, LayersTakeWhatTheyNeedAndTheRestIsShared) {
  struct Case {
    std::vector<std::pair<int32_t, float>> records;  // (layer, weight), highest layer first
    std::vector<float> expected;
  } cases[] = {
      {{{0, 0.5f}, {0, 1.5f}}, {0.25f, 0.75f}},
      {{{1, 0.6f}, {0, 1.0f}}, {0.6f, 0.4f}},
      {{{0, 0.3f}}, {1.0f}},
      {{{1, 1.0f}, {0, 1.0f}}, {1.0f, 0.0f}},
      {{{2, 0.5f}, {1, 0.5f}, {0, 1.0f}}, {0.5f, 0.25f, 0.25f}},
  };
  for (const Case& c : cases) {
    std::vector<ClipState> states(c.records.size());
    std::vector<ClipState*> records;
    for (size_t i = 0; i < c.records.size(); ++i) {
      states[i].layer = c.records[i].first;
      states[i].weight = c.records[i].second;
      records.push_back(&states[i]);
    }
    // Starting from -1 makes an entry that was not written fail the comparison.
    std::vector<float> out(records.size(), -1);
    // The mask has one bit for each record, so two records give binary 11 and all of them take
    // part.
    ComputeLayerWeights(records.data(), static_cast<int32_t>(records.size()), (1u << records.size()) - 1, -1,
                        out.data());
    for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], c.expected[i], 1e-6) << "record " << i;
  }
}

// The records are set by hand and sampled without an update. At time 1 the clips hold x at 0 and
// 4, so weights 0.25 and 0.75 give 3.
TEST_F(ClipPlayer, PositionsBlendByWeight) {
  player->clips.PushBack(NewClip("A", kClipWrapClampForever, 1, 0)->GetObjectId());
  player->clips.PushBack(NewClip("B", kClipWrapClampForever, 1, 4)->GetObjectId());
  for (const char* name : {"A", "B"}) {
    ClipState* state = player->FindState(name);
    state->SetEnabled(true);
    state->SetTime(1);
    state->weight = std::strcmp(name, "A") == 0 ? 0.25f : 0.75f;
  }
  player->Sample();
  EXPECT_NEAR(ArmX(), 3.0f, 1e-5);
}

// A quaternion and its negative are the same rotation. Adding one to the negative of a nearby one
// would almost cancel both, so the blend has to bring them to the same sign first. Equal weights
// of 100 and 120 degrees must then give 110.
TEST_F(ClipPlayer, RotationsInOppositeHemispheresBlendWithoutPassingTheIdentity) {
  const float a = 100 * 3.14159265f / 180, b = 120 * 3.14159265f / 180;
  ClipAsset* clips[2] = {NewClip("A", kClipWrapClampForever), NewClip("B", kClipWrapClampForever)};
  for (int i = 0; i < 2; ++i) {
    QuaternionCurveRecord* record = clips[i]->rotationCurves.PushBack(QuaternionCurveRecord());
    record->path = "arm";
    QuaternionCurveKey key = RotationKey(0, i == 0 ? a : b);
    // Negating all four parts keeps the 120 degree rotation but moves it to the opposite
    // hemisphere.
    if (i == 1) key.value = Quat{-key.value.x, -key.value.y, -key.value.z, -key.value.w};
    record->curve.AddKey(key);
    // The same key at 0 and 1 keeps the rotation constant, so sampling at 0.5 returns it
    // unchanged.
    key.time = 1;
    record->curve.AddKey(key);
    clips[i]->NotifyCurvesChanged();
    player->clips.PushBack(clips[i]->GetObjectId());
  }
  for (const char* name : {"A", "B"}) {
    ClipState* state = player->FindState(name);
    state->SetEnabled(true);
    state->SetTime(0.5f);
    state->weight = 0.5f;
  }
  player->Sample();
  const Quat q = GetTransformOfEntity(arm)->GetLocalRotation();
  // The result may come out with either sign, so the angle is taken from the size of w.
  const float angle = 2 * std::acos(std::fabs(q.w));
  EXPECT_NEAR(angle * 180 / 3.14159265f, 110.0f, 0.01f);
}

// 32 active records are the most that the mask path takes, and one more switches to the general
// path. Both have to give the same weighted mean, and activeStateCount tells which one ran: 32 for
// the first, 0 for the second.
TEST_F(ClipPlayer, ThirtyThreeRecordsTakeTheGeneralPathAndMatchAPlainWeightedMean) {
  for (int count : {32, 33}) {
    SCOPED_TRACE(count);
    player->StopAll();
    double weightSum = 0, weighted = 0;
    for (int i = 0; i < count; ++i) {
      // The count is part of the name, so the clips of the two rounds cannot be confused.
      const std::string name = "C" + std::to_string(count) + "_" + std::to_string(i);
      player->AddClip(NewClip(name.c_str(), kClipWrapClampForever, 1, static_cast<float>(i)), name.c_str(),
                      kClipWholeFirstFrame, kClipWholeLastFrame, false);
    }
    player->BuildStates();
    for (int i = 0; i < count; ++i) {
      const std::string name = "C" + std::to_string(count) + "_" + std::to_string(i);
      ClipState* state = player->FindState(name.c_str());
      ASSERT_NE(state, nullptr);
      state->SetEnabled(true);
      state->SetTime(1);
      // The weights run from 0.1 to 0.4 in steps of 0.05 and then repeat, so a plain average of
      // the positions would not pass.
      state->weight = 0.1f + 0.05f * static_cast<float>(i % 7);
      weightSum += state->weight;
      // Clip i ends at x = i, so the expected position is the sum of weight times i over the sum
      // of the weights.
      weighted += state->weight * i;
    }
    player->Sample();
    EXPECT_NEAR(ArmX(), weighted / weightSum, 1e-3);
    EXPECT_EQ(player->activeStateCount, count == 32 ? 32 : 0);
    for (int i = 0; i < count; ++i) {
      // The records of this round are removed, so that the next one counts only its own.
      player->RemoveClipByName(("C" + std::to_string(count) + "_" + std::to_string(i)).c_str());
    }
  }
}

// A longer record list must change where the memory comes from and nothing else, so the pose is
// checked against a plain mean, both in mid-play and at the shared end.
TEST_F(ClipPlayer, MoreRecordsThanTheStackListsHoldTakeTheirListsFromTheTemporaryHeap) {
  // 260 records: the update's and the additive pass's record lists no longer fit on the stack.
  constexpr int kCount = 260;
  for (int i = 0; i < kCount; ++i) {
    const std::string name = "R" + std::to_string(i);
    player->AddClip(NewClip(name.c_str(), kClipWrapOnce, 1, static_cast<float>(i)), name.c_str(),
                    kClipWholeFirstFrame, kClipWholeLastFrame, false);
  }
  ASSERT_EQ(player->GetStateCount(), kCount);
  for (int i = 0; i < kCount; ++i) player->BlendByName(("R" + std::to_string(i)).c_str(), 1, 0);
  Update(0.5);
  // Clip i moves the arm to i, and all weights are equal. The mean of 0 to 259 is 129.5, and
  // halfway through the ease it is 64.75.
  EXPECT_NEAR(ArmX(), 0.5 * (kCount - 1) / 2.0, 1e-3);
  // All of them end in one update and are sampled once at their end.
  Update(1.5);
  EXPECT_FALSE(player->IsAnyPlaying());
  // The ending records share one final weight, so the result is still the plain mean, 129.5.
  EXPECT_NEAR(ArmX(), (kCount - 1) / 2.0, 1e-3);
}

// Bindings are shared by path and attribute, while each record keeps a curve table indexed by
// binding. A record without a curve for a binding has null at that index, as B has for the path
// that only A names.
TEST_F(ClipPlayer, TwoClipsOnOnePathShareABindingAndEachRecordHasItsOwnCurve) {
  ClipAsset* a = NewClip("A", kClipWrapModeLoop);
  ClipAsset* b = NewClip("B", kClipWrapModeLoop);
  player->clips.PushBack(a->GetObjectId());
  player->clips.PushBack(b->GetObjectId());
  // No entity has this path. Its binding is kept as unresolved and still takes up an index, which
  // puts the float at index 2.
  Vector3CurveRecord* missing = a->positionCurves.PushBack(Vector3CurveRecord());
  missing->path = "nowhere";
  missing->curve.AddKey({0, Float3{1, 1, 1}, Float3{}, Float3{}});
  player->Play("A", 0);
  player->BlendByName("B", 1, 0);
  player->Sample();
  ASSERT_EQ(player->bindings.size, 3u);  // in the order met: arm position, the missing path, the float
  EXPECT_EQ(player->bindings[0].kind, kClipBindingPosition);
  EXPECT_EQ(player->bindings[1].kind, kClipBindingUnresolved);
  EXPECT_EQ(player->bindings[2].kind, kClipBindingFloatField);
  ClipState* sa = player->FindState("A");
  ClipState* sb = player->FindState("B");
  EXPECT_EQ(sa->curveTable[0], &a->positionCurves[0].curve);
  EXPECT_EQ(sb->curveTable[0], &b->positionCurves[0].curve);
  EXPECT_EQ(sb->curveTable[1], nullptr);
  EXPECT_EQ(sb->curveTable[2], &b->floatCurves[0].curve);
  // Both clips move the arm, but its transform is listed once.
  ASSERT_EQ(player->animatedTransforms.size, 1u);
  EXPECT_EQ(player->animatedTransforms[0], GetTransformOfEntity(arm));
  EXPECT_EQ(player->transformChangeMask, 1u);
}

TEST_F(ClipPlayer, FieldCurvesOfTheTransformAndEntityBindByTheirLayoutAndMoveThePose) {
  // One component of the stored position moves through reflection; the others keep the pose that
  // was set through the hierarchy after the fields were last written.
  ClipAsset* clip = NewClip("Fields", kClipWrapModeLoop);
  const struct {
    int32_t classId;
    const char* attribute;
  } curves[] = {{4, "localPosition.y"}, {1, "layer"}, {4, "noSuchField"}, {1, "noSuchField"}};
  // These four curves come after the float curve that NewClip has already put in the clip, so
  // their bindings start at index 2.
  for (const auto& entry : curves) {
    FloatCurveRecord* record = clip->floatCurves.PushBack(FloatCurveRecord());
    record->path = "arm";
    record->classId = entry.classId;
    record->attribute = entry.attribute;
    record->curve.AddKey({0, 0, 0, 0});
    record->curve.AddKey({1, 2, 0, 0});
  }
  clip->positionCurves[0].path = "nowhere";  // the position track would rewrite the whole position
  clip->NotifyCurvesChanged();
  player->clips.PushBack(clip->GetObjectId());
  TransformComponent* transform = GetTransformOfEntity(arm);
  // Set through the transform after the clip is made: x and z have no curve and must keep 7 and -3
  // when y is written.
  transform->SetLocalPosition({7, 0, -3});
  // Both keys have flat tangents: the curve is the cubic ease 2 (3t^2 - 2t^3).
  const auto eased = [](float t) { return 2 * (3 * t * t - 2 * t * t * t); };
  player->Play("Fields", 0);
  Update(0.25);
  ASSERT_EQ(player->bindings.size, 6u);  // the unbound track, the holder's float, then the four curves
  EXPECT_EQ(player->bindings[2].kind, kClipBindingFloatField);
  EXPECT_EQ(player->bindings[2].component, transform);
  // Of the four curves only "localPosition.y" binds. The entity's "layer" stays unresolved, just
  // like the two names that do not exist.
  for (size_t i = 3; i < 6; ++i) EXPECT_EQ(player->bindings[i].kind, kClipBindingUnresolved) << i;
  EXPECT_NEAR(transform->GetLocalPosition().x, 7.0f, 1e-6);
  EXPECT_NEAR(transform->GetLocalPosition().y, eased(0.25f), 1e-5);
  EXPECT_NEAR(transform->GetLocalPosition().z, -3.0f, 1e-6);
  // The world position has to follow too, so writing the field must also bring the hierarchy up to
  // date.
  EXPECT_NEAR(transform->GetWorldPosition().y, GetTransformOfEntity(root)->GetWorldPosition().y + eased(0.25f), 1e-5);
  ASSERT_EQ(player->animatedTransforms.size, 1u);
  EXPECT_EQ(player->animatedTransforms[0], transform);

  // The pose changes between two updates. Writing y must start from these new values, not bring
  // back the 7 and -3 seen at the first update.
  transform->SetLocalPosition({1, 0, 1});
  Update(0.75);
  EXPECT_NEAR(transform->GetLocalPosition().x, 1.0f, 1e-6);
  EXPECT_NEAR(transform->GetLocalPosition().y, eased(0.75f), 1e-5);
  EXPECT_NEAR(transform->GetLocalPosition().z, 1.0f, 1e-6);
  // Curves that cannot be bound are skipped without a report.
  EXPECT_EQ(reports.Count(), 0u);
}

// The flag of AddMixingTransform says whether the transforms below count as well. With the root
// alone the arm's position curve is left out; with its descendants it is back. The float binding
// is on a component, so the mask does not apply to it.
TEST_F(ClipPlayer, MixingTransformsRestrictTransformBindingsOnly) {
  player->clips.PushBack(NewClip("A", kClipWrapModeLoop)->GetObjectId());
  ClipState* state = player->FindState("A");
  state->AddMixingTransform(GetTransformOfEntity(root), false);
  player->Play("A", 0);
  player->Sample();
  EXPECT_EQ(state->curveTable[0], nullptr);  // arm is not the root itself
  EXPECT_NE(state->curveTable[1], nullptr);  // the float binding is not restricted
  state->RemoveMixingTransform(GetTransformOfEntity(root));
  state->AddMixingTransform(GetTransformOfEntity(root), true);
  player->Sample();
  EXPECT_NE(state->curveTable[0], nullptr);
  reports.Clear();
  // Cleared, so that the flag checked below can only come from the removal that fails.
  state->dirtyFlags = 0;
  state->RemoveMixingTransform(GetTransformOfEntity(arm));
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_EQ(reports.reports[0].line, kMixingTransformMissingLine);
  EXPECT_EQ(state->dirtyFlags & kClipDirtyBindings, kClipDirtyBindings) << "a transform not in the mask still marks it";
}

// The hash shifts by four bits for each character, folds the top nibble back in, and combines both
// strings with 4. The results 0 and 1 are reserved, and both become 2.
TEST(ClipBindingKeys, HashOverSignedCharsWithTheTwoReservedValuesMapped) {
  // h("\xE9") as signed: (-23) gives 0xFFFFFFE9, whose top nibble folds in.
  EXPECT_EQ(BindingKeyHash("\xE9", ""), 0x0FFFFF19u ^ 4u);
  EXPECT_EQ(BindingKeyHash("\x04", ""), 2u);  // 4 ^ 4 = 0
  EXPECT_EQ(BindingKeyHash("\x05", ""), 2u);  // 5 ^ 4 = 1
  // Worked through: 0x610 + 0x62 = 0x672, with 0x63 it becomes 0x611, and with 4 it becomes 0x615.
  EXPECT_EQ(BindingKeyHash("ab", "c"), ((('a' << 4) + 'b') ^ 'c' ^ 4u));
}

// A text is an optional index in brackets followed by a dot, a name, and an optional suffix.
// Without an index the material is 0. One letter gives kind 11, the pairs sx, sy, ox and oy give
// kind 12 with components 0 to 3, and a bare name gives kind 10. An unknown suffix, a missing dot
// after the bracket or an index that is not a number is refused.
TEST(ClipBindingKeys, MaterialAttributes) {
  struct Case {
    const char* text;
    bool ok;
    int32_t material, kind, component;
  } cases[] = {
      {"[2].p.a", true, 2, 11, 3}, {"p.r", true, 0, 11, 0},  {"p.rx", false, 0, 0, 0}, {"p", true, 0, 10, 0},
      {"p.sx", true, 0, 12, 0},    {"p.sy", true, 0, 12, 1}, {"p.ox", true, 0, 12, 2}, {"p.oy", true, 0, 12, 3},
      {"[1]p", false, 0, 0, 0},    {"p.g", true, 0, 11, 1},  {"p.z", true, 0, 11, 2},  {"p.q", false, 0, 0, 0},
      {"[x].p", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    MaterialAttribute parsed{};
    ASSERT_EQ(ParseMaterialAttribute(c.text, parsed), c.ok);
    // For refused text only the return value matters; the parsed fields are not checked.
    if (!c.ok) continue;
    EXPECT_EQ(parsed.materialIndex, c.material);
    EXPECT_EQ(parsed.valueKind, c.kind);
    EXPECT_EQ(parsed.component, c.component);
  }
}

// One player is stepped with the fixed steps and the other with the frame. Each must be advanced
// only in its own phase, and neither while the global mode flag is off.
TEST_F(ClipPlayer, UpdateListsFollowThePhaseAndTheWorld) {
  // Hooks left by other code would run in the pipeline too, so only the two set here remain.
  ClearFrameHooks();
  SetFrameHook(kClipPlayerFixedStepSlot, &UpdateClipPlayers);
  SetFrameHook(kClipPlayerFrameSlot, &UpdateClipPlayers);
  player->clips.PushBack(NewClip("Sway", kClipWrapModeLoop)->GetObjectId());
  player->SetAnimateInFixedStep(true);
  player->Play("Sway", 0);
  ASSERT_TRUE(player->updateListNode.IsLinked());

  Entity* other = NewEntity("other", nullptr);
  auto* second = AddComponent<ClipPlayerComponent>(other, &ClipPlayerComponent::typeInfo);
  second->playAutomatically = 0;
  other->CompleteSetup(kSetupCreatedAtRunTime);
  second->clips.PushBack(NewClip("Sway2", kClipWrapModeLoop)->GetObjectId());
  second->Play("Sway2", 0);
  ASSERT_TRUE(second->updateListNode.IsLinked());

  static FrameClock* stepClock;
  static int steps;
  static std::vector<double> fixedTimes;
  stepClock = clock;
  // Three fixed steps of 0.02, then the frame at 0.1.
  const auto run = [](bool world) {
    SetGlobalModeFlag(world);
    steps = 0;
    // The pipeline asks this before each fixed step. It answers yes three times, moving the clock
    // on by 0.02, and then leaves the fixed phase and sets the frame time to 0.1.
    SetFixedStepQuery([] {
      if (steps == 3) {
        stepClock->inFixedStep = false;
        stepClock->current.time = 0.1 + fixedTimes.size();
        return false;
      }
      ++steps;
      stepClock->inFixedStep = true;
      stepClock->current.time += 0.02;
      return true;
    });
    stepClock->current.time = 0;
    RunFramePipeline();
    SetFixedStepQuery(nullptr);
  };
  ClipState* fixedState = player->FindState("Sway");
  ClipState* frameState = second->FindState("Sway2");
  // With the flag off the pipeline runs all its phases, but no record moves.
  run(false);
  EXPECT_EQ(fixedState->time, 0.0);
  EXPECT_EQ(frameState->time, 0.0);
  run(true);
  EXPECT_NEAR(fixedState->time, 0.06, 1e-6);  // three steps
  EXPECT_EQ(fixedState->lastClockTime, 0.06);
  EXPECT_EQ(frameState->lastClockTime, 0.1);  // the frame slot only

  // A player that unlinks itself does not stop the next one.
  player->SetAnimateInFixedStep(false);
  ClipAsset* eventful = NewClip("Ev", kClipWrapModeLoop);
  eventful->AddEvent(MakeEvent(0.5f));
  player->AddClip(eventful, "Ev", kClipWholeFirstFrame, kClipWholeLastFrame, false);
  player->BlendByName("Ev", 1, 0);
  // The clock goes from 0.1 to 0.2, which takes this record from 0.45 to 0.55, past its event at
  // 0.5.
  player->FindState("Ev")->SetTime(0.45f);
  SetClipStateEventSink(&UnlinkOwnPlayer);
  clock->inFixedStep = false;
  clock->current.time = 0.2;
  UpdateClipPlayerList(GetClipPlayerLists());
  EXPECT_FALSE(player->updateListNode.IsLinked());
  // The other player got its update at 0.2 although the first one left the list during the walk.
  EXPECT_EQ(frameState->lastClockTime, 0.2);
  SetClipStateEventSink(nullptr);
  // This entity is not below the root, so TearDown would not destroy it.
  DestroyEntityTree(other);
  ClearFrameHooks();
}

// Mode 1 updates a player only while one of its renderers is visible. This entity has none, so the
// change of mode takes the player out of its list at once, and mode 0 puts it back without a new
// play.
TEST_F(ClipPlayer, CullingModeThreeActsAsOneAndKeepsAnUnseenPlayerOutOfTheLists) {
  player->clips.PushBack(NewClip("Sway", kClipWrapModeLoop)->GetObjectId());
  player->Play("Sway", 0);
  ASSERT_TRUE(player->updateListNode.IsLinked());
  player->SetCullingMode(3);
  EXPECT_EQ(player->cullingMode, 1);
  EXPECT_EQ(player->anyRendererVisible, 0);  // no renderer below the entity
  EXPECT_FALSE(player->updateListNode.IsLinked());
  player->SetCullingMode(0);
  EXPECT_TRUE(player->updateListNode.IsLinked());
}

// The stored form of the player's base alone.
struct PlayerBaseOnly {
  ClipPlayerComponent* player;
  template <class Archive>
  void Transfer(Archive& archive) {
    player->EnableableComponent::Transfer(archive);
  }
};

// After the base come 12 bytes for the default clip, 4 for the count and 12 for each of the two
// clips, which makes 40. The wrap mode, two flag bytes with two of padding and the culling mode
// add 12, for 52 in all.
TEST_F(ClipPlayer, StoredFormAfterTheBase) {
  player->clips.PushBack(NewClip("A", kClipWrapModeLoop)->GetObjectId());
  player->clips.PushBack(NewClip("B", kClipWrapModeLoop)->GetObjectId());
  player->wrapMode = kClipWrapPingPong;
  player->playAutomatically = 1;
  player->animateInFixedStep = 0;
  player->SetCullingMode(3);
  EXPECT_EQ(player->cullingMode, 1);
  const std::vector<uint8_t> bytes = WriteClipBytes(*player);
  // Writing the base alone gives the offset at which the player's own fields begin.
  PlayerBaseOnly base{player};
  const size_t at = WriteClipBytes(base).size();
  ASSERT_EQ(bytes.size(), at + 52);
  EXPECT_EQ(WordAt(bytes, at + 12), 2u);            // the clip count after the 12-byte default clip
  EXPECT_EQ(WordAt(bytes, at + 40), 4u);            // wrapMode
  EXPECT_EQ(bytes[at + 44], 1);                     // playAutomatically
  EXPECT_EQ(bytes[at + 45], 0);                     // animateInFixedStep
  EXPECT_EQ(bytes[at + 46], 0);                     // alignment
  EXPECT_EQ(bytes[at + 47], 0);
  EXPECT_EQ(WordAt(bytes, at + 48), 1u);            // cullingMode

  // A stored mode 3 reads as 1.
  std::vector<uint8_t> three = bytes;
  SetWordAt(three, at + 48, 3);
  // Reset first, so the 1 checked below must come from the stored 3.
  player->cullingMode = 0;
  ASSERT_TRUE(ReadClipBytes<BinaryReader>(*player, three));
  EXPECT_EQ(player->cullingMode, 1);
  // Reading replaces the clip list: the two clips already there are not joined by two more.
  EXPECT_EQ(player->clips.size, 2u);
  EXPECT_EQ(player->wrapMode, kClipWrapPingPong);
}

// The version-2 stored form: culling was a boolean, and no culling mode was stored.
struct VersionTwoPlayer {
  // The version stored with the data, by which the reader knows to expect the older boolean.
  static constexpr int16_t kTransferVersion = 2;
  ClipPlayerComponent* player;
  uint8_t cull;
  // Adds a culling mode after the boolean, to show which of the two counts when both are stored.
  bool withMode;
  int32_t mode;
  template <class Archive>
  void Transfer(Archive& archive) {
    player->EnableableComponent::Transfer(archive);
    archive.TransferReference(player->defaultClip, "defaultClip", 0, kTypeNameObjectReference);
    TransferReferenceArrayField(player->clips, "clips", archive);
    archive.Transfer(player->wrapMode, "wrapMode");
    archive.Transfer(player->playAutomatically, "playAutomatically", kFieldBool);
    archive.Transfer(player->animateInFixedStep, "stepWithPhysics", kFieldBool);  // its older name
    archive.Align();
    archive.Transfer(cull, "skipWhenUnseen", kFieldBool);  // the older name of the boolean
    archive.Align();
    if (withMode) archive.Transfer(mode, "cullingMode");
  }
};

// The boolean alone reads as mode 1 or 0. Where a mode is stored as well it wins: boolean 1 with
// mode 0 gives 0, and boolean 0 with mode 2 gives 1.
TEST_F(ClipPlayer, VersionTwoCullingBooleanReadsAsModeOne) {
  struct Case {
    uint8_t cull;
    bool withMode;
    int32_t mode;
    int32_t expected;
  } cases[] = {{1, false, 0, 1}, {0, false, 0, 0}, {1, true, 0, 0}, {0, true, 2, 1}};
  for (const Case& c : cases) {
    // Stored as 1 and set to 0 before reading, so only the field under its older name can bring
    // the 1 back.
    player->animateInFixedStep = 1;
    VersionTwoPlayer old{player, c.cull, c.withMode, c.mode};
    StoredObject stored;
    stored.Store(old, "ClipPlayerComponent");
    // None of the cases expects 7, so a culling mode that was not set by the read would show.
    player->cullingMode = 7;
    player->animateInFixedStep = 0;
    stored.ReadNamed(*player, "ClipPlayerComponent");
    EXPECT_FALSE(stored.failed);
    EXPECT_EQ(player->cullingMode, c.expected);
    EXPECT_EQ(player->animateInFixedStep, 1) << "the renamed field is read";
  }
}

// The first update makes the bindings and may allocate. The ten after it, from 0.2 to 1.1, blend
// two records and carry the one-second loops past their wrap, and none of this may allocate.
TEST_F(ClipPlayer, SamplingAllocatesNothing) {
  player->clips.PushBack(NewClip("A", kClipWrapModeLoop)->GetObjectId());
  player->clips.PushBack(NewClip("B", kClipWrapModeLoop)->GetObjectId());
  player->Play("A", 0);
  player->BlendByName("B", 0.5f, 0);
  Update(0.1);  // binds
  const size_t before = GetEngineAllocationCount();
  for (int i = 0; i < 10; ++i) Update(0.2 + i * 0.1);
  EXPECT_EQ(GetEngineAllocationCount(), before);
}

}  // namespace
