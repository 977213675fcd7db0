/*
 * Checks how connections are set up, refused and closed over loopback sockets, down to single
 * packet bytes. Some tests join two real hosts and follow connection states and events. Others put
 * a raw socket in place of one side, so that hand-written requests, pings, notices and data
 * packets can probe one rule at a time. The last ones create a host without a worker and call its
 * connect, dispatch and receive steps directly, which makes their results independent of timing.
 * Where a host is linked to its endpoint by hand, it is unlinked before it is destroyed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "network/tests/transport/transport_test_support.h"
#include "network/transport/transport_bytes.h"

namespace {

// Long enough that a loaded machine never times a test connection out by accident.
ConnectionSettings TestSettings() {
  ConnectionSettings settings;
  settings.AddChannel(kChannelReliable);
  settings.AddChannel(kChannelUnreliable);
  settings.SetDisconnectTimeout(15000);
  return settings;
}

// Both ends must arrive at the same checksum for a request to be accepted, so the raw-socket tests
// take it from the settings instead of fixing a number.
uint32_t ChecksumOf(const ConnectionSettings& settings) { return ComputeSettingsChecksum(settings); }

// Builds a request as a remote host would send it. The header holds packet id 1, the sender's
// incarnation, its connection id and a destination id of 0, because a requester does not yet know
// the id the other side will assign.
std::vector<uint8_t> Request(uint16_t sender, uint16_t incarnation, uint32_t protocol, uint32_t checksum) {
  std::vector<uint8_t> bytes(kConnectRequestLength);
  WriteConnectRequest(bytes.data(), {{1, incarnation, sender, 0}, protocol, checksum});
  return bytes;
}

TEST_F(TransportLoopbackTest, HandshakeConnectsBothSidesAndDisconnectClosesThem) {
  TransportHost* server = AddHost(TestSettings(), 4);
  TransportHost* client = AddHost(TestSettings(), 4);
  ASSERT_NE(server, nullptr);
  ASSERT_NE(client, nullptr);
  // Starts as a failure code, so the check for kTransportOk proves that Connect wrote the result.
  TransportError error = kTransportBadHost;
  const uint16_t id = Connect(client, "127.0.0.1", GetHostPort(server), 0, &error);
  ASSERT_EQ(error, kTransportOk);
  ASSERT_NE(id, 0);
  EXPECT_FALSE(Disconnect(client, id, &error));  // still connecting
  EXPECT_EQ(error, kTransportBadConnection);

  // Connected is the state before the caller has taken the event. Both sides must be observed here
  // first, because taking the Connected event below moves the connection on to Established.
  ASSERT_TRUE(WaitUntil([&] { return GetConnectionState(client, id) == kConnectionConnected; }));
  uint16_t serverId = 0;
  ASSERT_TRUE(WaitUntil([&] {
    // Ids start at 1. Zero names no connection, which is why it can also stand for "not found yet"
    // in serverId and for failure in the result of Connect.
    for (uint16_t i = 1; i < server->layout.connectionCount; ++i) {
      if (GetConnectionState(server, i) == kConnectionConnected) serverId = i;
    }
    return serverId != 0;
  }));
  for (TransportHost* host : {client, server}) {
    const HostEventRecord connected = WaitForHostEvent(host);
    EXPECT_EQ(connected.event, kTransportEventConnected);
    EXPECT_EQ(connected.channel, kTransportEventChannel);
    EXPECT_EQ(connected.connectionId, host == client ? id : serverId);
  }
  EXPECT_EQ(GetConnectionState(client, id), kConnectionEstablished);
  EXPECT_EQ(GetConnectionState(server, serverId), kConnectionEstablished);

  char address[255];
  int32_t port = 0;
  // Preset to a nonzero value, so that reading 0 afterwards shows the call filled it in for a
  // direct connection.
  uint64_t firstRelay = 1;
  uint16_t secondRelay = 1;
  ASSERT_TRUE(GetConnectionInfo(client, id, address, &port, &firstRelay, &secondRelay, &error));
  EXPECT_STREQ(address, "127.0.0.1");
  EXPECT_EQ(port, GetHostPort(server));
  EXPECT_EQ(firstRelay, 0u);

  // Only the client asks to disconnect, yet both sides get a Disconnected event with kTransportOk:
  // an orderly close is not reported as an error on either end.
  ASSERT_TRUE(Disconnect(client, id, &error));
  for (TransportHost* host : {client, server}) {
    const HostEventRecord closed = WaitForHostEvent(host);
    EXPECT_EQ(closed.event, kTransportEventDisconnected);
    EXPECT_EQ(closed.error, kTransportOk);
  }
  // Once the event has been taken the slot is free again, and the old id is refused as a bad
  // connection.
  EXPECT_EQ(GetConnectionState(client, id), kConnectionFree);
  EXPECT_EQ(GetConnectionState(server, serverId), kConnectionFree);
  EXPECT_FALSE(GetConnectionInfo(client, id, address, &port, nullptr, nullptr, &error));
  EXPECT_EQ(error, kTransportBadConnection);
}

// The fixed-rate reactor: receive and update every wake interval, sleeping between.
class TransportFixedRateTest : public TransportLoopbackTest {
 protected:
  TransportFixedRateTest() : TransportLoopbackTest(1) {}
};

TEST_F(TransportFixedRateTest, HandshakeCompletes) {
  TransportHost* server = AddHost(TestSettings(), 2);
  TransportHost* client = AddHost(TestSettings(), 2);
  TransportError error;
  const uint16_t id = Connect(client, "127.0.0.1", GetHostPort(server), 0, &error);
  EXPECT_EQ(WaitForHostEvent(client).event, kTransportEventConnected);
  EXPECT_EQ(WaitForHostEvent(server).event, kTransportEventConnected);
  ASSERT_TRUE(Disconnect(client, id, &error));
  EXPECT_EQ(WaitForHostEvent(server).event, kTransportEventDisconnected);
}

TEST_F(TransportLoopbackTest, DualStackHostAcceptsAnIpv6Peer) {
  TransportHost* server = AddHost(TestSettings(), 2, "::1");
  TransportHost* client = AddHost(TestSettings(), 2, "::1");
  ASSERT_NE(server, nullptr);
  ASSERT_NE(client, nullptr);
  TransportError error;
  const uint16_t id = Connect(client, "::1", GetHostPort(server), 0, &error);
  ASSERT_EQ(error, kTransportOk);
  EXPECT_EQ(WaitForHostEvent(client).event, kTransportEventConnected);
  EXPECT_EQ(WaitForHostEvent(server).event, kTransportEventConnected);
  EXPECT_EQ(GetConnectionState(client, id), kConnectionEstablished);
}

TEST_F(TransportLoopbackTest, DifferentSettingsCloseTheRequesterWithReason10) {
  ConnectionSettings other = TestSettings();
  // One differing value is enough to change the checksum. The connect itself starts normally, and
  // the mismatch reaches the caller later as the error of a Disconnected event.
  other.SetPingInterval(600);
  TransportHost* server = AddHost(TestSettings(), 2);
  TransportHost* client = AddHost(other, 2);
  TransportError error;
  Connect(client, "127.0.0.1", GetHostPort(server), 0, &error);
  const HostEventRecord closed = WaitForHostEvent(client);
  EXPECT_EQ(closed.event, kTransportEventDisconnected);
  EXPECT_EQ(closed.error, kTransportSettingsMismatch);
  (void)server;
}

TEST_F(TransportLoopbackTest, RefusalsAreNoticesWithTheReasonInTheirOrder) {
  const ConnectionSettings settings = TestSettings();
  TransportHost* server = AddHost(settings, 2);
  ConnectionSettings single = TestSettings();
  // With a minute between attempts, the connect to the silent peer is still pending when the raw
  // request arrives, so the only slot stays occupied.
  single.SetConnectInterval(60000);
  TransportHost* full = AddHost(single, 1);
  // The only connection of the full host is taken by a connect of its own.
  RawPeer silent;
  TransportError error;
  ASSERT_NE(Connect(full, "127.0.0.1", silent.port, 0, &error), 0);

  struct Case {
    TransportHost* host;
    uint32_t protocol;
    uint32_t checksum;
    uint8_t reason;
  };
  const uint32_t good = ChecksumOf(settings);
  // The third row has both words wrong and expects the settings reason, which fixes the order:
  // checksum before protocol. The last row carries the full host's own checksum and the right
  // protocol, so that lack of a slot is the only ground left for refusal.
  const Case cases[] = {
      {server, kTransportProtocolWord + 1, good, kTransportProtocolMismatch},
      {server, kTransportProtocolWord, good ^ 1, kTransportSettingsMismatch},
      {server, kTransportProtocolWord + 1, good ^ 1, kTransportSettingsMismatch},
      {full, kTransportProtocolWord, ChecksumOf(single), kTransportOutOfResources},
  };
  RawPeer peer;
  uint16_t sender = 40;
  for (const Case& c : cases) {
    // The sender id goes up before use, giving 41 to 44. A notice left over from an earlier case
    // would therefore fail the destination check below.
    const std::vector<uint8_t> request = Request(++sender, 0x1235, c.protocol, c.checksum);
    peer.SendTo(GetHostPort(c.host), request.data(), request.size());
    const std::vector<uint8_t> notice = peer.ReceiveType(kPacketDisconnectNotice);
    ASSERT_EQ(notice.size(), kDisconnectNoticeLength);
    EXPECT_EQ(notice[15], c.reason);
    // The notice is addressed to the id the requester gave. Its own incarnation and sender id are
    // 0, since a refused request never got a connection.
    EXPECT_EQ(LoadBigEndian16(&notice[9]), sender);
    EXPECT_EQ(LoadBigEndian16(&notice[5]), 0);
    EXPECT_EQ(LoadBigEndian16(&notice[7]), 0);
    // The protocol word is little-endian in a notice but big-endian in a connect request; both
    // tests of these packets depend on that difference.
    EXPECT_EQ(LoadLittleEndian32(&notice[11]), kTransportProtocolWord);
  }
  // The refused requests left every slot of the server free.
  for (uint16_t i = 1; i < server->layout.connectionCount; ++i) EXPECT_EQ(GetConnectionState(server, i), kConnectionFree);
}

TEST_F(TransportLoopbackTest, ReasonOfANoticeReachesTheRequester) {
  TransportHost* client = AddHost(TestSettings(), 2);
  RawPeer acceptor;
  struct Case {
    uint8_t sent;
    TransportError seen;
  };
  // The three handshake refusals reach the caller unchanged. Another code, such as message too
  // large, is reported as a malformed message, and 0 means a normal close.
  const Case cases[] = {{kTransportOutOfResources, kTransportOutOfResources},
                        {kTransportProtocolMismatch, kTransportProtocolMismatch},
                        {kTransportSettingsMismatch, kTransportSettingsMismatch},
                        {kTransportMessageTooLarge, kTransportMalformedMessage},
                        {0, kTransportOk}};
  for (const Case& c : cases) {
    TransportError error;
    // Five cases run on a host with two connections, so this also needs each closed connection to
    // give its slot back.
    const uint16_t id = Connect(client, "127.0.0.1", acceptor.port, 0, &error);
    ASSERT_NE(id, 0);
    const std::vector<uint8_t> request = acceptor.ReceiveType(kPacketConnectRequest);
    ASSERT_EQ(request.size(), kConnectRequestLength);
    EXPECT_EQ(LoadBigEndian32(&request[11]), kTransportProtocolWord);
    EXPECT_EQ(LoadBigEndian32(&request[15]), ChecksumOf(TestSettings()));
    EXPECT_EQ(LoadBigEndian16(&request[7]), id);
    uint8_t notice[kDisconnectNoticeLength];
    // The notice has zeros for packet id, incarnation and sender. The destination id is enough to
    // find a connection that is still connecting.
    WriteDisconnectNotice(notice, {{0, 0, 0, id}, kTransportProtocolWord, c.sent});
    acceptor.Reply(notice, sizeof(notice));
    const HostEventRecord closed = WaitForHostEvent(client);
    EXPECT_EQ(closed.event, kTransportEventDisconnected);
    EXPECT_EQ(closed.connectionId, id);
    EXPECT_EQ(closed.error, c.seen) << int{c.sent};
  }
}

// The last attempt only finds that time has run out: 10 attempts at 60 ms give 9 requests and then
// a Disconnected event with the time-out error.
TEST_F(TransportLoopbackTest, UnansweredConnectSendsOneRequestFewerThanItsAttempts) {
  ConnectionSettings settings = TestSettings();
  settings.SetMaxConnectAttempts(10);
  settings.SetConnectInterval(60);
  TransportHost* client = AddHost(settings, 2);
  RawPeer nobody;
  TransportError error;
  const uint16_t id = Connect(client, "127.0.0.1", nobody.port, 0, &error);
  ASSERT_NE(id, 0);
  std::vector<int64_t> arrivals;
  // The requests are left waiting in the raw socket until the close is reported. The gaps checked
  // below therefore rely on arrivalUs being the time of arrival and not the time of reading.
  const HostEventRecord closed = WaitForHostEvent(client);
  EXPECT_EQ(closed.event, kTransportEventDisconnected);
  EXPECT_EQ(closed.error, kTransportTimedOut);
  // Every request was sent before the close was queued.
  for (;;) {
    const std::vector<uint8_t> request = nobody.Receive(0);
    if (request.empty()) break;
    ASSERT_EQ(request.size(), kConnectRequestLength);
    EXPECT_EQ(request[2], kPacketConnectRequest);
    arrivals.push_back(nobody.arrivalUs);
  }
  ASSERT_EQ(arrivals.size(), 9u);
  // Each request is timed from the worker step that sent the one before, so a slow step can shorten
  // one gap by its own length; the spacing still holds over the whole run.
  for (size_t i = 1; i < arrivals.size(); ++i) EXPECT_GE(arrivals[i] - arrivals[i - 1], 30000) << i;
  // Nine requests have eight gaps, so the run should last 8 * 60000 = 480000 microseconds; half an
  // interval of slack lowers the bound to 450000.
  EXPECT_GE(arrivals.back() - arrivals.front(), 8 * 60000 - 30000);
}

TEST_F(TransportLoopbackTest, PingWithAnotherEchoDoesNotCompleteTheHandshake) {
  TransportHost* client = AddHost(TestSettings(), 2);
  RawPeer acceptor;
  TransportError error;
  const uint16_t id = Connect(client, "127.0.0.1", acceptor.port, 0, &error);
  const std::vector<uint8_t> request = acceptor.ReceiveType(kPacketConnectRequest);
  ASSERT_EQ(request.size(), kConnectRequestLength);
  const uint16_t incarnation = LoadBigEndian16(&request[5]);
  // The lowest bit of an incarnation is set, so the wrong echo below flips bit 1 instead and stays
  // odd. Only its value differs from the right one.
  EXPECT_EQ(incarnation & 1, 1);
  auto ping = [&](uint16_t packetId, uint16_t sender, uint16_t echo) {
    uint8_t bytes[kPingLength];
    WritePing(bytes, {{packetId, 0x4321, sender, id}, 1000, 0, 0, 0, 0, echo});
    acceptor.Reply(bytes, sizeof(bytes));
  };
  // The two pings name different senders, 5 and 7, so the answer shows which of them completed the
  // handshake. Had the wrong echo counted, the answer would go to 5.
  ping(100, 5, static_cast<uint16_t>(incarnation ^ 2));
  ping(101, 7, incarnation);
  const HostEventRecord connected = WaitForHostEvent(client);
  EXPECT_EQ(connected.event, kTransportEventConnected);
  // The client answers the ping that counted, addressed to the sender it named.
  const std::vector<uint8_t> answer = acceptor.ReceiveType(kPacketPing);
  ASSERT_EQ(answer.size(), kPingLength);
  EXPECT_EQ(LoadBigEndian16(&answer[9]), 7);
  // The answer echoes the incarnation of the peer, as the peer's ping did for the client. The 1000
  // sent as the first field after the ping header comes back at offset 15.
  EXPECT_EQ(LoadBigEndian16(&answer[25]), 0x4321);
  EXPECT_EQ(LoadBigEndian32(&answer[15]), 1000u);
}

TEST_F(TransportLoopbackTest, FirstDataPacketConnectsAnAcceptedConnection) {
  TransportHost* server = AddHost(TestSettings(), 2);
  RawPeer requester;
  const std::vector<uint8_t> request = Request(9, 0x2223, kTransportProtocolWord, ChecksumOf(TestSettings()));
  requester.SendTo(GetHostPort(server), request.data(), request.size());
  const std::vector<uint8_t> ping = requester.ReceiveType(kPacketPing);
  ASSERT_EQ(ping.size(), kPingLength);
  EXPECT_EQ(LoadBigEndian16(&ping[9]), 9);
  EXPECT_EQ(LoadBigEndian16(&ping[25]), 0x2223);
  const uint16_t serverId = LoadBigEndian16(&ping[7]);
  // The server's ping alone does not connect its side. The connection stays Accepted until the
  // requester proves it received that ping, here with a data packet.
  EXPECT_TRUE(WaitUntil([&] { return GetConnectionState(server, serverId) == kConnectionAccepted; }));
  // A data packet for an id past the table is dropped; the one for the connection connects it.
  // The header and an empty acknowledgement block (newest id 0, every earlier id received).
  uint8_t data[12] = {};
  StoreBigEndian32(data + 8, 0xFFFFFFFFu);
  // A data packet starts with the receiver's connection id, where system packets have 0. The
  // connection count is the first id past the table, as valid ids are below it.
  StoreBigEndian16(data, server->layout.connectionCount);
  StoreBigEndian16(data + 2, 1);
  // The same incarnation as in the request, which ties the packet to this connection.
  StoreBigEndian16(data + 4, 0x2223);
  requester.SendTo(GetHostPort(server), data, sizeof(data));
  // Same bytes with only the id changed. Packet id 1 is used again, so the dropped packet must not
  // have marked it as received.
  StoreBigEndian16(data, serverId);
  requester.SendTo(GetHostPort(server), data, sizeof(data));
  const HostEventRecord connected = WaitForHostEvent(server);
  EXPECT_EQ(connected.event, kTransportEventConnected);
  EXPECT_EQ(connected.connectionId, serverId);
}

// The dispatcher alone, on a host no worker serves: which packets reach the three lists.
TEST(TransportDispatch, SystemPacketsShorterThanTheirFieldsAreDropped) {
  TransportSettings settings;
  TransportPools pools(settings);
  HostLayout layout(TestSettings(), 4);
  TransportHost* host = CreateTransportHost(layout, "127.0.0.1", 0, &pools);
  ASSERT_NE(host, nullptr);
  HostEndpoint* endpoint = &host->endpoint;
  // No worker runs here, so the test links the endpoint itself and then drives dispatch and list
  // processing by hand.
  ASSERT_TRUE(LinkHostEndpoint(endpoint));
  TransportError error;
  RawPeer nobody;
  // Gives the pings and notices below a live connection to name, so that length is what decides
  // whether they are queued.
  const uint16_t id = Connect(host, "127.0.0.1", nobody.port, 0, &error);
  ASSERT_NE(id, 0);

  struct Case {
    uint8_t type;
    uint32_t length;
    uint32_t* list;
    uint32_t queued;
  };
  // A request needs at least 19 bytes and a notice 16. A ping must have exactly 27, as both 26 and
  // 28 are dropped. Lengths 5, 9 and 10 end inside the common 11-byte header.
  const Case cases[] = {
      {kPacketConnectRequest, 9, &endpoint->connectRequestCount, 0},
      {kPacketConnectRequest, 10, &endpoint->connectRequestCount, 0},
      {kPacketConnectRequest, 18, &endpoint->connectRequestCount, 0},
      {kPacketConnectRequest, 19, &endpoint->connectRequestCount, 1},
      {kPacketPing, 26, &endpoint->pingCount, 0},
      {kPacketPing, 28, &endpoint->pingCount, 0},
      {kPacketPing, 27, &endpoint->pingCount, 1},
      {kPacketPing, 5, &endpoint->pingCount, 0},
      // Last: a notice that gets through closes the connection.
      {kPacketDisconnectNotice, 15, &endpoint->disconnectCount, 0},
      {kPacketDisconnectNotice, 16, &endpoint->disconnectCount, 1},
  };
  uint16_t packetId = 10;
  for (const Case& c : cases) {
    PacketBuffer* packet = pools.receive.TakeBuffer(64);
    ASSERT_NE(packet, nullptr);
    // Stale bytes behind the datagram that a careless reader would take for fields.
    std::memset(packet->Bytes(), 0xAB, 64);
    uint8_t* bytes = packet->Bytes();
    // Zero in the first two bytes marks a system packet; the type follows at offset 2.
    StoreBigEndian16(bytes, 0);
    bytes[2] = c.type;
    // Each packet gets a fresh id, so none can be taken for a repeat of the one before.
    StoreBigEndian16(bytes + 3, ++packetId);
    StoreBigEndian16(bytes + 5, 0x1111);
    StoreBigEndian16(bytes + 7, 3);
    StoreBigEndian16(bytes + 9, c.type == kPacketConnectRequest ? 0 : id);
    // The header is written in full and the length set afterwards, so a short case has plausible
    // fields beyond its end that the dispatcher must not rely on.
    packet->length = static_cast<uint16_t>(c.length);
    *c.list = 0;
    DispatchTransportPacket(endpoint, packet, 1);
    EXPECT_EQ(*c.list, c.queued) << int{c.type} << " " << c.length;
    ProcessHostLists(endpoint, 1);
    ReleaseBuffer(&pools.receive, packet);
  }
  UnlinkHostEndpoint(endpoint);
  DestroyTransportHost(host);
}

TEST(TransportConnect, CallerOperationsCheckTheirArguments) {
  TransportSettings settings;
  TransportPools pools(settings);
  HostLayout layout(TestSettings(), 2);
  // One special connection takes id 1 and the two default ones take 2 and 3. With the unused id 0,
  // the table has four entries.
  layout.AddSpecialSettings(TestSettings());
  TransportHost* host = CreateTransportHost(layout, "127.0.0.1", 0, &pools);
  ASSERT_NE(host, nullptr);
  ReportCapture capture;
  TransportError error;
  EXPECT_EQ(Connect(host, "", 1000, 0, &error), 0);
  EXPECT_EQ(error, kTransportInvalidOperation);
  EXPECT_EQ(Connect(host, "not an address", 1000, 0, &error), 0);
  EXPECT_EQ(error, kTransportInvalidOperation);
  for (uint16_t i = 1; i < host->layout.connectionCount; ++i) EXPECT_EQ(GetConnectionState(host, i), kConnectionFree);
  // Families 2 and 23 only: the host's own number for the second (10) is not one of them.
  for (uint8_t family : {5, 10}) {
    // The buffer has the full size of an IPv6 socket address, so the family is the only thing
    // wrong with it.
    uint8_t odd[28] = {family, 0};
    // Cleared on each pass, so that the count of 1 below means one report per refused family.
    capture.Clear();
    EXPECT_EQ(ConnectToEndPoint(host, odd, sizeof(odd), 0, &error), 0) << int{family};
    EXPECT_EQ(error, kTransportInvalidOperation);
    EXPECT_EQ(capture.Count(), 1u);
  }
  uint8_t ipv4[16] = {};
  ResolveNumericAddress("127.0.0.1", 9, ipv4, sizeof(ipv4), kTransportFamilyIpv4);
  // The address itself is valid; only the stated length of 200 is wrong, and that alone must
  // refuse it.
  EXPECT_EQ(ConnectToEndPoint(host, ipv4, 200, 0, &error), 0);
  EXPECT_EQ(error, kTransportInvalidOperation);
  // Special ids: 1 exists, 2 does not; default connections start after the special ones.
  EXPECT_EQ(Connect(host, "127.0.0.1", 9, 2, &error), 0);
  // Asking for a special id returns that same id, and asking again fails while it is in use. Id 0
  // asks for a default connection, which yields 2, then 3, then out of resources.
  EXPECT_EQ(Connect(host, "127.0.0.1", 9, 1, &error), 1);
  EXPECT_EQ(Connect(host, "127.0.0.1", 9, 1, &error), 0);
  EXPECT_EQ(ConnectToEndPoint(host, ipv4, sizeof(sockaddr_in), 0, &error), 2);
  EXPECT_EQ(Connect(host, "127.0.0.1", 9, 0, &error), 3);
  EXPECT_EQ(Connect(host, "127.0.0.1", 9, 0, &error), 0);
  EXPECT_EQ(error, kTransportOutOfResources);
  EXPECT_EQ(GetConnectionState(host, 2), kConnectionConnecting);
  EXPECT_FALSE(Disconnect(host, 0, &error));
  // The count is one past the last id, so this is the smallest id that is out of range above; 0 is
  // the one below.
  EXPECT_FALSE(Disconnect(host, host->layout.connectionCount, &error));
  EXPECT_EQ(error, kTransportBadConnection);
  DestroyTransportHost(host);
}

}  // namespace

namespace {

// The receive budget bounds the datagrams one step reads; the rest wait for the next step.
TEST(TransportReceive, BudgetBoundsTheDatagramsReadInOneStep) {
  TransportSettings settings;
  TransportPools pools(settings);
  HostLayout layout(TestSettings(), 2);
  TransportHost* host = CreateTransportHost(layout, "127.0.0.1", 0, &pools);
  ASSERT_NE(host, nullptr);
  HostEndpoint* endpoint = &host->endpoint;
  ASSERT_TRUE(LinkHostEndpoint(endpoint));
  RawPeer peer;
  // Nine bytes are too short for a system packet, so these datagrams are read and dropped. They
  // still use up the budget.
  const uint8_t junk[9] = {0, 0, 1};
  for (int i = 0; i < 5; ++i) peer.SendTo(GetHostPort(host), junk, sizeof(junk));
  pollfd entry{endpoint->socket->handle, POLLIN, 0};
  ASSERT_EQ(poll(&entry, 1, kTransportTestLimitMs), 1);
  ReportCapture capture;
  // The budget goes in as a limit and comes back as what is left: 3 is used up by three of the
  // five datagrams. The second call finds the other two, so 10 becomes 8.
  int32_t budget = 3;
  ReceiveOnHost(endpoint, &budget, TransportTimeMs());
  EXPECT_EQ(budget, 0);
  budget = 10;
  ReceiveOnHost(endpoint, &budget, TransportTimeMs());
  EXPECT_EQ(budget, 8);
  UnlinkHostEndpoint(endpoint);
  DestroyTransportHost(host);
}

}  // namespace
