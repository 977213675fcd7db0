// Synchronised components on a server and a client manager joined over loopback: what a state pass
// sends to whom, in which message and how reliably, what the receiving component applies, the
// identifier rules, and the observed kinds (transform, rigid body, clip player) through stand-in
// physics and animation interfaces.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "animation/module/animation_module.h"
#include "animation/module/clip_player_sync.h"
#include "foundation/tests/report_capture.h"
#include "network/session/state_stream.h"
#include "network/sync/network_sync_component.h"
#include "network/sync/network_sync_limits.h"
#include "network/tests/session/session_test_support.h"
#include "network/tests/sync/sync_test_support.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/interfaces/global_slots.h"
#include "objects/tests/transforms/transform_test_support.h"
#include "physics/system/physics_module_interface.h"
#include "serialization/tests/stored_bytes.h"

namespace {

// Plays the rigid body: FakePhysics copies its record in and out, so a test sets state on the
// sending side and compares it on the receiving side. SetUp registers the type before any test
// creates one.
class StandInBody : public Component {
 public:
  using Component::Component;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  RigidBodyStateRecord state{};
  static TypeInfo typeInfo;
};
TypeInfo StandInBody::typeInfo;

// Plays the clip player. The length of states is its clip count, and a receiver must be given its
// entries beforehand because SetClipStates overwrites entries but never adds any.
class StandInClips : public Component {
 public:
  using Component::Component;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  std::vector<ClipStateSnapshot> states;
  static TypeInfo typeInfo;
};
TypeInfo StandInClips::typeInfo;

// Both methods cast without a check, so a component passed as body has to be a StandInBody. The
// whole record is copied at once, which lets tests compare it as one block.
class FakePhysics final : public Physics3DModuleInterface {
 public:
  void SetRigidBodyState(Component* body, const RigidBodyStateRecord& record) override {
    static_cast<StandInBody*>(body)->state = record;
  }
  void GetRigidBodyState(Component* body, RigidBodyStateRecord& record) override {
    record = static_cast<StandInBody*>(body)->state;
  }
};

class FakeAnimation final : public AnimationModuleInterface {
 public:
  int32_t GetClipStateCount(Component* player) override {
    return static_cast<int32_t>(static_cast<StandInClips*>(player)->states.size());
  }
  // count may not exceed what GetClipStateCount returned for the same player, and out needs room
  // for that many: the loop indexes both without checking.
  void CopyClipStates(Component* player, ClipStateSnapshot* out, int32_t count) override {
    for (int32_t i = 0; i < count; ++i) out[i] = static_cast<StandInClips*>(player)->states[static_cast<size_t>(i)];
  }
  // Copies up to the shorter of the two lengths. Three incoming states for a player with two clips
  // fill entries 0 and 1 and the third is ignored; one incoming state leaves entry 1 as it was.
  void SetClipStates(Component* player, const ClipStateSnapshot* states, int32_t count) override {
    auto& own = static_cast<StandInClips*>(player)->states;
    for (int32_t i = 0; i < count && static_cast<size_t>(i) < own.size(); ++i) own[static_cast<size_t>(i)] = states[i];
  }
};

// One call of the send listener. The target address is not kept, so tests conclude who was sent to
// from the number of entries and from the players that are joined.
struct SentState {
  NetworkSyncComponent* view;
  uint8_t id;
  PacketReliability reliability;
};
// Global because the listener is a plain function registered with a null context. SetUp empties
// it, and within a test it only grows, so indexes stay valid from one pass to the next.
std::vector<SentState> gSent;
struct ReceivedState {
  NetworkSyncComponent* view;
  uint8_t id;
};
// One entry for each state handed to the receive hook. A message refused before the hook leaves no
// entry, which is how a drop is told from a state that was delivered.
std::vector<ReceivedState> gReceived;
// The hooks as they stood before the recording wrapper was put in. The wrapper captures nothing,
// so it finds the real receiver through this global.
NetworkSyncHooks gComponentHooks;

void RecordSend(void*, NetworkSyncComponent* view, uint8_t id, PacketReliability reliability, const SystemAddress&) {
  gSent.push_back({view, id, reliability});
}

// Server and client live in one process, so the manager has to be chosen before acting for either
// side; pumping a session may leave the other one selected.
void Use(NetworkManager& manager) { UseManager(manager); }

class NetworkSyncTest : public TransformTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineNetworkSyncComponentClass());
    // The rigid body and the clip player classes of their modules, by their ids.
    ASSERT_TRUE(StartObjectSystem([] {
      RegisterType(MakeTypeRegistration<StandInBody>(54, "BodyStandIn", &Component::typeInfo, &StandInBody::typeInfo));
      RegisterType(
          MakeTypeRegistration<StandInClips>(111, "ClipsStandIn", &Component::typeInfo, &StandInClips::typeInfo));
    }));
    SetPhysics3DModuleInterface(&physics_);
    SetAnimationModuleInterface(&animation_);
    gComponentHooks = GetNetworkSyncHooks();
    // Starts from a copy so that only receiveState changes and the other hooks keep working.
    NetworkSyncHooks recording = gComponentHooks;
    recording.receiveState = [](NetworkSyncComponent* view, BitStream* stream, double time, uint8_t id,
                                const SystemAddress& sender) {
      // Recorded before forwarding, but both happen within the same call: once a pump has returned
      // and the entry is there, the component has handled the state too.
      gReceived.push_back({view, id});
      gComponentHooks.receiveState(view, stream, time, id, sender);
    };
    SetNetworkSyncHooks(recording);
    gSent.clear();
    gReceived.clear();
  }
  // The slot may still hold a manager that was local to the test body and is now gone, and the two
  // interfaces point at members of this fixture. They are emptied before the base tears down, so
  // nothing can reach them while components go away.
  void TearDown() override {
    SetGlobalSlot(kSlotNetworkManager, nullptr);
    SetPhysics3DModuleInterface(nullptr);
    SetAnimationModuleInterface(nullptr);
    TransformTest::TearDown();
    SetNetworkSyncHooks(NetworkSyncHooks{});
    UndefineCoreClass(kClassIdNetworkSyncComponent);
  }

  // An active entity with a transform and a component, set up as at run time under manager.
  NetworkSyncComponent* NewView(NetworkManager& manager, const SyncObjectId& id, int32_t mode = kSyncModeReliableDelta) {
    // The manager must be in place before setup, where the component is given its final
    // identifier. The identifier asked for can therefore differ from the one the returned view
    // has, as when it is already taken.
    Use(manager);
    Entity* entity =
        static_cast<Entity*>(CreateObjectOfType(&Entity::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked));
    entity->ResetToDefaults();
    entity->SetName("view");
    entity->SetActiveSelfInHierarchy(true);
    entity->AddComponentInternal(NewBareTransform());
    auto* view = static_cast<NetworkSyncComponent*>(
        CreateObjectOfType(&NetworkSyncComponent::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked));
    view->ResetToDefaults();
    view->SetStateMode(mode);
    view->SetIdentifier(id);
    entity->AddComponentInternal(view);
    entity->CompleteSetup(kSetupCreatedAtRunTime);
    EXPECT_TRUE(view->IsActiveAndEnabled());
    return view;
  }
  // The object belongs to no entity and replaces whatever the view observed before. Views that
  // never go through here send and apply their entity's transform.
  template <class T>
  T* NewObserved(NetworkSyncComponent* view) {
    auto* object = static_cast<T*>(CreateObjectOfType(&T::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked));
    view->SetObserved(object);
    return object;
  }
  static TransformComponent* TransformOf(NetworkSyncComponent* view) { return T(view->GetOwner()); }

  // One pass on the server; then the client runs until count states have arrived in all.
  bool PassAndReceive(JoinedSession& s, NetworkSyncComponent* sender, size_t count) {
    Use(s.server.manager);
    sender->SendStateToAllButOwner();
    return PumpClientUntil(s, [&] { return gReceived.size() >= count; });
  }
  static bool PumpClientUntil(JoinedSession& s, const std::function<bool()>& done) {
    return PumpJoinedSessionUntil(s, done);
  }
  // The states of sendingView sent since index from.
  static std::vector<SentState> SentSince(size_t from) {
    // The slice is not filtered by view: between taking from and calling this, the caller should
    // send from one view only. from must not exceed the current size.
    return std::vector<SentState>(gSent.begin() + static_cast<std::ptrdiff_t>(from), gSent.end());
  }

  FakePhysics physics_;
  FakeAnimation animation_;
};

TEST_F(NetworkSyncTest, AFullStateFirstThenDeltasOnlyForMovesBeyondTheMaximumDifference) {
  JoinedSession s;
  ASSERT_TRUE(s.joined);
  s.server.manager.SetStateSendListener(&RecordSend, nullptr);
  // The shared identifier is what pairs the two views: a state sent by the host's view is applied
  // by the client's view of the same identifier.
  const SyncObjectId id = MakeSceneIdentifier(5);
  NetworkSyncComponent* hostView = NewView(s.server.manager, id);
  NetworkSyncComponent* clientView = NewView(s.client.manager, id);
  // The rotation has unit length (0.36 + 0.64 = 1), so it can be compared after the trip without
  // allowing for normalisation.
  TransformOf(hostView)->SetLocalPose({1, 2, 3}, {0, 0.6f, 0, 0.8f}, {2, 2, 2});

  ASSERT_TRUE(PassAndReceive(s, hostView, 1));
  ASSERT_EQ(gSent.size(), 1u);
  EXPECT_EQ(gSent[0].id, kMsgStateFull);
  EXPECT_EQ(gSent[0].reliability, kReliableOrdered);
  EXPECT_EQ(gReceived[0].id, kMsgStateFull);
  EXPECT_TRUE(Near(TransformOf(clientView)->GetLocalPosition(), {1, 2, 3}));
  EXPECT_TRUE(Near(TransformOf(clientView)->GetLocalRotation(), {0, 0.6f, 0, 0.8f}));
  EXPECT_TRUE(Near(TransformOf(clientView)->GetLocalScale(), {2, 2, 2}));

  // Below the maximum difference nothing goes out, and nothing at all when nothing moved.
  TransformOf(hostView)->SetLocalPosition({1 + kSyncVectorMaxDifference / 2, 2, 3});
  Use(s.server.manager);
  hostView->SendStateToAllButOwner();
  hostView->SendStateToAllButOwner();
  EXPECT_EQ(gSent.size(), 1u);

  // x now lies 0.5 from the value the client was given, enough for a delta. The second argument of
  // the next wait is 2 because received states are counted over the whole test.
  TransformOf(hostView)->SetLocalPosition({1.5f, 2, 3});
  ASSERT_TRUE(PassAndReceive(s, hostView, 2));
  ASSERT_EQ(gSent.size(), 2u);
  EXPECT_EQ(gSent[1].id, kMsgStateDelta);
  EXPECT_EQ(gSent[1].reliability, kReliableOrdered);
  EXPECT_EQ(gReceived[1].id, kMsgStateDelta);
  EXPECT_TRUE(Near(TransformOf(clientView)->GetLocalPosition(), {1.5f, 2, 3}));
  // Both sides hold the same baseline.
  ASSERT_EQ(hostView->GetSentBaseline().size, clientView->GetReceivedBaseline().size);
  // The sizes are asserted equal first, since the host's size bounds the comparison of both
  // buffers. Later deltas depend on the two baselines agreeing.
  EXPECT_EQ(std::memcmp(hostView->GetSentBaseline().data, clientView->GetReceivedBaseline().data,
                        hostView->GetSentBaseline().size),
            0);
}

TEST_F(NetworkSyncTest, WithoutDeltaEveryPassSendsAnUnreliableSequencedUpdate) {
  JoinedSession s;
  ASSERT_TRUE(s.joined);
  s.server.manager.SetStateSendListener(&RecordSend, nullptr);
  const SyncObjectId id = MakeSceneIdentifier(6);
  NetworkSyncComponent* hostView = NewView(s.server.manager, id, kSyncModeUnreliable);
  NetworkSyncComponent* clientView = NewView(s.client.manager, id, kSyncModeUnreliable);
  TransformOf(hostView)->SetLocalPosition({4, 5, 6});
  ASSERT_TRUE(PassAndReceive(s, hostView, 1));
  EXPECT_EQ(gSent[0].id, kMsgStateFull);
  EXPECT_EQ(gSent[0].reliability, kReliableOrdered);
  Use(s.server.manager);
  // Nothing moves between these passes, yet each one sends: with the initial message that makes 1
  // + 3 = 4. In delta mode the same passes would send nothing.
  for (int pass = 0; pass < 3; ++pass) hostView->SendStateToAllButOwner();
  ASSERT_EQ(gSent.size(), 4u);
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(gSent[i].id, kMsgStateDelta);
    EXPECT_EQ(gSent[i].reliability, kUnreliableSequenced);
  }
  // Without deltas no baseline is kept, as there is nothing to compare the next state with.
  EXPECT_EQ(hostView->GetSentBaseline().size, 0u);
  TransformOf(hostView)->SetLocalPosition({7, 5, 6});
  // A count of 2 may already be reached by one of the three earlier updates, which still carry x =
  // 4. The next wait therefore looks for the value itself; 7 is exact as a float, so plain
  // equality works.
  ASSERT_TRUE(PassAndReceive(s, hostView, 2));
  ASSERT_TRUE(PumpClientUntil(s, [&] { return TransformOf(clientView)->GetLocalPosition().x == 7.0f; }));
}

TEST_F(NetworkSyncTest, PlayersOutOfScopeAndTheOwnerGetNoState) {
  JoinedSession s;
  ASSERT_TRUE(s.joined);
  s.server.manager.SetStateSendListener(&RecordSend, nullptr);
  NetworkSyncComponent* hostView = NewView(s.server.manager, MakeSceneIdentifier(7));
  Use(s.server.manager);
  // Player 1 is the only client, so leaving it out of scope leaves nobody to send to. Its initial
  // state is held back, not used up: once in scope, it gets the full message first.
  ASSERT_TRUE(hostView->SetScope(1, false));
  hostView->SendStateToAllButOwner();
  EXPECT_TRUE(gSent.empty());
  ASSERT_TRUE(hostView->SetScope(1, true));
  hostView->SendStateToAllButOwner();
  ASSERT_EQ(gSent.size(), 1u);
  EXPECT_EQ(gSent[0].id, kMsgStateFull);
  // Out of scope again: no update either, however far the object moves.
  ASSERT_TRUE(hostView->SetScope(1, false));
  TransformOf(hostView)->SetLocalPosition({9, 9, 9});
  hostView->SendStateToAllButOwner();
  EXPECT_EQ(gSent.size(), 1u);
  {
    ReportCapture reports;
    // No player 8 has joined: the call returns false and reports one error.
    EXPECT_FALSE(hostView->SetScope(8, true));
    ASSERT_EQ(reports.Count(), 1u);
    EXPECT_EQ(reports.reports[0].flags, kReportError);
  }

  // The client's first identifier (50) is the client's: its state never goes back to it.
  NetworkSyncComponent* clientOwned = NewView(s.server.manager, MakeAllocatedIdentifier(50));
  std::vector<NetworkPlayerEntry> players;
  s.server.manager.CopyPlayers(&players);
  ASSERT_EQ(players.size(), 1u);
  EXPECT_EQ(clientOwned->GetOwnerAddress(), players[0].address);
  Use(s.server.manager);
  clientOwned->SendStateToAllButOwner();
  // The count stays at 1 because the only other player is the owner.
  EXPECT_EQ(gSent.size(), 1u);
}

TEST_F(NetworkSyncTest, RefusedGroupsStatesFromDisabledGroupsAndEarlyUpdates) {
  JoinedSession s;
  ASSERT_TRUE(s.joined);
  // Identifier 50 makes the client the owner of this view on the server, so the client is entitled
  // to send its state.
  NetworkSyncComponent* hostView = NewView(s.server.manager, MakeAllocatedIdentifier(50));
  {
    ReportCapture reports;
    EXPECT_TRUE(hostView->SetGroup(3));
    // Groups index the bits of a player's 32-bit masks, so 31 is the last one. A refused group
    // leaves the earlier choice, 3, in place.
    EXPECT_FALSE(hostView->SetGroup(32));
    EXPECT_EQ(hostView->GetGroup(), 3);
    ASSERT_EQ(reports.Count(), 1u);
    EXPECT_EQ(reports.reports[0].flags, kReportError);
  }
  // The client sends its own component's state; the server receives nothing of group 3 from it.
  NetworkSyncComponent* clientView = NewView(s.client.manager, MakeAllocatedIdentifier(50));
  ASSERT_TRUE(clientView->SetGroup(3));
  TransformOf(clientView)->SetLocalPosition({3, 3, 3});
  s.server.manager.SetReceivingEnabledForPlayer(1, 3, false);
  s.server.manager.SetLogLevel(1);
  {
    LogLineCapture lines;
    ReportCapture reports;
    Use(s.client.manager);
    clientView->SendState(s.client.manager.GetServerAddress(), false);
    // The report is the only sign that the packet arrived and was refused. Without waiting for it,
    // the checks below would also pass while the packet was still on its way.
    ASSERT_TRUE(PumpClientUntil(s, [&] {
      for (const CapturedReport& report : reports.reports) {
        if (report.text.find("dropped") != std::string::npos) return true;
      }
      return false;
    }));
  }
  EXPECT_TRUE(gReceived.empty());
  EXPECT_TRUE(Near(TransformOf(hostView)->GetLocalPosition(), {0, 0, 0}));
  EXPECT_FALSE(hostView->HasReceivedInitialState());

  // A reliable update before any initial state is reported and changes nothing.
  BitStream update;
  // Values unlike the view's own, so that applying them would show: the position has to be 0, 0, 0
  // afterwards, not 8, 8, 8.
  float position[3] = {8, 8, 8};
  float rotation[4] = {0, 0, 0, 1};
  float scale[3] = {1, 1, 1};
  StateStream writer(&update, false);
  writer.SerializeVector3(position, kSyncVectorMaxDifference);
  writer.SerializeQuaternion(rotation, kSyncRotationMaxDifference);
  writer.SerializeVector3(scale, kSyncVectorMaxDifference);
  ReportCapture reports;
  Use(s.server.manager);
  // Called on the component directly, so the disabled group plays no part and the missing initial
  // state alone decides. The view is in delta mode, the default of NewView.
  hostView->ReceiveState(&update, NetworkStateInfo{}, kMsgStateDelta);
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_EQ(reports.reports[0].flags, kReportError);
  EXPECT_TRUE(Near(TransformOf(hostView)->GetLocalPosition(), {0, 0, 0}));
}

TEST_F(NetworkSyncTest, SceneIdentifiersTakeThePrefixWhenLoadedAndStayUnique) {
  NetworkManager manager(kMemoryTagDefault, 0);
  manager.SetScenePrefix(7);
  NetworkSyncComponent* four = NewView(manager, MakeSceneIdentifier(4));
  NetworkSyncComponent* nine = NewView(manager, MakeSceneIdentifier(9));
  EXPECT_EQ(four->GetIdentifier(), MakeSceneIdentifier(4));
  EXPECT_EQ(nine->GetIdentifier(), MakeSceneIdentifier(9));
  // 4 is taken, so the newcomer gets one more than the highest number in use, 9 + 1 = 10, and not
  // the lowest free one. The view without an identifier then gets 11.
  NetworkSyncComponent* again = NewView(manager, MakeSceneIdentifier(4));
  EXPECT_EQ(again->GetIdentifier(), MakeSceneIdentifier(10));
  NetworkSyncComponent* none = NewView(manager, SyncObjectId{});
  EXPECT_EQ(none->GetIdentifier(), MakeSceneIdentifier(11));

  // Loading from a file: a scene identifier takes the current prefix, an allocated one keeps 0.
  four->CompleteSetup(kSetupLoadedFromFile);
  // Setting the same view up again does not count it as its own duplicate: the number stays 4 and
  // only the prefix changes.
  EXPECT_EQ(four->GetIdentifier().prefix, 7u);
  EXPECT_EQ(four->GetIdentifier().number, 4u);
  NetworkSyncComponent* allocated = NewView(manager, MakeAllocatedIdentifier(60));
  allocated->CompleteSetup(kSetupLoadedFromFile);
  EXPECT_EQ(allocated->GetIdentifier(), MakeAllocatedIdentifier(60));
}

TEST_F(NetworkSyncTest, BodiesAndClipStatesArriveAndUnsupportedObjectsSendTheHeaderOnly) {
  JoinedSession s;
  ASSERT_TRUE(s.joined);
  s.server.manager.SetStateSendListener(&RecordSend, nullptr);
  NetworkSyncComponent* hostBody = NewView(s.server.manager, MakeSceneIdentifier(1));
  NetworkSyncComponent* clientBody = NewView(s.client.manager, MakeSceneIdentifier(1));
  StandInBody* sent = NewObserved<StandInBody>(hostBody);
  StandInBody* applied = NewObserved<StandInBody>(clientBody);
  sent->state = {{1, 2, 3}, {0, 0, 0.6f, 0.8f}, {4, 5, 6}, {-1, -2, -3}};
  ASSERT_TRUE(PassAndReceive(s, hostBody, 1));
  // Compared byte for byte, so the record's floats must arrive without any rounding.
  EXPECT_EQ(std::memcmp(&applied->state, &sent->state, sizeof sent->state), 0);

  NetworkSyncComponent* hostClips = NewView(s.server.manager, MakeSceneIdentifier(2));
  NetworkSyncComponent* clientClips = NewView(s.client.manager, MakeSceneIdentifier(2));
  StandInClips* playing = NewObserved<StandInClips>(hostClips);
  StandInClips* following = NewObserved<StandInClips>(clientClips);
  playing->states = {{true, 0.25f, 1.5f}, {false, 1.0f, 0.0f}};
  // Two entries, because the fake fills only those that exist, and each enabled flag is the
  // opposite of the sender's, so both must really be overwritten.
  following->states = {{false, 0, 0}, {true, 0, 0}};
  // One body state and one clip state make 2.
  ASSERT_TRUE(PassAndReceive(s, hostClips, 2));
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(following->states[i].enabled, playing->states[i].enabled) << i;
    EXPECT_EQ(following->states[i].weight, playing->states[i].weight) << i;
    EXPECT_EQ(following->states[i].time, playing->states[i].time) << i;
  }

  // An entity is no observable kind: reported; the initial message carries the header alone and
  // no update follows.
  NetworkSyncComponent* odd = NewView(s.server.manager, MakeSceneIdentifier(3));
  odd->SetObserved(odd->GetOwner());
  const size_t before = gSent.size();
  ReportCapture reports;
  Use(s.server.manager);
  odd->SendStateToAllButOwner();
  odd->SendStateToAllButOwner();
  const std::vector<SentState> oddSent = SentSince(before);
  // Both passes report the unsupported object, giving two reports, but only the first sends. The
  // empty baseline checked below shows that no object data was recorded as sent.
  ASSERT_EQ(oddSent.size(), 1u);
  EXPECT_EQ(oddSent[0].id, kMsgStateFull);
  EXPECT_EQ(reports.Count(), 2u);
  EXPECT_EQ(odd->GetSentBaseline().size, 0u);
}

TEST_F(NetworkSyncTest, TheStoredFormIsModeObservedNumberAndKind) {
  NetworkManager manager(kMemoryTagDefault, 0);
  NetworkSyncComponent* view = NewView(manager, MakeSceneIdentifier(12), kSyncModeUnreliable);
  view->SetObserved(TransformOf(view));
  const std::vector<uint8_t> bytes = WriteStoredBytes(*view);
  // After the base's fields: mode, the 12-byte reference, then number and kind.
  ASSERT_GE(bytes.size(), 28u);
  // The tail is 4 + 12 + 4 + 4 = 24 bytes. In a form of 28 bytes the mode would start at 4, the
  // reference at 8, the number at 20 and the kind at 24; counting from the end keeps the test
  // independent of the base's size.
  const size_t at = bytes.size() - 24;
  int32_t words[2];
  std::memcpy(&words[0], bytes.data() + at, 4);
  EXPECT_EQ(words[0], kSyncModeUnreliable);
  std::memcpy(words, bytes.data() + at + 16, 8);
  EXPECT_EQ(words[0], 12);
  EXPECT_EQ(words[1], 1);
  // Starts with another number, the other mode and its own transform, so each check below fails
  // unless the field was really read. The reference resolves to the first view's transform because
  // both views live in the same process.
  NetworkSyncComponent* read = NewView(manager, MakeSceneIdentifier(13));
  ASSERT_TRUE(ReadStoredBytes<BinaryReader>(*read, bytes));
  EXPECT_EQ(read->GetStateMode(), kSyncModeUnreliable);
  EXPECT_EQ(read->GetIdentifier().number, 12u);
  EXPECT_EQ(read->GetObserved(), TransformOf(view));
}

}  // namespace
