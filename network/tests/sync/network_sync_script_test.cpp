// A behaviour's network state over the real runtime: its state method writes two values through the
// managed stream on the server's side and reads them back on the client's, first in full and then as
// a delta, with the message info naming the sender; a stream kept past its call raises. Scripts set
// a component up through its managed class.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "network/session/host_address.h"
#include "network/session/secondary_network_manager.h"
#include "network/sync/managed_state_stream.h"
#include "network/sync/network_sync_component.h"
#include "network/tests/session/session_test_support.h"
#include "network/tests/sync/sync_script_test_support.h"
#include "objects/core/core_classes.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/global_slots.h"
#include "objects/interfaces/managed_method_call.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/components/script_component.h"
#include "scripting/managed_strings.h"
#include "scripting/tests/runtime/script_manager_fixture.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

class NetworkSyncScriptTest : public SyncScriptTest {
 protected:
  // An entity with the state behaviour and a component observing it, set up under manager.
  struct Carrier {
    Entity* entity = nullptr;
    ScriptComponent* behaviour = nullptr;
    NetworkSyncComponent* view = nullptr;
  };
  Carrier NewCarrier(NetworkManager& manager, const SyncObjectId& id) {
    UseManager(manager);
    Carrier carrier;
    carrier.entity = CreateEntityWithFlags(CoreString("carrier"), true, 0, "TransformComponent", nullptr);
    EXPECT_NE(carrier.entity, nullptr);
    carrier.behaviour = AddScriptComponent(carrier.entity, "StateCarrier");
    EXPECT_NE(carrier.behaviour, nullptr);
    carrier.view = AddSyncView(carrier.entity, id);
    carrier.view->SetObserved(carrier.behaviour);
    return carrier;
  }
  static void Destroy(NetworkManager& manager, const Carrier& carrier) {
    UseManager(manager);
    DestroyEntityHierarchy(carrier.entity);
  }

  static ManagedObject* Ask(ScriptComponent* behaviour, const char* method) {
    ManagedMethodCall call;
    call.ConstructForObjectByName(behaviour->GetInstance(), method);
    ManagedObject* exception = nullptr;
    ManagedObject* result = call.Invoke(&exception, 0);
    EXPECT_EQ(exception, nullptr) << method;
    return result;
  }
  static std::string Describe(ScriptComponent* behaviour) {
    CoreString out;
    ManagedStringToCoreString(out, Ask(behaviour, "Describe"));
    return out.CStr();
  }
  static void Set(ScriptComponent* behaviour, int32_t count, float x, float y, float z) {
    ManagedMethodCall call;
    call.ConstructForObjectByName(behaviour->GetInstance(), "Set");
    call.AddInt(count);
    call.AddValueKind2(x);
    call.AddValueKind2(y);
    call.AddValueKind2(z);
    ManagedObject* exception = nullptr;
    call.Invoke(&exception, 0);
    EXPECT_EQ(exception, nullptr);
  }
  static int32_t AskInt(ScriptComponent* behaviour, const char* method) {
    ManagedObject* result = Ask(behaviour, method);
    int32_t value = 0;
    if (result != nullptr) std::memcpy(&value, reinterpret_cast<char*>(result) + kManagedBoxedValueOffset, sizeof value);
    return value;
  }
  static bool AskBool(ScriptComponent* behaviour, const char* method) {
    ManagedObject* result = Ask(behaviour, method);
    return result != nullptr && reinterpret_cast<uint8_t*>(result)[kManagedBoxedValueOffset] != 0;
  }
};

TEST_F(NetworkSyncScriptTest, TheStateMethodWritesTwoValuesAndTheReceiverReadsThemBack) {
  JoinedSession s;
  ASSERT_TRUE(s.joined);
  const SyncObjectId id = MakeSceneIdentifier(9);
  Carrier host = NewCarrier(s.server.manager, id);
  Carrier client = NewCarrier(s.client.manager, id);
  ASSERT_NE(host.view, nullptr);
  ASSERT_NE(client.view, nullptr);
  EXPECT_EQ(Describe(client.behaviour), "0 0 0 0 reads 0 from -5");

  Set(host.behaviour, 7, 1.5f, -2, 3);
  UseManager(s.server.manager);
  host.view->SendStateToAllButOwner();
  // The client's message info names the server, player 0.
  ASSERT_TRUE(PumpJoinedSessionUntil(s, [&] { return Describe(client.behaviour) == "7 1.5 -2 3 reads 1 from 0"; }))
      << Describe(client.behaviour);
  // While sending, the info's sender is -1 and the stream writes.
  EXPECT_EQ(Describe(host.behaviour), "7 1.5 -2 3 reads 0 from -1");
  ASSERT_EQ(host.view->GetSentBaseline().size, client.view->GetReceivedBaseline().size);

  // Only the count moves: the delta carries it and the position stays as it was.
  Set(host.behaviour, 8, 1.5f, -2, 3);
  UseManager(s.server.manager);
  host.view->SendStateToAllButOwner();
  ASSERT_TRUE(PumpJoinedSessionUntil(s, [&] { return Describe(client.behaviour) == "8 1.5 -2 3 reads 2 from 0"; }))
      << Describe(client.behaviour);

  // Nothing moved: the method runs, but no update goes out.
  const int32_t callsBefore = AskInt(host.behaviour, "Calls");
  const size_t baseline = host.view->GetSentBaseline().size;
  UseManager(s.server.manager);
  host.view->SendStateToAllButOwner();
  EXPECT_EQ(AskInt(host.behaviour, "Calls"), callsBefore + 1);
  EXPECT_EQ(host.view->GetSentBaseline().size, baseline);

  // The stream a script kept is cleared once its call is over.
  EXPECT_TRUE(AskBool(host.behaviour, "KeptStreamRaises"));
  EXPECT_TRUE(AskBool(client.behaviour, "KeptStreamRaises"));

  Destroy(s.client.manager, client);
  Destroy(s.server.manager, host);
}

TEST_F(NetworkSyncScriptTest, ScriptsSetTheObservedObjectModeGroupIdentifierAndScope) {
  NetworkManager manager(kMemoryTagDefault, 0);
  Carrier carrier = NewCarrier(manager, MakeSceneIdentifier(5));
  ASSERT_NE(carrier.view, nullptr);
  carrier.view->SetObserved(nullptr);
  ManagedClass* viewClass = GetCommonManagedTypes().networkSyncComponentClass;
  ASSERT_NE(viewClass, nullptr);
  ManagedObject* wrapper = NewScriptObjectForNative(viewClass, carrier.view);
  ASSERT_NE(wrapper, nullptr);
  ManagedMethodRef drive = FindMethodByName(ScriptClass("ViewProbe"), "Drive");
  ASSERT_FALSE(drive.IsEmpty());
  ManagedMethodCall call;
  call.Construct(drive.method, drive.IsInstance());
  call.AddManagedObject(wrapper);
  call.AddManagedObject(carrier.behaviour->GetInstance());
  ReportCapture reports;
  ManagedObject* exception = nullptr;
  CoreString text;
  ManagedStringToCoreString(text, call.Invoke(&exception, 0));
  EXPECT_EQ(exception, nullptr);
  EXPECT_STREQ(text.CStr(), "3 2 True 42 1 False");
  // The refused group and the unknown player.
  EXPECT_EQ(reports.Count(), 2u);
  EXPECT_EQ(carrier.view->GetGroup(), 3);
  EXPECT_EQ(carrier.view->GetStateMode(), kSyncModeUnreliable);
  EXPECT_EQ(carrier.view->GetObserved(), carrier.behaviour);
  EXPECT_EQ(carrier.view->GetIdentifier(), MakeSceneIdentifier(42));
  Destroy(manager, carrier);
}

// arguments: the method's int arguments, in order.
std::string StaticText(ManagedClass* type, const char* method, std::initializer_list<int32_t> arguments = {}) {
  ManagedMethodCall call;
  call.Construct(FindMethodByName(type, method).method, false);
  for (int32_t argument : arguments) call.AddInt(argument);
  ManagedObject* exception = nullptr;
  CoreString text;
  ManagedObject* result = call.Invoke(&exception, 0);
  EXPECT_EQ(exception, nullptr) << method;
  if (result != nullptr) ManagedStringToCoreString(text, result);
  return text.CStr();
}

bool StaticBool(ManagedClass* type, const char* method) {
  ManagedMethodCall call;
  call.Construct(FindMethodByName(type, method).method, false);
  ManagedObject* exception = nullptr;
  ManagedObject* result = call.Invoke(&exception, 0);
  EXPECT_EQ(exception, nullptr) << method;
  return result != nullptr && reinterpret_cast<uint8_t*>(result)[kManagedBoxedValueOffset] != 0;
}

const char* gAddresses[3] = {};
int32_t gAddressCount = 0;
int32_t TestAddresses(char (*rows)[16], int32_t capacity) {
  int32_t count = 0;
  for (; count < gAddressCount && count < capacity; ++count) std::snprintf(rows[count], 16, "%s", gAddresses[count]);
  return count;
}

TEST_F(NetworkSyncScriptTest, ScriptsDriveTheManagerOfAServerWithThreePlayers) {
  RecordingManager server;
  UseManager(server.manager);
  ASSERT_EQ(server.manager.InitializeServer(8, 0, false), 0);
  RecordingManager clients[3];
  std::vector<std::function<void()>> pumps;
  pumps.push_back([&] {
    UseManager(server.manager);
    server.manager.Update();
  });
  for (RecordingManager& client : clients) {
    ASSERT_EQ(client.manager.Connect("127.0.0.1", server.manager.GetOwnInternalPort(), 0, ""), 0);
    pumps.push_back([&client] {
      UseManager(client.manager);
      client.manager.Update();
    });
  }
  ASSERT_TRUE(PumpSessionUntil([&] { return server.manager.GetPlayerCount() == 3; }, pumps));
  UseManager(server.manager);
  const uint32_t receiving = server.manager.FindPlayerById(1)->receiveGroups;
  const uint32_t sending = server.manager.FindPlayerById(1)->sendGroups;
  ReportCapture reports;
  // Identifiers differing only in kind differ; disabling group 33 clears bit 1; -1 takes the players.
  EXPECT_EQ(StaticText(ScriptClass("ManagerProbe"), "Drive"), "True False | False True | 3 1");
  EXPECT_EQ(reports.Count(), 2u) << "groups 32 and -1 of a player's masks";
  EXPECT_EQ(server.manager.FindPlayerById(1)->receiveGroups, receiving);
  EXPECT_EQ(server.manager.FindPlayerById(1)->sendGroups, sending);
  EXPECT_EQ(server.manager.GetPeer().GetMaximumIncomingConnections(), 3);

  // Public when any address is; loopback of all of 127/8 and the private ranges are not.
  SetIpv4TableSourceForTests(&TestAddresses);
  gAddresses[0] = "127.0.0.2";
  gAddresses[1] = "192.168.1.5";
  gAddresses[2] = "8.8.8.8";
  gAddressCount = 3;
  EXPECT_TRUE(StaticBool(ScriptClass("ManagerProbe"), "PublicAddress"));
  gAddresses[0] = "127.0.0.1";
  gAddresses[1] = "10.0.0.3";
  gAddressCount = 2;
  EXPECT_FALSE(StaticBool(ScriptClass("ManagerProbe"), "PublicAddress"));
  // The tester's address from scripts, and a connection test that starts (a NAT test, as no address
  // is public) and runs on.
  UseManager(server.manager);
  EXPECT_EQ(StaticText(ScriptClass("ManagerProbe"), "Tester"), "0.0.0.0:10737 127.0.0.9:4100 -1");
  SetIpv4TableSourceForTests(nullptr);
  for (RecordingManager& client : clients) client.manager.Disconnect(0, true);
  server.manager.Disconnect(0, true);
}

// A server's script lists its players and their addresses, keeps a password and the relay and
// facilitator settings it is given, pauses its messages, finds no object for a fresh identifier and
// copies nothing without a prefab; a peer without a session copies nothing either, refuses an
// identifier that is no peer's and joins through a one-host list as a plain connect would.
TEST_F(NetworkSyncScriptTest, ScriptsReadTheSessionsAddressesAndSettingsAndConnectThroughAOneHostList) {
  RecordingManager server;
  UseManager(server.manager);
  ASSERT_EQ(server.manager.InitializeServer(8, 0, false), 0);
  RecordingManager client;
  RecordingManager joiner;
  std::vector<std::function<void()>> pumps;
  pumps.push_back([&] {
    UseManager(server.manager);
    server.manager.Update();
  });
  ASSERT_EQ(client.manager.Connect("127.0.0.1", server.manager.GetOwnInternalPort(), 0, ""), 0);
  for (RecordingManager* peer : {&client, &joiner}) {
    pumps.push_back([peer] {
      UseManager(peer->manager);
      peer->manager.Update();
    });
  }
  ASSERT_TRUE(PumpSessionUntil([&] { return server.manager.GetPlayerCount() == 1; }, pumps));
  UseManager(server.manager);
  {
    ReportCapture reports;
    EXPECT_EQ(StaticText(ScriptClass("SessionProbe"), "Server"),
              "1 127.0.0.1 0 | s3cret | 127.0.0.1:4000 False | 127.0.0.1:5000 | False False 1 | "
              "none scene object 3 of scene 2 | null True");
    EXPECT_EQ(reports.Count(), 2u) << "the identifier nobody has and the null prefab";
    EXPECT_FALSE(server.manager.HasIncomingPassword());
    EXPECT_TRUE(server.manager.IsReceivingEnabled());
  }

  UseManager(joiner.manager);
  {
    ReportCapture reports;
    EXPECT_EQ(StaticText(ScriptClass("SessionProbe"), "Joiner", {server.manager.GetOwnInternalPort()}),
              "null | -3 | 0");
    EXPECT_EQ(reports.Count(), 2u) << "the copy without a session and the identifier that is no peer's";
  }
  ASSERT_TRUE(PumpSessionUntil([&] { return server.manager.GetPlayerCount() == 2; }, pumps));
  UseManager(server.manager);
  EXPECT_EQ(StaticText(ScriptClass("SessionProbe"), "Players"), "1,2");
  joiner.manager.Disconnect(0, true);
  client.manager.Disconnect(0, true);
  server.manager.Disconnect(0, true);
}

// With global slot 14 empty the list is empty and each change or request is reported rather than
// lost without a word.
TEST_F(NetworkSyncScriptTest, WithoutADirectoryClientTheHostListIsEmptyAndEachChangeIsReported) {
  ReportCapture reports;
  EXPECT_EQ(StaticText(ScriptClass("SessionProbe"), "HostList"), "0 '' 0 False 0");
  EXPECT_EQ(reports.Count(), 6u);
}

// A script drives the real directory client against a directory on loopback: the registration goes
// out through the server's own peer, the request through the client's query peer, and the reply comes
// back as entries carrying every field of the host records.
TEST_F(NetworkSyncScriptTest, AScriptRegistersAsksAndReadsTheHostsOfADirectory) {
  RecordingManager server;
  ASSERT_EQ(server.manager.InitializeServer(4, 0, false), 0);
  UseManager(server.manager);
  SecondaryNetworkManager directory(kMemoryTagDefault, 0);
  SetGlobalSlot(kSlotSecondaryNetworkManager, &directory);
  FakeDirectory fake;
  ManagedClass* probe = ScriptClass("SessionProbe");
  EXPECT_EQ(StaticText(probe, "AskDirectory", {fake.peer.port}), "127.0.0.1 True 30 True");

  const std::vector<std::function<void()>> pumps{Updater(server.manager), [&] { directory.Update(); },
                                                 [&] { fake.Pump(); }};
  const auto requestOf = [&](uint8_t message) -> int {
    for (size_t i = 0; i < fake.requests.size(); ++i) {
      if (fake.requests[i].message == message) return static_cast<int>(i);
    }
    return -1;
  };
  ASSERT_TRUE(PumpSessionUntil(
      [&] { return requestOf(kDatabaseUpdateRow) >= 0 && requestOf(kDatabaseQueryTable) >= 0; }, pumps));
  const DatabaseRequest& registration = fake.requests[static_cast<size_t>(requestOf(kDatabaseUpdateRow))];
  EXPECT_EQ(registration.tableName, "racing");
  ASSERT_EQ(registration.cells.size(), 8u);
  EXPECT_EQ(registration.cells[1].cell.text, "Sunday cup");
  EXPECT_DOUBLE_EQ(registration.cells[2].cell.number, 0.0) << "the excluded host does not count itself";
  EXPECT_EQ(registration.cells[7].cell.text, "fast laps");
  const size_t query = static_cast<size_t>(requestOf(kDatabaseQueryTable));
  EXPECT_EQ(fake.requests[query].tableName, "racing");

  DatabaseTable table = DirectoryReplyTable();
  table.rows.push_back(ReplyRow("Sunday cup", Slots({"192.168.1.20", "10.0.0.7"}, 0), 7777));
  table.rows.push_back(ReplyRow("Night race", Slots({"10.0.0.9"}, 0), 7778));
  table.rows[1].cells[kReplyColumnPassword].SetNumber(0);
  table.rows[1].cells[kReplyColumnComment].SetText("");
  BitStream reply;
  WriteDatabaseQueryReply(table, &reply);
  ASSERT_TRUE(fake.peer.Send(StreamBytes(reply), fake.senders[query]));
  ASSERT_TRUE(PumpSessionUntil([&] { return !directory.PollHostList().empty(); }, pumps));

  EXPECT_EQ(StaticText(probe, "ReadHostList"),
            "1 racing 'Sunday cup' 2/8 [192.168.1.20,10.0.0.7] 7777 True 'hi' eu | "
            "1 racing 'Night race' 2/8 [10.0.0.9] 7778 False '' eu");
  EXPECT_EQ(StaticText(probe, "HostCountAfterClearing"), "0");
  EXPECT_TRUE(directory.PollHostList().empty());

  directory.Shutdown();
  SetGlobalSlot(kSlotSecondaryNetworkManager, nullptr);
  server.manager.Disconnect(0, true);
}

int32_t SevenMilliseconds(uint32_t, int32_t) { return 7; }

TEST_F(NetworkSyncScriptTest, APingHandleReadsItsEchoAndIsEmptyOnceDestroyed) {
  RecordingManager manager;
  UseManager(manager.manager);
  SetIcmpPingerForTests(&SevenMilliseconds);
  ManagedClass* probe = ScriptClass("ManagerProbe");
  ManagedMethodCall start;
  start.Construct(FindMethodByName(probe, "StartPing").method, false);
  ManagedObject* exception = nullptr;
  start.Invoke(&exception, 0);
  ASSERT_EQ(exception, nullptr);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!StaticBool(probe, "PingIsDone") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(StaticText(probe, "AfterPing"), "7 127.0.0.1 | False raised");
  SetIcmpPingerForTests(nullptr);
}

}  // namespace
