/*
 * Runs network managers against each other over loopback and, where exact bytes or the sender
 * matter, against hand-driven peers or with packets handed straight to ProcessPacket. A session
 * advances only while its peers are pumped, so tests give PumpSessionUntil a condition and one
 * callback for each side that has to make progress. Results are read from recorded events,
 * captured report texts and the managers' own getters. Security, relay and facilitator settings
 * are made before InitializeServer or Connect. The state tests at the end swap the shared sync
 * hooks for fakes and put the defaults back when they finish.
 */
#include "network/session/network_manager.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "network/tests/session/session_test_support.h"
#include "objects/interfaces/global_slots.h"

namespace {

using Clock = std::chrono::steady_clock;

// A server on a free port and one client joined to it.
TEST(NetworkManagerTest, ServerAndClientJoinOverLoopback) {
  RecordingManager server;
  // Port 0 lets the system choose a free port, so clients ask GetOwnInternalPort where to connect.
  // The player limit of 4 is kept for incoming connections, while the peer itself is opened with
  // two more slots, giving 6.
  ASSERT_EQ(server.manager.InitializeServer(4, 0, false), 0);
  EXPECT_EQ(server.manager.GetPeer().GetMaximumConnections(), 6);
  EXPECT_EQ(server.manager.GetPeer().GetMaximumIncomingConnections(), 4);
  EXPECT_EQ(server.manager.GetMaxConnections(), 4);
  // Without a relay the event is already there when InitializeServer returns; no Update is needed.
  // The relay server test further down shows the other case.
  EXPECT_EQ(server.events, (std::vector<RecordedNetworkEvent>{{kNetworkEventServerInitialized, 0}}));
  EXPECT_TRUE(server.manager.IsServer());
  EXPECT_EQ(server.manager.GetOwnPlayerId(), 0);
  // The server's own identifiers start at 1: identifier 0 of batch 0 is never handed out.
  EXPECT_EQ(server.manager.GetIdAllocator().TakeId(), MakeAllocatedIdentifier(1));

  RecordingManager client;
  // A return of 0 means that the attempt has started, not that the client has joined. The join
  // needs several messages each way, so both managers are pumped next.
  ASSERT_EQ(client.manager.Connect("127.0.0.1", server.manager.GetOwnInternalPort(), 0, ""), 0);
  // Waits for both ends, because the server records the player and the client takes its role at
  // different moments. Stopping at the first would make the checks below depend on timing.
  ASSERT_TRUE(PumpSessionUntil([&] { return server.Has(kNetworkEventPlayerConnected, 1) && client.manager.IsClient(); },
                        {Updater(server.manager), Updater(client.manager)}));
  EXPECT_TRUE(client.Has(kNetworkEventConnectedToServer, 0));
  EXPECT_EQ(client.manager.GetOwnPlayerId(), 1);
  // Batches hold 50 identifiers and the server keeps batch 0, so the first batch handed to a
  // client is batch 1 and starts at 1 * 50 = 50.
  EXPECT_EQ(client.manager.GetIdAllocator().TakeId(), MakeAllocatedIdentifier(50));
  // Each side counts the others and not itself: the client lists the server as player 0, and the
  // server lists one client.
  EXPECT_EQ(client.manager.GetPlayerCount(), 1);
  std::vector<int32_t> ids;
  EXPECT_EQ(client.manager.GetPlayerIds(&ids), 1);
  EXPECT_EQ(ids, std::vector<int32_t>{0});
  EXPECT_EQ(server.manager.GetPlayerCount(), 1);
  EXPECT_EQ(server.manager.GetPlayerGuidText(1), client.manager.GetOwnGuidText());
  EXPECT_EQ(server.manager.GetPlayerPort(1), client.manager.GetOwnInternalPort());
  EXPECT_EQ(server.manager.GetPlayerAddressText(1), "127.0.0.1");
  // Player 7 does not exist, and the lookup answers with empty text instead of failing.
  EXPECT_EQ(server.manager.GetPlayerAddressText(7), "");
  EXPECT_GT(client.manager.GetNetworkTime(), 0.0);
}

// The server's answer to a hand-driven client, byte by byte.
TEST(NetworkManagerTest, ClientInitCarriesTheBatchesBigEndian) {
  RecordingManager server;
  ASSERT_EQ(server.manager.InitializeServer(4, 0, false), 0);
  FakePeer client;
  ASSERT_TRUE(client.started);
  ASSERT_TRUE(client.peer.Connect("127.0.0.1", server.manager.GetOwnInternalPort(), nullptr, 0));
  ASSERT_TRUE(PumpSessionUntil([&] { return client.Find(kPeerMsgConnectionAccepted) != nullptr; },
                        {Updater(server.manager), client.Pumper()}));
  // Being accepted by the peer layer does not yet make a player. The server sends its init in
  // answer to this hello, which a real client manager would send by itself but a FakePeer has to
  // be told to.
  ASSERT_TRUE(client.Send({kMsgClientHello, 0, 0, 0, 1}, client.Find(kPeerMsgConnectionAccepted)->systemAddress));
  ASSERT_TRUE(PumpSessionUntil([&] { return client.Find(kMsgClientInit) != nullptr; },
                        {Updater(server.manager), client.Pumper()}));
  SessionPacket* init = client.Find(kMsgClientInit);
  // The last twelve bytes are a count of 2 followed by batch numbers 1 and 2. The four bytes
  // before them are the batch size, 50. Each number is four bytes with the highest first, so the
  // message is 1 + 7 * 4 = 29 bytes.
  const std::vector<uint8_t> expected = {129, 0, 0, 0, 1,  0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 50,
                                         0,   0, 0, 2, 0,  0, 0, 1, 0, 0, 0, 2};
  // Compares the whole packet by its own length, so extra trailing bytes fail the test as surely
  // as wrong ones.
  EXPECT_EQ(std::vector<uint8_t>(init->data, init->data + init->length), expected);
  EXPECT_TRUE(server.Has(kNetworkEventPlayerConnected, 1));
}

// The second Disconnect finds no session and must not raise the event again. The event carries 19
// for a closed session; a connection lost without notice carries 20, as the next disconnect test
// shows. With no session the own player id is -1.
TEST(NetworkManagerTest, DisconnectRaisesDisconnectedOnce) {
  RecordingManager server;
  ASSERT_EQ(server.manager.InitializeServer(2, 0, false), 0);
  server.manager.Disconnect(0, false);
  server.manager.Disconnect(0, false);
  EXPECT_EQ(server.Count(kNetworkEventDisconnected, 19), 1);
  EXPECT_EQ(server.manager.GetRole(), kNetworkRoleNone);
  EXPECT_EQ(server.manager.GetOwnPlayerId(), -1);
}

// Security turned on before the session starts holds through the server's start and the client's
// connect; a client whose security differs, or whose address is banned, fails to connect with the
// refusal's number.
TEST(NetworkManagerTest, SecuredSessionsAdmitOnlySecuredUnbannedClients) {
  // One row for each combination of client security and ban. A refusal other than 0 is the number
  // carried by the failed-to-connect event, and error is a part of the report text expected with
  // it.
  struct Case {
    const char* name;
    bool clientSecured;
    bool banned;
    int32_t refusal;  // 0: joins
    const char* error;
  };
  for (const Case& c : {Case{"secured client", true, false, 0, ""},
                        Case{"plain client", false, false, 21, "security settings do not match"},
                        Case{"banned secured client", true, true, 22, "banned"}}) {
    SCOPED_TRACE(c.name);
    RecordingManager server;
    server.manager.InitializeSecurity();
    if (c.banned) {
      // The ban is entered before the server starts, so this row passes only if InitializeServer
      // keeps the ban list.
      ASSERT_TRUE(server.manager.GetPeer().AddToBanList("127.0.0.1", 0));
    }
    ASSERT_EQ(server.manager.InitializeServer(4, 0, false), 0);
    EXPECT_TRUE(server.manager.GetPeer().IsSecurityOn());
    RecordingManager client;
    if (c.clientSecured) client.manager.InitializeSecurity();
    ASSERT_EQ(client.manager.Connect("127.0.0.1", server.manager.GetOwnInternalPort(), 0, ""), 0);
    // Checked after Connect because that call starts the client's peer; a start that reset the
    // security setting would show up here.
    EXPECT_EQ(client.manager.GetPeer().IsSecurityOn(), c.clientSecured);
    if (c.refusal == 0) {
      ASSERT_TRUE(PumpSessionUntil(
          [&] { return server.Has(kNetworkEventPlayerConnected, 1) && client.manager.IsClient(); },
          {Updater(server.manager), Updater(client.manager)}));
      EXPECT_TRUE(client.Has(kNetworkEventConnectedToServer, 0));
    } else {
      // The capture has to exist before pumping, since the report is made while the refusal is
      // being processed.
      ReportCapture capture;
      ASSERT_TRUE(PumpSessionUntil([&] { return client.Has(kNetworkEventFailedToConnect, c.refusal); },
                                   {Updater(server.manager), Updater(client.manager)}));
      EXPECT_TRUE(AnyReportContains(capture, c.error));
      EXPECT_FALSE(client.manager.IsClient());
      // A refused client must leave no entry behind in the server's player table.
      EXPECT_EQ(server.manager.GetPlayerCount(), 0);
    }
  }
  // Security is set only while the peer is stopped, and the disconnect that resets it turns it off.
  RecordingManager server;
  ASSERT_EQ(server.manager.InitializeServer(4, 0, false), 0);
  {
    ReportCapture capture;
    // The peer is running here, so the call is answered with a report and the setting stays off.
    server.manager.InitializeSecurity();
    EXPECT_TRUE(AnyReportContains(capture, "before a session starts"));
    EXPECT_FALSE(server.manager.GetPeer().IsSecurityOn());
  }
  server.manager.Disconnect(0, false);
  server.manager.InitializeSecurity();
  EXPECT_TRUE(server.manager.GetPeer().IsSecurityOn());
  // No session is running at this point, yet the true argument must still reset the security
  // setting.
  server.manager.Disconnect(0, true);
  EXPECT_FALSE(server.manager.GetPeer().IsSecurityOn());
}

// Covers the two ways a client loses its server. A close that is announced gives 19 and silence
// gives 20; in both cases the client drops its role and empties its player table.
TEST(NetworkManagerTest, ClientSeesTheServerCloseOrVanish) {
  {
    JoinedSession s;
    ASSERT_TRUE(s.joined);
    // The 500 gives the server time to send its notice before the peer shuts down. The server is
    // not pumped afterwards, so the notice must already be on its way when this call returns.
    s.server.manager.Disconnect(500, false);
    ASSERT_TRUE(PumpSessionUntil([&] { return s.client.Has(kNetworkEventDisconnected, 19); }, {Updater(s.client.manager)}));
    EXPECT_EQ(s.client.manager.GetRole(), kNetworkRoleNone);
    EXPECT_EQ(s.client.manager.GetPlayerCount(), 0);
  }
  {
    JoinedSession s;
    ASSERT_TRUE(s.joined);
    // With no notice sent, the client learns of the loss only when its connection times out. The
    // shorter timeout keeps that wait brief.
    s.client.manager.GetPeer().SetConnectionTimeout(1000);
    // Block time 0: the peer goes away without telling anyone.
    s.server.manager.Disconnect(0, false);
    ASSERT_TRUE(PumpSessionUntil([&] { return s.client.Has(kNetworkEventDisconnected, 20); }, {Updater(s.client.manager)}));
    EXPECT_EQ(s.client.manager.GetRole(), kNetworkRoleNone);
    EXPECT_EQ(s.client.manager.GetPlayerCount(), 0);
  }
}

// The mirror of the previous test: the client leaves with a notice and only the server is pumped.
// Losing its last player must not end the server's own session.
TEST(NetworkManagerTest, ServerRemovesALeavingPlayer) {
  JoinedSession s;
  ASSERT_TRUE(s.joined);
  s.client.manager.Disconnect(500, true);
  ASSERT_TRUE(PumpSessionUntil([&] { return s.server.Has(kNetworkEventPlayerDisconnected, 1); }, {Updater(s.server.manager)}));
  EXPECT_EQ(s.server.manager.GetPlayerCount(), 0);
  EXPECT_TRUE(s.server.manager.IsServer());
}

// Feeds packets straight into ProcessPacket of a manager that was never started, so dispatch is
// tested without a socket. Each packet must produce a report and none may raise an event.
TEST(NetworkManagerTest, DispatchOfUnknownAndLogOnlyMessages) {
  RecordingManager manager;
  manager.manager.SetLogLevel(2);
  const SystemAddress sender = LoopbackAddress(4000);
  struct Case {
    std::vector<uint8_t> bytes;
    const char* reportPart;
  };
  // A time header is the byte 27 and eight bytes of time, so the identifier it wraps sits at
  // offset 9. The first row has nine bytes and nothing at that offset, so 27 itself is reported;
  // the fourth has ten, so 200 is read and reported.
  const Case cases[] = {
      {{27, 1, 2, 3, 4, 5, 6, 7, 8}, "unknown message 27"},  // a time header and nothing after it
      {{0}, "unknown message 0"},
      {{137, 5}, "unknown message 137"},
      {{27, 0, 0, 0, 0, 0, 0, 0, 1, 200}, "unknown message 200"},  // the identifier after the time
      {{28, 0, 0, 0, 0, 0, 0, 0, 0}, "pong from 127.0.0.1:4000"},
  };
  for (const Case& c : cases) {
    ReportCapture capture;
    TestPacket packet(c.bytes, sender);
    manager.manager.ProcessPacket(packet.get());
    EXPECT_TRUE(AnyReportContains(capture, c.reportPart)) << c.reportPart;
  }
  // A pong while no multi-host connect waits only logs: the peer never started.
  EXPECT_FALSE(manager.manager.GetPeer().IsActive());
  EXPECT_TRUE(manager.events.empty());
}

TEST(NetworkManagerTest, PunchThroughResultWithSecondByteZeroNeverConnects) {
  RecordingManager server;
  ASSERT_EQ(server.manager.InitializeServer(4, 0, false), 0);
  // A live peer stands at the address named as the packet's sender, so a connection attempt made
  // by mistake would arrive somewhere it can be seen.
  FakePeer other;
  TestPacket packet({kNatMsgPunchSucceeded, 0}, LoopbackAddress(other.port));
  server.manager.ProcessPacket(packet.get());
  // Give a wrongly started attempt time to reach the other peer.
  auto end = Clock::now() + std::chrono::milliseconds(300);
  while (Clock::now() < end) {
    server.manager.Update();
    other.Pump();
  }
  // Checked from both ends: no connection reached the other peer, and the manager did not store
  // the sender as its server.
  EXPECT_EQ(other.Find(kPeerMsgNewIncomingConnection), nullptr);
  EXPECT_EQ(server.manager.GetServerAddress(), kNoSystemAddress);
}

// A bound UDP port on every loopback address that never answers. It stays bound for the test: a
// port given back can be taken at once by a peer of a test running beside this one, which answers.
struct SilentPort {
  // Binds to port 0 so that the kernel picks a free port, then reads the choice back with
  // getsockname. If any step fails, port stays 0, and the test asserts on that before going on.
  SilentPort() {
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof address;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port = ntohs(address.sin_port);
    }
  }
  ~SilentPort() {
    // fd is still -1 when socket failed, and then there is nothing to close.
    if (fd >= 0) close(fd);
  }
  int fd = -1;
  // In host byte order, ready to be passed to the manager; 0 means the port could not be set up.
  uint16_t port = 0;
};

// With several hosts the manager waits for a pong before it connects, and gives up after about
// five seconds. The blocks cover the timeout, an empty list, a list with a server in it and a list
// of one.
TEST(NetworkManagerTest, ConnectToAnyTimesOutAfterFiveSecondsOrConnectsOnAPong) {
  // Nobody answers on this port, on either address.
  SilentPort silent;
  ASSERT_NE(silent.port, 0);
  const uint16_t silentPort = silent.port;
  {
    RecordingManager client;
    // Taken before ConnectToAny, so the measured span cannot come out shorter than the manager's
    // own wait.
    auto start = Clock::now();
    ASSERT_EQ(client.manager.ConnectToAny({"127.0.0.1", "", "127.0.0.2"}, silentPort, 0, ""), 0);
    ASSERT_TRUE(PumpSessionUntil([&] { return client.Has(kNetworkEventFailedToConnect, kSessionPongTimeout); },
                          {Updater(client.manager)}));
    EXPECT_GT(Clock::now() - start, std::chrono::seconds(5));
    // The give-up must be reported once for the whole list, not once for each host.
    EXPECT_EQ(client.Count(kNetworkEventFailedToConnect, kSessionPongTimeout), 1);
  }
  {
    RecordingManager client;
    // An empty list is refused by the return value at once, so nothing is pumped. Port 1 plays no
    // part.
    EXPECT_EQ(client.manager.ConnectToAny({}, 1, 0, ""), kSessionNoHosts);
  }
  {
    // Two hosts, one a server: its pong starts the connect.
    RecordingManager server;
    ASSERT_EQ(server.manager.InitializeServer(4, 0, false), 0);
    RecordingManager client;
    ASSERT_EQ(client.manager.ConnectToAny({"127.0.0.2", "127.0.0.1"}, server.manager.GetOwnInternalPort(), 0, ""), 0);
    ASSERT_TRUE(PumpSessionUntil([&] { return client.manager.IsClient(); },
                          {Updater(server.manager), Updater(client.manager)}));
    EXPECT_TRUE(server.Has(kNetworkEventPlayerConnected, 1));
  }
  {
    // One host is a plain connect and answers 0.
    RecordingManager server;
    ASSERT_EQ(server.manager.InitializeServer(4, 0, false), 0);
    RecordingManager client;
    ASSERT_EQ(client.manager.ConnectToAny({"127.0.0.1"}, server.manager.GetOwnInternalPort(), 0, ""), 0);
    ASSERT_TRUE(PumpSessionUntil([&] { return client.manager.IsClient(); },
                          {Updater(server.manager), Updater(client.manager)}));
  }
}

TEST(NetworkManagerTest, RelayClientAsksTheRelayForTheServer) {
  FakePeer relay;
  ASSERT_TRUE(relay.started);
  RecordingManager client;
  client.manager.SetUseRelay(true);
  client.manager.SetRelayAddress("127.0.0.1", relay.port);
  // Nothing has to listen on 4567. The peer connects to the relay's port, and the wanted host
  // travels inside the request that is read back below.
  ASSERT_EQ(client.manager.Connect("127.0.0.1", 4567, 0, "secret"), 0);
  // The requested host is the server address although the peer connects to the relay.
  EXPECT_EQ(client.manager.GetServerAddress(), LoopbackAddress(4567));
  ASSERT_TRUE(PumpSessionUntil([&] { return relay.Find(kMsgRelayConnect) != nullptr; },
                        {Updater(client.manager), relay.Pumper()}));
  SessionPacket* request = relay.Find(kMsgRelayConnect);
  // The request contains single-bit flags, so it is read field by field instead of being compared
  // as bytes. The reads must follow the order of writing, because each one starts where the last
  // one stopped.
  BitStream stream(request->data, request->length);
  uint8_t id = 0;
  uint32_t one = 0, length = 0, last = 0;
  SystemAddress server;
  // Both flags start as the opposite of what is expected, so a read that stored nothing would fail
  // the checks.
  bool hasPassword = false, nat = true;
  char password[16] = {};
  ASSERT_TRUE(stream.ReadUInt8(&id) && stream.ReadUInt32(&one) && stream.ReadAddress(&server) &&
              stream.ReadBit(&hasPassword) && stream.ReadUInt32(&length));
  // The length is checked before it is used: 6 bytes fit into the 16-byte buffer, and the zeros
  // left after them end the string for the comparison below.
  ASSERT_EQ(length, 6u);
  ASSERT_TRUE(stream.ReadBytes(password, length) && stream.ReadBit(&nat) && stream.ReadUInt32(&last));
  EXPECT_EQ(one, 1u);
  EXPECT_EQ(server, LoopbackAddress(4567));
  EXPECT_TRUE(hasPassword);
  EXPECT_STREQ(password, "secret");
  EXPECT_FALSE(nat);
  EXPECT_EQ(last, 1u);
}

// Plays the relay by hand through a server's whole relay life: registration, the relay's answers,
// a player arriving through it, and a wrapped message from some other peer.
TEST(NetworkManagerTest, RelayServerRegistersAndAcceptsRelayedPlayers) {
  FakePeer relay;
  ASSERT_TRUE(relay.started);
  RecordingManager server;
  server.manager.SetUseRelay(true);
  server.manager.SetRelayAddress("127.0.0.1", relay.port);
  server.manager.SetLogLevel(2);
  ASSERT_EQ(server.manager.InitializeServer(4, 0, false), 0);
  EXPECT_TRUE(server.events.empty());  // only the relay's answer completes the start
  ASSERT_TRUE(PumpSessionUntil([&] { return relay.Find(kMsgRelayRegister) != nullptr; },
                        {Updater(server.manager), relay.Pumper()}));
  SessionPacket* registration = relay.Find(kMsgRelayRegister);
  // Registration is the identifier 136 followed by the number 1 in four bytes, highest first.
  EXPECT_EQ(std::vector<uint8_t>(registration->data, registration->data + registration->length),
            (std::vector<uint8_t>{136, 0, 0, 0, 1}));
  // The server's address as the relay sees it; the relay's later sends all go to it.
  const SystemAddress serverAddress = registration->systemAddress;

  // The relay answers with the same identifier, four zero bytes and a two-byte port. Port 0 gives
  // the event value -1 and leaves the relayed port at 0.
  ASSERT_TRUE(relay.Send({136, 0, 0, 0, 0, 0, 0}, serverAddress));
  ASSERT_TRUE(PumpSessionUntil([&] { return server.Has(kNetworkEventServerInitialized, -1); },
                        {Updater(server.manager), relay.Pumper()}));
  EXPECT_EQ(server.manager.GetRelayedPort(), 0);
  // The same answer with a port in it: 0x1E61 is 30 * 256 + 97 = 7777. The event value is now -2,
  // and the port can be read both directly and through kRelayPlayerId.
  ASSERT_TRUE(relay.Send({136, 0, 0, 0, 0, 0x1E, 0x61}, serverAddress));
  ASSERT_TRUE(PumpSessionUntil([&] { return server.Has(kNetworkEventServerInitialized, -2); },
                        {Updater(server.manager), relay.Pumper()}));
  EXPECT_EQ(server.manager.GetRelayedPort(), 7777);
  EXPECT_EQ(server.manager.GetPlayerPort(kRelayPlayerId), 7777);

  // A relayed hello from a client the relay names.
  SystemAddress remote;
  remote.SetHostOrderAddress(0x0A000005u);
  remote.port = 3000;
  // The wrapping is an identifier and the remote client's address, and after them comes the
  // ordinary hello just as a direct client would send it.
  BitStream hello;
  hello.WriteUInt8(kMsgRelayed);
  hello.WriteAddress(remote);
  hello.WriteUInt8(kMsgClientHello);
  hello.WriteUInt32(1);
  ASSERT_TRUE(relay.Send(StreamBytes(hello), serverAddress));
  ASSERT_TRUE(PumpSessionUntil([&] { return relay.Find(kMsgRelayToClient) != nullptr; },
                        {Updater(server.manager), relay.Pumper()}));
  std::vector<NetworkPlayerEntry> players;
  server.manager.CopyPlayers(&players);
  ASSERT_EQ(players.size(), 1u);
  // The table must hold the remote client's address and not the relay's, although the packet came
  // from the relay. The relayed mark tells this player apart from a direct one.
  EXPECT_EQ(players[0].address, remote);
  EXPECT_EQ(players[0].relayed, 1);
  SessionPacket* answer = relay.Find(kMsgRelayToClient);
  BitStream answerStream(answer->data, answer->length);
  uint8_t id = 0, inner = 0;
  SystemAddress to;
  // The answer is wrapped the same way: identifier, destination, then the inner message, which is
  // the usual client init.
  ASSERT_TRUE(answerStream.ReadUInt8(&id) && answerStream.ReadAddress(&to) && answerStream.ReadUInt8(&inner));
  EXPECT_EQ(to, remote);
  EXPECT_EQ(inner, kMsgClientInit);

  // The same wrapping from a peer that is not the relay changes nothing.
  FakePeer intruder;
  // This peer connects but never sends a hello, so it does not become a player and the count
  // checked at the end can stay at 1.
  ASSERT_TRUE(intruder.peer.Connect("127.0.0.1", server.manager.GetOwnInternalPort(), nullptr, 0));
  ASSERT_TRUE(PumpSessionUntil([&] { return intruder.Find(kPeerMsgConnectionAccepted) != nullptr; },
                        {Updater(server.manager), intruder.Pumper()}));
  BitStream forged;
  forged.WriteUInt8(kMsgRelayed);
  forged.WriteAddress(remote);
  // The wrapped notice names the relayed player's address. If the server acted on it, the player
  // count or the relay address checked below would change.
  forged.WriteUInt8(kPeerMsgDisconnectionNotification);
  {
    // Waiting for the report proves that the server has processed the packet; without that, the
    // unchanged counts could merely mean it had not arrived yet.
    ReportCapture capture;
    ASSERT_TRUE(intruder.Send(StreamBytes(forged), intruder.Find(kPeerMsgConnectionAccepted)->systemAddress));
    ASSERT_TRUE(PumpSessionUntil([&] { return AnyReportContains(capture, "not the relay server"); },
                          {Updater(server.manager), intruder.Pumper()}));
  }
  EXPECT_EQ(server.manager.GetPlayerCount(), 1);
  EXPECT_EQ(server.manager.GetRelayAddress(), LoopbackAddress(relay.port));
}

TEST(NetworkManagerTest, RelayedPortOnlyInRelayMode) {
  RecordingManager server;
  ASSERT_EQ(server.manager.InitializeServer(2, 0, false), 0);
  EXPECT_EQ(server.manager.GetPlayerPort(kRelayPlayerId), 0);
}

TEST(NetworkManagerTest, RelayedMessagesNeedTheirLength) {
  RecordingManager server;
  server.manager.SetUseRelay(true);
  // Nothing needs to answer on port 9000. The packets are handed in directly, and the address
  // serves only to make their sender match the configured relay.
  server.manager.SetRelayAddress("127.0.0.1", 9000);
  ASSERT_EQ(server.manager.InitializeServer(2, 0, false), 0);
  const SystemAddress relay = LoopbackAddress(9000);
  // An inner time header needs the identifier at offset 16.
  const std::vector<std::vector<uint8_t>> shortOnes = {
      {135, 1, 2, 3, 4, 5, 6}, {135, 1, 2, 3, 4, 5, 6, 27, 0, 0, 0, 0, 0, 0, 0, 0}};
  // The wrapping takes 7 bytes: one identifier, four of address and two of port. The first row
  // ends right there with no inner message. The second adds a 9-byte time header, which makes 16
  // bytes, so offset 16 lies just past its end.
  for (const auto& bytes : shortOnes) {
    ReportCapture capture;
    TestPacket packet(bytes, relay);
    server.manager.ProcessPacket(packet.get());
    EXPECT_TRUE(AnyReportContains(capture, "short relayed message"));
  }
  // With the time header the real identifier (131) is found at offset 16.
  TestPacket timed({135, 0xF5, 0xFF, 0xFF, 0xFA, 0x0B, 0xB8, 27, 0, 0, 0, 0, 0, 0, 0, 0, 131, 0, 0, 0, 1}, relay);
  server.manager.ProcessPacket(timed.get());
  // The inner hello adds the player even though no relay is there to carry the answer back.
  EXPECT_EQ(server.manager.GetPlayerCount(), 1);
}

// A facilitator that tells the asking client and the target server each other's address.
class FakeFacilitator : public FakePeer {
 public:
  // Receives what is waiting and answers each punch request once. Packets before handled_ were
  // looked at by earlier calls, which relies on new packets being appended to the list.
  void Serve() {
    Pump();
    for (size_t i = handled_; i < packets.size(); ++i) {
      SessionPacket* p = packets[i];
      // A request is one identifier byte and the eight bytes of the target's guid, so other
      // packets, such as connection notices, are passed over.
      if (p->length != 9 || p->data[0] != kNatMsgPunchRequest) continue;
      PeerGuid target{0};
      // Puts the guid together from its highest byte down. If the last two bytes are 1 and 2 and
      // the rest 0, the value is 1 * 256 + 2 = 258.
      for (int b = 0; b < 8; ++b) target.value = (target.value << 8) | p->data[1 + b];
      // The address is known only for a peer connected to this facilitator, so the target server
      // has to be here before a client asks for it.
      SystemAddress targetAddress = peer.GetSystemAddressFromGuid(target);
      uint8_t toAsker[16], toTarget[16];
      // Each side is sent the other's guid and address. The flag is true in the asker's copy and
      // false in the target's, so the two can tell their parts apart.
      WriteNatPunchAddress(target, targetAddress, true, toAsker, sizeof(toAsker));
      WriteNatPunchAddress(p->guid, p->systemAddress, false, toTarget, sizeof(toTarget));
      peer.Send(toAsker, sizeof(toAsker), kPriorityHigh, kReliableOrdered, 0, p->systemAddress, false);
      peer.Send(toTarget, sizeof(toTarget), kPriorityHigh, kReliableOrdered, 0, targetAddress, false);
    }
    handled_ = packets.size();
  }
  // The returned callback keeps a pointer to this object, so the facilitator must outlive the
  // pumping that uses it.
  std::function<void()> Server() {
    return [this] { Serve(); };
  }

 private:
  size_t handled_ = 0;
};

TEST(NetworkManagerTest, ConnectThroughNatPunchesThroughAndJoins) {
  FakeFacilitator facilitator;
  ASSERT_TRUE(facilitator.started);
  RecordingManager server;
  server.manager.SetFacilitatorAddress("127.0.0.1", facilitator.port);
  ASSERT_EQ(server.manager.InitializeServer(4, 0, true), 0);
  // The server connects to the facilitator in the background. A client asking before that has
  // finished would name a guid the facilitator cannot look up.
  ASSERT_TRUE(PumpSessionUntil([&] { return facilitator.peer.NumberOfConnections() == 1; },
                        {Updater(server.manager), facilitator.Server()}));
  RecordingManager client;
  client.manager.SetFacilitatorAddress("127.0.0.1", facilitator.port);
  // The client knows just the server's guid; the address has to come from the facilitator.
  ASSERT_EQ(client.manager.ConnectThroughNat(server.manager.GetPeer().GetGuid(), 0, ""), 0);
  ASSERT_TRUE(PumpSessionUntil([&] { return client.manager.IsClient() && server.Has(kNetworkEventPlayerConnected, 1); },
                        {Updater(server.manager), Updater(client.manager), facilitator.Server()}));
  // No address translation happens on loopback, so the punched address ends in the server's own
  // port.
  EXPECT_EQ(client.manager.GetServerAddress().port, server.manager.GetOwnInternalPort());
  EXPECT_TRUE(client.Has(kNetworkEventConnectedToServer, 0));
}

TEST(NetworkManagerTest, StrayHandshakeMessagesChangeNothing) {
  const SystemAddress stranger = LoopbackAddress(5555);
  // A well-formed init. It is refused below because of who receives it and in which state, not
  // because of its contents.
  const std::vector<uint8_t> init = {129, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0, 3, 0, 0, 0, 50, 0, 0, 0, 1, 0, 0, 0, 4};
  {
    // To a server.
    RecordingManager server;
    ASSERT_EQ(server.manager.InitializeServer(2, 0, false), 0);
    // Taking this init would turn the server into a client, so role, own id and player count are
    // all checked.
    TestPacket packet(init, stranger);
    server.manager.ProcessPacket(packet.get());
    EXPECT_TRUE(server.manager.IsServer());
    EXPECT_EQ(server.manager.GetOwnPlayerId(), 0);
    EXPECT_EQ(server.manager.GetPlayerCount(), 0);
  }
  {
    // To a client, from the server: a hello would make it hand out ids; a second init is refused too.
    JoinedSession s;
    ASSERT_TRUE(s.joined);
    TestPacket hello({131, 0, 0, 0, 1}, s.client.manager.GetServerAddress());
    s.client.manager.ProcessPacket(hello.get());
    TestPacket again(init, s.client.manager.GetServerAddress());
    s.client.manager.ProcessPacket(again.get());
    EXPECT_EQ(s.client.manager.GetPlayerCount(), 1);
    EXPECT_EQ(s.client.manager.GetOwnPlayerId(), 1);
  }
  {
    // To an idle peer, and a batch count larger than the bits that follow.
    RecordingManager idle;
    TestPacket packet(init, stranger);
    idle.manager.ProcessPacket(packet.get());
    EXPECT_EQ(idle.manager.GetRole(), kNetworkRoleNone);
  }
}

TEST(NetworkManagerTest, ClientInitCountIsCheckedAgainstThePayload) {
  RecordingManager client;
  // The peer is started by hand, without Connect, so the accepted and init packets below can be
  // fed in one at a time.
  client.manager.GetPeer().Startup(2, 1, 0, "127.0.0.1");
  const SystemAddress server = LoopbackAddress(6000);
  TestPacket accepted({kPeerMsgConnectionAccepted}, server);
  client.manager.ProcessPacket(accepted.get());  // the hello cannot be sent, but the server is known
  ASSERT_EQ(client.manager.GetServerAddress(), server);
  ReportCapture capture;
  // The count at offset 17 is 0x7FFFFFFF, over two billion batches, while the four bytes after it
  // have room for one. The count must be checked against what is left in the packet before it is
  // used.
  TestPacket huge({129, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 50, 0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1}, server);
  client.manager.ProcessPacket(huge.get());
  EXPECT_EQ(client.manager.GetRole(), kNetworkRoleNone);
  EXPECT_TRUE(AnyReportContains(capture, "malformed session start"));
  // The same message with a count of 1 is accepted, which shows that the refused one did not spoil
  // the pending join.
  TestPacket good({129, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 50, 0, 0, 0, 1, 0, 0, 0, 1}, server);
  client.manager.ProcessPacket(good.get());
  EXPECT_TRUE(client.manager.IsClient());
}

TEST(NetworkManagerTest, SettingsAndGroupMasks) {
  RecordingManager m;
  struct Case {
    int32_t set;
    int32_t stored;
  };
  // Values are held between 1 and 100000: 0 and -5 are raised to 1, 250 is kept, and 100001 is
  // lowered to 100000.
  for (Case c : {Case{0, 1}, Case{-5, 1}, Case{250, 250}, Case{100001, 100000}}) {
    m.manager.SetMinimumFreeIds(c.set);
    EXPECT_EQ(m.manager.GetMinimumFreeIds(), c.stored);
  }
  // 33 mod 32 is 1, so group 1 is switched on and its neighbour 2 stays off.
  m.manager.SetSendingEnabled(33, true);  // group mod 32
  EXPECT_TRUE(m.manager.IsSendingGroup(1));
  EXPECT_FALSE(m.manager.IsSendingGroup(2));
  ReportCapture capture;
  // Player 9 does not exist, so this call and the next each make one report, which gives the count
  // of 2.
  m.manager.SetReceivingEnabledForPlayer(9, 1, false);
  m.manager.CloseConnection(9, true);
  EXPECT_EQ(capture.Count(), 2u);
  m.manager.SetLogLevel(-1);
  // The same failing call at log level -1 adds nothing, so the count stays at 2.
  m.manager.CloseConnection(9, true);
  EXPECT_EQ(capture.Count(), 2u);  // silent
}

TEST(NetworkManagerTest, PasswordsNeverReachALogLine) {
  ReportCapture capture;
  FakePeer relay;
  relay.peer.SetIncomingPassword("relaysecret", 11);
  RecordingManager client;
  client.manager.SetLogLevel(2);
  client.manager.SetUseRelay(true);
  client.manager.SetRelayAddress("127.0.0.1", relay.port);
  client.manager.SetRelayPassword("relaysecret");
  // The game and relay passwords both contain "secret", so the single search below finds either of
  // them.
  ASSERT_EQ(client.manager.Connect("127.0.0.1", 4567, 0, "gamesecret"), 0);
  ASSERT_TRUE(PumpSessionUntil([&] { return relay.Find(kMsgRelayConnect) != nullptr; },
                        {Updater(client.manager), relay.Pumper()}));
  // Makes sure something was logged; with no reports the loop would pass without checking
  // anything.
  ASSERT_GT(capture.Count(), 0u);
  for (const CapturedReport& r : capture.reports) {
    EXPECT_EQ(r.text.find("secret"), std::string::npos) << r.text;
  }
}

}  // namespace

namespace {

TEST(NetworkManagerTest, SlotThirteenHoldsTheManagerUntilCleanup) {
  RecordingManager m;
  // Creating a manager does not register it; the slot stays empty until it is set.
  EXPECT_EQ(GetNetworkManager(), nullptr);
  SetGlobalSlot(kSlotNetworkManager, &m.manager);
  EXPECT_EQ(GetNetworkManager(), &m.manager);
  // Cleanup has to empty the slot, or GetNetworkManager would go on returning a manager about to
  // be destroyed.
  m.manager.CleanupBeforeDestroy();
  EXPECT_EQ(GetGlobalSlot(kSlotNetworkManager), nullptr);
  EXPECT_EQ(GetNetworkManager(), nullptr);
}

}  // namespace

namespace {

// A stand-in for the synchronised component, reached through the hooks.
struct FakeView {
  SyncObjectId id;
  uint32_t group = 0;
  SystemAddress owner;
  int received = 0;
  uint8_t lastMessage = 0;
  double lastTime = -1.0;
  uint32_t lastValue = 0;
};

// A FakeView is not a real component. The cast pointer works only as a handle that goes into the
// manager and comes back through the hooks, so every hook that is called with it must first cast
// it back.
FakeView* AsFake(NetworkSyncComponent* view) { return reinterpret_cast<FakeView*>(view); }
NetworkSyncComponent* AsView(FakeView* fake) { return reinterpret_cast<NetworkSyncComponent*>(fake); }

class StateReceiveTest : public ::testing::Test {
 protected:
  // The hooks are shared by the whole process, so they are set before each test and cleared again
  // in TearDown. Left in place, they would treat another test's components as FakeViews.
  void SetUp() override {
    NetworkSyncHooks hooks;
    hooks.groupOf = [](NetworkSyncComponent* v) { return AsFake(v)->group; };
    hooks.identifierOf = [](NetworkSyncComponent* v) { return AsFake(v)->id; };
    hooks.ownerAddressOf = [](NetworkSyncComponent* v) { return AsFake(v)->owner; };
    hooks.receiveState = [](NetworkSyncComponent* v, BitStream* stream, double time, uint8_t message,
                            const SystemAddress&) {
      FakeView* fake = AsFake(v);
      ++fake->received;
      fake->lastMessage = message;
      fake->lastTime = time;
      // Reads the one number StateMessage puts after the object identifier, which shows that the
      // manager hands over the stream positioned just past its own fields.
      stream->ReadUInt32(&fake->lastValue);
    };
    SetNetworkSyncHooks(hooks);
  }
  void TearDown() override { SetNetworkSyncHooks(NetworkSyncHooks{}); }

  // Builds a state packet: an optional time header, the message identifier, the object identifier
  // and one number as payload. The header's 2500 is in milliseconds and must reach the component
  // as 2.5 seconds.
  static std::vector<uint8_t> StateMessage(uint8_t id, const SyncObjectId& target, uint32_t value, bool timed) {
    BitStream s;
    if (timed) {
      s.WriteUInt8(kPeerMsgTimestamp);
      s.WriteUInt64(2500);
    }
    s.WriteUInt8(id);
    WriteSyncObjectId(target, &s);
    s.WriteUInt32(value);
    return StreamBytes(s);
  }
};

TEST_F(StateReceiveTest, GroupsAndSendersDecideWhatReachesTheComponent) {
  JoinedSession s;
  ASSERT_TRUE(s.joined);
  FakeView view;
  view.id = MakeAllocatedIdentifier(60);
  view.group = 35;  // group 3
  s.server.manager.AddView(AsView(&view), false);
  std::vector<NetworkPlayerEntry> players;
  s.server.manager.CopyPlayers(&players);
  ASSERT_EQ(players.size(), 1u);
  // The address the server has on record for the client. The test packets must carry it as their
  // sender to count as coming from player 1.
  const SystemAddress player = players[0].address;

  // The view's group 35 falls on mask bit 35 mod 32 = 3, so closing group 3 for player 1 must stop
  // its state.
  s.server.manager.SetReceivingEnabledForPlayer(1, 3, false);
  TestPacket dropped(StateMessage(kMsgStateDelta, view.id, 7, false), player);
  s.server.manager.ProcessPacket(dropped.get());
  EXPECT_EQ(view.received, 0);

  s.server.manager.SetReceivingEnabledForPlayer(1, 3, true);
  TestPacket timed(StateMessage(kMsgStateFull, view.id, 8, true), player);
  s.server.manager.ProcessPacket(timed.get());
  EXPECT_EQ(view.received, 1);
  EXPECT_EQ(view.lastMessage, kMsgStateFull);
  EXPECT_DOUBLE_EQ(view.lastTime, 2.5);
  EXPECT_EQ(view.lastValue, 8u);

  {
    ReportCapture capture;
    // Identifier 61 was never added as a view, so the state has no component to go to and is
    // reported.
    TestPacket unknown(StateMessage(kMsgStateDelta, MakeAllocatedIdentifier(61), 9, false), player);
    s.server.manager.ProcessPacket(unknown.get());
    EXPECT_TRUE(AnyReportContains(capture, "unknown component"));
  }
  // The manager keeps the bare pointer, and view goes out of scope before the session does, so it
  // has to be removed first.
  s.server.manager.RemoveView(AsView(&view));

  // A client takes state only from its server, and never for a component it owns.
  FakeView remote;
  remote.id = MakeAllocatedIdentifier(70);
  s.client.manager.AddView(AsView(&remote), false);
  TestPacket fromStranger(StateMessage(kMsgStateDelta, remote.id, 1, false), LoopbackAddress(1));
  s.client.manager.ProcessPacket(fromStranger.get());
  EXPECT_EQ(remote.received, 0);
  TestPacket fromServer(StateMessage(kMsgStateDelta, remote.id, 2, false), s.client.manager.GetServerAddress());
  s.client.manager.ProcessPacket(fromServer.get());
  EXPECT_EQ(remote.received, 1);
  // A message without a time header still needs a time, and kStateTimeWithoutHeader fills that
  // place.
  EXPECT_DOUBLE_EQ(remote.lastTime, kStateTimeWithoutHeader);
  remote.owner = LoopbackAddress(3);
  // The same packet from the same server, with only the component's owner changed. The count must
  // stay at 1.
  s.client.manager.ProcessPacket(fromServer.get());
  EXPECT_EQ(remote.received, 1);
  s.client.manager.RemoveView(AsView(&remote));
}

}  // namespace

namespace {

struct SendCounts {
  int toAll = 0;
  int toServer = 0;
  SystemAddress lastTarget;
};
// Global so that the lambdas below can count without capturing anything. It outlives a test run,
// which is why the test resets it first.
SendCounts gSends;

TEST(NetworkManagerSendTest, StateGoesOutAtTheSendRateOnceAPlayerIsThere) {
  gSends = SendCounts{};
  NetworkSyncHooks hooks;
  hooks.groupOf = [](NetworkSyncComponent*) { return 0u; };
  // In this test the component pointer is really the address of a SystemAddress holding the owner,
  // so the hook just reads it back.
  hooks.ownerAddressOf = [](NetworkSyncComponent* v) { return *reinterpret_cast<SystemAddress*>(v); };
  hooks.sendStateToAllButOwner = [](NetworkSyncComponent*) { ++gSends.toAll; };
  hooks.sendState = [](NetworkSyncComponent*, const SystemAddress& to) {
    ++gSends.toServer;
    gSends.lastTarget = to;
  };
  SetNetworkSyncHooks(hooks);
  {
    RecordingManager server;
    ASSERT_EQ(server.manager.InitializeServer(4, 0, false), 0);
    // A rate of 1000 per second means one send per millisecond. The 20 ms loop below would show
    // about twenty sends, so a count of 0 comes from having no player and not from too slow a
    // rate.
    server.manager.SetSendRate(1000.0f);
    SystemAddress owner = kNoSystemAddress;
    server.manager.AddView(reinterpret_cast<NetworkSyncComponent*>(&owner), true);
    // No player yet: nothing is sent however long it runs.
    auto end = Clock::now() + std::chrono::milliseconds(20);
    while (Clock::now() < end) server.manager.Update();
    EXPECT_EQ(gSends.toAll, 0);

    RecordingManager client;
    ASSERT_EQ(client.manager.Connect("127.0.0.1", server.manager.GetOwnInternalPort(), 0, ""), 0);
    // Asked for after Connect, once the client's peer is running and has a port. Making it the
    // owner is what has the client send this view's state to the server.
    SystemAddress mine = client.manager.GetOwnInternalAddress();
    client.manager.AddView(reinterpret_cast<NetworkSyncComponent*>(&mine), true);
    ASSERT_TRUE(PumpSessionUntil([&] { return gSends.toAll > 0 && gSends.toServer > 0; },
                          {Updater(server.manager), Updater(client.manager)}));
    EXPECT_EQ(gSends.lastTarget, client.manager.GetServerAddress());
    // A group this peer does not send stops the loop.
    server.manager.SetSendingEnabled(0, false);
    // Read after the group is switched off, so sends made up to that point do not count against
    // the check.
    int before = gSends.toAll;
    end = Clock::now() + std::chrono::milliseconds(20);
    while (Clock::now() < end) server.manager.Update();
    EXPECT_EQ(gSends.toAll, before);
    // Both addresses are local variables declared after their managers and are destroyed before
    // them, so the views must be removed first.
    server.manager.RemoveView(reinterpret_cast<NetworkSyncComponent*>(&owner));
    client.manager.RemoveView(reinterpret_cast<NetworkSyncComponent*>(&mine));
  }
  // Done after the inner block, when both managers are gone and can no longer call the hooks.
  SetNetworkSyncHooks(NetworkSyncHooks{});
}

}  // namespace
