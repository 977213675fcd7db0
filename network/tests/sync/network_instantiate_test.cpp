// Network copies of a registered prefab on a server and two clients over loopback: the same
// identifiers everywhere in walk order, the prefab component index, and destruction on every peer.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "foundation/math/vector_math.h"
#include "foundation/tests/report_capture.h"
#include "network/session/network_manager.h"
#include "network/sync/network_sync_component.h"
#include "network/tests/sync/sync_test_support.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/global_slots.h"
#include "objects/tests/transforms/transform_test_support.h"
#include "objects/updates/timed_call_scheduler.h"

namespace {

const NetworkAssetId kAsset{{1, 2, 3, -4}};

struct Peer {
  RecordingManager recording;
  NetworkManager& manager() { return recording.manager; }
};

class NetworkInstantiateTest : public TransformTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineNetworkSyncComponentClass());
    TransformTest::SetUp();
    scheduler_ = static_cast<TimedCallScheduler*>(
        CreateObjectOfType(&TimedCallScheduler::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked));
    ASSERT_NE(scheduler_, nullptr);
    SetGlobalSlot(kSlotTimedCallScheduler, scheduler_);
  }
  void TearDown() override {
    scheduler_->CleanupBeforeDestroy();
    DestroyObjectNow(scheduler_);
    SetGlobalSlot(kSlotNetworkManager, nullptr);
    TransformTest::TearDown();
    SetNetworkSyncHooks(NetworkSyncHooks{});
    UndefineCoreClass(kClassIdNetworkSyncComponent);
  }

  // Server first, then the clients, each joined.
  bool StartSession(int clients) {
    peers_.push_back(std::make_unique<Peer>());
    if (peers_[0]->manager().InitializeServer(4, 0, false) != 0) return false;
    for (int i = 0; i < clients; ++i) {
      peers_.push_back(std::make_unique<Peer>());
      Peer& client = *peers_.back();
      if (client.manager().Connect("127.0.0.1", peers_[0]->manager().GetOwnInternalPort(), 0, "") != 0) return false;
      if (!Pump([&] { return client.manager().IsClient(); })) return false;
    }
    return true;
  }
  NetworkManager& Server() { return peers_[0]->manager(); }
  NetworkManager& Client(size_t i) { return peers_[1 + i]->manager(); }
  // Each manager updates with itself in the slot, and destructions it scheduled run before the next
  // one takes the slot: a component leaves the lists of the manager in the slot.
  bool Pump(const std::function<bool()>& done) {
    std::vector<std::function<void()>> pumps;
    for (auto& peer : peers_) {
      NetworkManager* manager = &peer->manager();
      pumps.push_back([this, manager] {
        UseManager(*manager);
        manager->Update();
        RunDestroys();
      });
    }
    return PumpSessionUntil(done, pumps);
  }

  NetworkSyncComponent* AddView(Entity* entity) {
    auto* view = static_cast<NetworkSyncComponent*>(
        CreateObjectOfType(&NetworkSyncComponent::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked));
    view->ResetToDefaults();
    entity->AppendComponentNoNotify(view);
    return view;
  }
  // A prefab that is never set up: a root with one synchronised component and a child with two.
  Entity* NewPrefab(int views) {
    Entity* root = NewLoadedNode("prefab");
    Entity* child = NewLoadedNode("part", root);
    for (int i = 0; i < views; ++i) AddView(i == 0 ? root : child);
    for (auto& peer : peers_) peer->manager().AddPrefab(kAsset, root->GetObjectId());
    return root;
  }
  // The identifiers of the synchronised components of entity's hierarchy, in walk order.
  static std::vector<SyncObjectId> IdsOf(Entity* entity) {
    std::vector<SyncObjectId> ids;
    for (size_t i = 0; i < entity->GetComponentCount(); ++i) {
      Component* component = entity->GetComponentAt(i);
      if (IsA(component, &NetworkSyncComponent::typeInfo)) {
        ids.push_back(static_cast<NetworkSyncComponent*>(component)->GetIdentifier());
      }
    }
    TransformComponent* transform = T(entity);
    for (size_t i = 0; i < transform->GetChildCount(); ++i) {
      for (const SyncObjectId& id : IdsOf(transform->GetChild(i)->GetOwner())) ids.push_back(id);
    }
    return ids;
  }
  // The copies of the prefab each manager made, recorded by a find of the first identifier.
  Entity* CopyOn(NetworkManager& manager, const SyncObjectId& id) {
    UseManager(manager);
    ReportCapture quiet;
    NetworkSyncComponent* view = manager.FindView(id);
    return view != nullptr ? view->GetOwner() : nullptr;
  }
  void RunDestroys() {
    scheduler_->Tick(kTimedCallFramePhase | kTimedCallFixedPhase);
  }

  std::vector<std::unique_ptr<Peer>> peers_;
  TimedCallScheduler* scheduler_ = nullptr;
};

TEST_F(NetworkInstantiateTest, ThreeSynchronisedComponentsGetTheSameIdentifiersOnEveryPeerInWalkOrder) {
  ASSERT_TRUE(StartSession(2));
  Entity* prefab = NewPrefab(3);
  UseManager(Server());
  Object* copy = Server().Instantiate(prefab, Float3{1, 2, 3}, Quat{0, 0, 0, 1}, 0);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy, prefab);
  const std::vector<SyncObjectId> ids = IdsOf(static_cast<Entity*>(copy));
  ASSERT_EQ(ids.size(), 3u);
  for (const SyncObjectId& id : ids) EXPECT_FALSE(id.IsZero());
  EXPECT_NE(ids[0], ids[1]);
  ASSERT_TRUE(Pump([&] { return CopyOn(Client(0), ids[0]) != nullptr && CopyOn(Client(1), ids[0]) != nullptr; }));
  for (size_t c = 0; c < 2; ++c) {
    Entity* remote = CopyOn(Client(c), ids[0]);
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(IdsOf(remote), ids);
    Float3 position = T(remote)->GetWorldPosition();
    EXPECT_FLOAT_EQ(position.x, 1.0f);
    EXPECT_FLOAT_EQ(position.z, 3.0f);
  }
  // The call is kept for later players.
  ASSERT_EQ(Server().GetBufferedCalls().size(), 1u);
  EXPECT_EQ(Server().GetBufferedCalls()[0].name, kInstantiateCallName);
  EXPECT_EQ(Server().GetBufferedCalls()[0].target, ids[0]);
  EXPECT_EQ(std::string(kInstantiateCallName).size(), 23u);

  // Destroyed on the server, gone everywhere.
  UseManager(Server());
  Server().Destroy(ids[0]);
  RunDestroys();
  EXPECT_EQ(CopyOn(Server(), ids[2]), nullptr);
  ASSERT_TRUE(Pump([&] { return CopyOn(Client(0), ids[2]) == nullptr && CopyOn(Client(1), ids[2]) == nullptr; }));
}

TEST_F(NetworkInstantiateTest, AClientThatFreesItsIdentifiersKeepsGettingBatches) {
  ASSERT_TRUE(StartSession(1));
  constexpr int kViews = 25;
  Entity* prefab = NewPrefab(kViews);
  std::vector<SyncObjectId> seen;
  // Twenty copies made and destroyed in turn use ten batches, far over what a player may hold at once.
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    UseManager(Client(0));
    Object* copy = Client(0).Instantiate(prefab, Float3{0, 0, 0}, Quat{0, 0, 0, 1}, 0);
    ASSERT_NE(copy, nullptr);
    const std::vector<SyncObjectId> ids = IdsOf(static_cast<Entity*>(copy));
    ASSERT_EQ(ids.size(), static_cast<size_t>(kViews));
    for (const SyncObjectId& id : ids) {
      ASSERT_FALSE(id.IsZero());
      EXPECT_EQ(Client(0).GetIdOwner(id), Client(0).GetOwnPlayerId());
      EXPECT_EQ(std::find(seen.begin(), seen.end(), id), seen.end());
      seen.push_back(id);
    }
    ASSERT_TRUE(Pump([&] { return CopyOn(Server(), ids[kViews - 1]) != nullptr; }));
    UseManager(Client(0));
    Client(0).Destroy(ids[0]);
    RunDestroys();
    ASSERT_TRUE(Pump([&] {
      return CopyOn(Server(), ids[kViews - 1]) == nullptr && Client(0).GetIdAllocator().GetRequestedBatches() == 0;
    }));
  }
  EXPECT_GE(Server().GetIdAllocator().CountBatchesOwnedBy(Client(0).GetOwnPlayerId()), 10);
  EXPECT_LE(Server().GetIdAllocator().CountLiveBatchesOwnedBy(Client(0).GetOwnPlayerId()),
            kDefaultMinimumFreeIds / kSessionIdBatchSize + 2);
}

TEST_F(NetworkInstantiateTest, APrefabWithoutSynchronisedComponentsSendsCountZeroAndTheZeroIdentifier) {
  ASSERT_TRUE(StartSession(1));
  Entity* prefab = NewPrefab(0);
  UseManager(Server());
  ASSERT_NE(Server().Instantiate(prefab, Float3{0, 0, 0}, Quat{0, 0, 0, 1}, 2), nullptr);
  ASSERT_EQ(Server().GetBufferedCalls().size(), 1u);
  const BufferedRemoteCall& call = Server().GetBufferedCalls()[0];
  EXPECT_TRUE(call.target.IsZero());
  EXPECT_EQ(call.group, 2);
  // group, four words, the index, the position, the rotation and the count.
  BitStream payload;
  payload.WriteBits(call.arguments->GetData(), call.arguments->GetNumberOfBitsUsed());
  int32_t words[5];
  for (int32_t& word : words) ASSERT_TRUE(payload.ReadInt32(&word));
  EXPECT_EQ(words[0], 2);
  EXPECT_EQ(words[4], -4);
  uint8_t index = 0;
  ASSERT_TRUE(payload.ReadUInt8(&index));
  EXPECT_EQ(index, 255);
  ASSERT_TRUE(payload.IgnoreBits(7 * 32));
  int32_t count = -1;
  ASSERT_TRUE(payload.ReadInt32(&count));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(payload.GetNumberOfUnreadBits(), 0u);
}

TEST_F(NetworkInstantiateTest, AComponentIndexMustNameAComponentOfThePrefab) {
  ASSERT_TRUE(StartSession(0));
  Entity* prefab = NewPrefab(1);
  UseManager(Server());
  // Instantiating through a component names its index; the copy is that component's copy.
  Component* view = prefab->GetComponentAt(1);
  Object* copy = Server().Instantiate(view, Float3{0, 0, 0}, Quat{0, 0, 0, 1}, 0);
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(IsA(copy, &NetworkSyncComponent::typeInfo));

  // A crafted payload naming index = component count is refused.
  for (uint8_t index : {static_cast<uint8_t>(prefab->GetComponentCount()), static_cast<uint8_t>(200)}) {
    BitStream payload;
    payload.WriteInt32(0);
    for (int32_t word : kAsset.words) payload.WriteInt32(word);
    payload.WriteUInt8(index);
    for (int i = 0; i < 7; ++i) payload.WriteFloat(i == 6 ? 1.0f : 0.0f);
    payload.WriteInt32(0);
    ReportCapture capture;
    EXPECT_EQ(Server().InstantiateFromStream(payload, LoopbackAddress(5), 0), nullptr);
    EXPECT_TRUE(AnyReportContains(capture, "does not exist"));
  }
  // So are a huge identifier count and an unregistered asset.
  BitStream huge;
  huge.WriteInt32(0);
  for (int32_t word : kAsset.words) huge.WriteInt32(word);
  huge.WriteUInt8(255);
  for (int i = 0; i < 7; ++i) huge.WriteFloat(0.0f);
  huge.WriteInt32(0x7FFFFFFF);
  ReportCapture capture;
  EXPECT_EQ(Server().InstantiateFromStream(huge, LoopbackAddress(5), 0), nullptr);
  EXPECT_TRUE(AnyReportContains(capture, "malformed"));
  Entity* stranger = NewLoadedNode("stranger");
  EXPECT_EQ(Server().Instantiate(stranger, Float3{0, 0, 0}, Quat{0, 0, 0, 1}, 0), nullptr);
  EXPECT_TRUE(AnyReportContains(capture, "not a registered network prefab"));
}

}  // namespace
