// Script remote calls over the real runtime between a server and two clients: the call runs on the
// caller first for audience 2, then on the server and the other client; arguments are checked
// against the method's parameters before anything is sent; a client reaches a player it has no
// connection to through the server.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "network/sync/managed_state_stream.h"
#include "network/sync/network_sync_component.h"
#include "network/sync/remote_calls.h"
#include "network/tests/sync/sync_script_test_support.h"
#include "objects/core/core_classes.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/managed_method_call.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/components/script_component.h"
#include "scripting/managed_strings.h"
#include "scripting/tests/runtime/script_manager_fixture.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

// The argument bits of every call a manager sends while it lives, and where each went.
struct SentCalls {
  explicit SentCalls(NetworkManager& manager) : manager(manager) {
    manager.SetRemoteCallSendListener(
        [](void* self, const char*, const BitStream& arguments, const SystemAddress& to) {
          auto* calls = static_cast<SentCalls*>(self);
          calls->payloads.emplace_back(arguments.GetData(), arguments.GetData() + arguments.GetNumberOfBytesUsed());
          calls->targets.push_back(to);
        },
        this);
  }
  ~SentCalls() { manager.SetRemoteCallSendListener(nullptr, nullptr); }
  NetworkManager& manager;
  std::vector<std::vector<uint8_t>> payloads;
  std::vector<SystemAddress> targets;
};

class NetworkRemoteCallScriptTest : public SyncScriptTest {
 protected:
  struct Carrier {
    Entity* entity = nullptr;
    ScriptComponent* target = nullptr;
    ScriptComponent* twin = nullptr;
    NetworkSyncComponent* view = nullptr;
    ManagedObject* viewObject = nullptr;
  };
  Carrier NewCarrier(NetworkManager& manager, const SyncObjectId& id) {
    UseManager(manager);
    Carrier carrier;
    carrier.entity = CreateEntityWithFlags(CoreString("carrier"), true, 0, "TransformComponent", nullptr);
    carrier.target = AddScriptComponent(carrier.entity, "RemoteCallTarget");
    carrier.twin = AddScriptComponent(carrier.entity, "RemoteCallTwin");
    EXPECT_NE(carrier.target, nullptr);
    EXPECT_NE(carrier.twin, nullptr);
    carrier.view = AddSyncView(carrier.entity, id);
    carrier.view->SetStateMode(kSyncModeOff);
    carrier.viewObject = NewScriptObjectForNative(GetCommonManagedTypes().networkSyncComponentClass, carrier.view);
    // The script classes were prepared with one manager in the slot; the others of this process learn
    // the marked names as a peer that starts later would.
    for (auto& peer : peers_) GetNetworkSyncHooks().registerCallNames(&peer->manager);
    return carrier;
  }

  static ManagedObject* Call(ScriptComponent* behaviour, const char* method, ManagedObject* view,
                             std::vector<int32_t> ints = {}) {
    ManagedMethodCall call;
    call.ConstructForObjectByName(behaviour->GetInstance(), method);
    if (view != nullptr) call.AddManagedObject(view);
    for (int32_t value : ints) call.AddInt(value);
    ManagedObject* exception = nullptr;
    ManagedObject* result = call.Invoke(&exception, 0);
    EXPECT_EQ(exception, nullptr) << method;
    return result;
  }
  static std::string Describe(ScriptComponent* behaviour) {
    CoreString out;
    ManagedStringToCoreString(out, Call(behaviour, "Describe", nullptr));
    return out.CStr();
  }

  // Server, then clients A and B.
  bool Start() {
    for (int i = 0; i < 3; ++i) peers_.push_back(std::make_unique<RecordingManager>());
    if (peers_[0]->manager.InitializeServer(4, 0, false) != 0) return false;
    for (int i = 1; i < 3; ++i) {
      NetworkManager& client = peers_[static_cast<size_t>(i)]->manager;
      if (client.Connect("127.0.0.1", peers_[0]->manager.GetOwnInternalPort(), 0, "") != 0) return false;
      if (!Pump([&] { return client.IsClient() && peers_[0]->manager.GetPlayerCount() == i; })) return false;
    }
    return true;
  }
  NetworkManager& Peer(size_t i) { return peers_[i]->manager; }
  bool Pump(const std::function<bool()>& done) {
    std::vector<std::function<void()>> pumps;
    for (auto& peer : peers_) {
      NetworkManager* manager = &peer->manager;
      pumps.push_back([manager] {
        UseManager(*manager);
        manager->Update();
      });
    }
    return PumpSessionUntil(done, pumps);
  }
  void Settle() {
    int rounds = 0;
    Pump([&] { return ++rounds > 150; });
  }
  void DestroyAll(std::vector<Carrier>& carriers) {
    for (size_t i = 0; i < carriers.size(); ++i) {
      UseManager(Peer(i));
      DestroyEntityHierarchy(carriers[i].entity);
    }
  }

  std::vector<std::unique_ptr<RecordingManager>> peers_;
};

TEST_F(NetworkRemoteCallScriptTest, AnAudienceTwoCallRunsOnTheCallerThenOnTheServerAndTheOtherClient) {
  ASSERT_TRUE(Start());
  const SyncObjectId id = MakeSceneIdentifier(4);
  std::vector<Carrier> carriers;
  for (size_t i = 0; i < 3; ++i) carriers.push_back(NewCarrier(Peer(i), id));
  Carrier& server = carriers[0];
  Carrier& a = carriers[1];
  Carrier& b = carriers[2];

  // A calls with one int; the message info is filled where the call runs.
  UseManager(Peer(1));
  Call(a.target, "CallHit", a.viewObject, {kCallAudienceAll, 5});
  // It ran on A at once, before anything arrived anywhere.
  EXPECT_EQ(Describe(a.target), "5 runs 1 from -1 bytes -1 sum 0");
  EXPECT_EQ(Describe(a.twin), "twin 5");
  ASSERT_TRUE(Pump([&] { return Describe(b.target).rfind("5 runs 1", 0) == 0; })) << Describe(b.target);
  Settle();
  // The server and B both name A, player 1, as the sender: the server passed it on for A.
  EXPECT_EQ(Describe(server.target), "5 runs 1 from 1 bytes -1 sum 0");
  EXPECT_EQ(Describe(b.target), "5 runs 1 from 1 bytes -1 sum 0");
  // Both behaviours with the marked method ran with the same value.
  EXPECT_EQ(Describe(server.twin), "twin 5");
  EXPECT_EQ(Describe(b.twin), "twin 5");
  // A never gets its own call back.
  EXPECT_EQ(Describe(a.target), "5 runs 1 from -1 bytes -1 sum 0");

  // A server's call of any audience reaches every client.
  UseManager(Peer(0));
  Call(server.target, "CallHit", server.viewObject, {kCallAudienceServer, 2});
  ASSERT_TRUE(Pump([&] {
    return Describe(a.target).rfind("7 runs 2", 0) == 0 && Describe(b.target).rfind("7 runs 2", 0) == 0;
  })) << Describe(a.target) << " / " << Describe(b.target);

  // A byte array of 10 goes as count 10 and the 10 bytes, and arrives whole.
  {
    SentCalls sentCalls(Peer(1));
    UseManager(Peer(1));
    Call(a.target, "CallTakeBytes", a.viewObject, {10});
    ASSERT_EQ(sentCalls.payloads.size(), 1u);
    BitStream sent(sentCalls.payloads[0].data(), sentCalls.payloads[0].size());
    SyncObjectId sentId;
    uint64_t mode = 0;
    int32_t count = 0;
    uint8_t bytes[10];
    ASSERT_TRUE(ReadSyncObjectId(&sentId, &sent));
    ASSERT_TRUE(sent.ReadBitsToValue(&mode, 3));
    ASSERT_TRUE(sent.ReadInt32(&count));
    ASSERT_TRUE(sent.ReadBytes(bytes, 10));
    EXPECT_EQ(mode, static_cast<uint64_t>(kCallAudienceAll));
    EXPECT_EQ(count, 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(bytes[i], i + 1);
    EXPECT_LT(sent.GetNumberOfUnreadBits(), 8u);
  }
  ASSERT_TRUE(Pump([&] { return Describe(b.target).find("bytes 10 sum 55") != std::string::npos; }))
      << Describe(b.target);
  DestroyAll(carriers);
}

TEST_F(NetworkRemoteCallScriptTest, MismatchedArgumentsAndUnmarkedMethodsSendNothing) {
  ASSERT_TRUE(Start());
  const SyncObjectId id = MakeSceneIdentifier(6);
  std::vector<Carrier> carriers;
  for (size_t i = 0; i < 3; ++i) carriers.push_back(NewCarrier(Peer(i), id));
  SentCalls sent(Peer(1));
  {
    ReportCapture capture;
    UseManager(Peer(1));
    Call(carriers[1].target, "CallHitWithFloat", carriers[1].viewObject);
    EXPECT_TRUE(AnyReportContains(capture, "not of the parameter's type"));
  }
  {
    ReportCapture capture;
    UseManager(Peer(1));
    Call(carriers[1].target, "CallNotMarked", carriers[1].viewObject);
    EXPECT_TRUE(AnyReportContains(capture, "not marked"));
  }
  Settle();
  EXPECT_TRUE(sent.payloads.empty());
  EXPECT_EQ(Describe(carriers[0].target), "0 runs 0 from -5 bytes -1 sum 0");
  EXPECT_EQ(Describe(carriers[1].target), "0 runs 0 from -5 bytes -1 sum 0");
  DestroyAll(carriers);
}

TEST_F(NetworkRemoteCallScriptTest, AClientReachesAPlayerItHasNoConnectionToThroughTheServer) {
  ASSERT_TRUE(Start());
  const SyncObjectId id = MakeSceneIdentifier(8);
  std::vector<Carrier> carriers;
  for (size_t i = 0; i < 3; ++i) carriers.push_back(NewCarrier(Peer(i), id));
  // A (player 1) calls B (player 2); what A sends goes to the server with the relay flag and B's id.
  SentCalls sentCalls(Peer(1));
  UseManager(Peer(1));
  Call(carriers[1].target, "CallHitOnPlayer", carriers[1].viewObject, {2, 9});
  ASSERT_EQ(sentCalls.payloads.size(), 1u);
  EXPECT_EQ(sentCalls.targets[0], Peer(1).GetServerAddress());
  BitStream sent(sentCalls.payloads[0].data(), sentCalls.payloads[0].size());
  SyncObjectId sentId;
  uint64_t mode = 0;
  bool relay = false;
  int32_t player = 0;
  int32_t amount = 0;
  ASSERT_TRUE(ReadSyncObjectId(&sentId, &sent));
  ASSERT_TRUE(sent.ReadBitsToValue(&mode, 3));
  ASSERT_TRUE(sent.ReadBit(&relay));
  ASSERT_TRUE(sent.ReadInt32(&player));
  ASSERT_TRUE(sent.ReadInt32(&amount));
  EXPECT_EQ(sentId, id);
  EXPECT_EQ(mode, 3u);
  EXPECT_TRUE(relay);
  EXPECT_EQ(player, 2);
  EXPECT_EQ(amount, 9);
  ASSERT_TRUE(Pump([&] { return Describe(carriers[2].target).rfind("9 runs 1", 0) == 0; }))
      << Describe(carriers[2].target);
  Settle();
  // B's message info names A, for whom the server passed it on.
  EXPECT_EQ(Describe(carriers[2].target).substr(0, 16), "9 runs 1 from 1 ");
  // The server only passed it on.
  EXPECT_EQ(Describe(carriers[0].target), "0 runs 0 from -5 bytes -1 sum 0");
  EXPECT_EQ(Describe(carriers[1].target), "0 runs 0 from -5 bytes -1 sum 0");
  DestroyAll(carriers);
}

}  // namespace
