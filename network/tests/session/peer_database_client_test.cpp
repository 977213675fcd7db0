/*
 * Checks the database and NAT type probe messages first as bytes in memory, then as packets
 * between two live peers. One sample table feeds both the serializer tests and the loopback reply.
 * Requests are written by the client class and parsed by ReadDatabaseRequest, which holds writer
 * and reader to one layout, while the fixed leading bytes catch a change made to both at once. In
 * the loopback test a client has to be attached to a connected peer before it can send.
 */
#include "platform/raknet/lightweight_database_client.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "network/tests/session/session_peer_test_support.h"
#include "platform/raknet/nat_type_probe_client.h"
#include "platform/raknet/peer_bitstream.h"
#include "platform/raknet/session_peer.h"

namespace {

// Row 7 fills one cell of each column type and row 9 leaves its three cells unset, so a round trip
// covers both values and empties. The bytes start with 0 and end with 255, which a reader treating
// them as text would lose.
DatabaseTable MakeTable() {
  DatabaseTable table;
  table.columns = {{"count", kDatabaseNumeric}, {"name", kDatabaseString}, {"blob", kDatabaseBinary}};
  DatabaseRow row;
  row.rowId = 7;
  row.cells.resize(3);
  row.cells[0].SetNumber(-3.75);
  row.cells[1].SetText("hello");
  const uint8_t bytes[] = {0, 1, 2, 255};
  row.cells[2].SetBytes(bytes, sizeof(bytes));
  table.rows.push_back(row);
  DatabaseRow empty;
  empty.rowId = 9;
  // Resized but never set: these cells keep their default state, which the round trip expects back
  // as isEmpty.
  empty.cells.resize(3);
  table.rows.push_back(empty);
  return table;
}

std::vector<uint8_t> Bytes(const BitStream& stream) {
  return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetNumberOfBytesUsed());
}

TEST(DatabaseTableTest, RoundTripKeepsEveryCellKind) {
  BitStream stream;
  SerializeDatabaseTable(MakeTable(), &stream);
  DatabaseTable read;
  ASSERT_TRUE(DeserializeDatabaseTable(&stream, &read));
  ASSERT_EQ(read.columns.size(), 3u);
  EXPECT_EQ(read.columns[1].name, "name");
  EXPECT_EQ(read.columns[2].type, kDatabaseBinary);
  ASSERT_EQ(read.rows.size(), 2u);
  EXPECT_EQ(read.rows[0].rowId, 7u);
  EXPECT_DOUBLE_EQ(read.rows[0].cells[0].number, -3.75);
  EXPECT_EQ(read.rows[0].cells[1].text, "hello");
  EXPECT_EQ(read.rows[0].cells[2].bytes, (std::vector<uint8_t>{0, 1, 2, 255}));
  for (const DatabaseCell& cell : read.rows[1].cells) EXPECT_TRUE(cell.isEmpty);
}

// Every truncation of a good table, and counts larger than the stream, fail and leave it empty.
TEST(DatabaseTableTest, ShortOrOversizedStreamsFailEmpty) {
  BitStream good;
  SerializeDatabaseTable(MakeTable(), &good);
  const std::vector<uint8_t> bytes = Bytes(good);
  // Written as n + 1 < size because size() - 1 is unsigned and would wrap to a huge bound on an
  // empty vector.
  for (size_t n = 0; n + 1 < bytes.size(); ++n) {
    DatabaseTable read;
    BitStream cut(bytes.data(), n);
    EXPECT_FALSE(DeserializeDatabaseTable(&cut, &read)) << n;
    EXPECT_TRUE(read.columns.empty() && read.rows.empty());
  }
  // One binary column, one row whose cell claims 60,000 bytes that are not there.
  BitStream huge;
  huge.WriteUInt16(1);
  huge.WriteUInt16(1);
  huge.WriteBit(true);
  // A set bit and seven bits of 'b' make one whole byte, so the column type after it starts on a
  // byte boundary.
  huge.WriteBitsFromValue('b', 7);
  huge.WriteUInt8(kDatabaseBinary);
  huge.WriteUInt32(1);
  huge.WriteUInt32(0);
  // The cell is marked as not empty, so the reader goes on to its length. The whole stream is 145
  // bits, 19 bytes, against the 60,000 claimed.
  huge.WriteBit(false);
  huge.WriteUInt32(60000);
  DatabaseTable read;
  EXPECT_FALSE(DeserializeDatabaseTable(&huge, &read));
  // A row count of four thousand million in a few bytes.
  BitStream rows;
  // With no columns a row has no cells, so a limit worked out from cell sizes alone would not stop
  // this count. It has to be held against what the six-byte stream can contain.
  rows.WriteUInt16(0);
  rows.WriteUInt32(0xFFFFFFFFu);
  EXPECT_FALSE(DeserializeDatabaseTable(&rows, &read));
}

TEST(DatabaseRequestTest, LayoutsAndVersionBytes) {
  LightweightDatabaseClient client;
  BitStream query;
  client.WriteQueryTable("racing", nullptr, {}, {}, {}, &query);
  std::vector<uint8_t> q = Bytes(query);
  ASSERT_GE(q.size(), 4u);
  EXPECT_EQ(std::vector<uint8_t>(q.begin(), q.begin() + 4), (std::vector<uint8_t>{75, 2, 0, 0}));

  DatabaseCellUpdate cells[2];
  cells[0].columnType = kDatabaseNumeric;
  cells[0].columnName = "players";
  cells[0].cell.SetNumber(3);
  cells[1].columnType = kDatabaseBinary;
  cells[1].columnName = "addresses";
  // The literal spells out eight characters and eight zeros, so 16 bytes lie inside it without its
  // terminator. The length is passed because the zeros belong to the value.
  cells[1].cell.SetBytes(reinterpret_cast<const uint8_t*>("10.0.0.1\0\0\0\0\0\0\0\0"), 16);
  BitStream update;
  // The mode 1, the row id flag and id 42 are read back below; the null password must come back as
  // hasPassword false.
  client.WriteUpdateRow("racing", nullptr, 1, true, 42, cells, 2, &update);
  std::vector<uint8_t> u = Bytes(update);
  EXPECT_EQ(std::vector<uint8_t>(u.begin(), u.begin() + 4), (std::vector<uint8_t>{76, 2, 0, 0}));
  DatabaseRequest request;
  ASSERT_TRUE(ReadDatabaseRequest(u.data(), u.size(), &request));
  EXPECT_EQ(request.tableName, "racing");
  EXPECT_FALSE(request.hasPassword);
  EXPECT_EQ(request.updateMode, 1);
  EXPECT_TRUE(request.hasRowId);
  EXPECT_EQ(request.rowId, 42u);
  ASSERT_EQ(request.cells.size(), 2u);
  EXPECT_EQ(request.cells[0].columnName, "players");
  EXPECT_DOUBLE_EQ(request.cells[0].cell.number, 3.0);
  EXPECT_EQ(request.cells[1].cell.bytes.size(), 16u);

  // The removal carries no version: the table name's 16-bit length follows the identifier.
  BitStream remove;
  LightweightDatabaseClient::WriteRemoveRow("racing", nullptr, 42, &remove);
  std::vector<uint8_t> r = Bytes(remove);
  // The length is sent high byte first: 0, 6 for the six letters of "racing".
  EXPECT_EQ(std::vector<uint8_t>(r.begin(), r.begin() + 3), (std::vector<uint8_t>{77, 0, 6}));
  ASSERT_TRUE(ReadDatabaseRequest(r.data(), r.size(), &request));
  EXPECT_EQ(request.rowId, 42u);
  EXPECT_EQ(request.tableName, "racing");
  for (size_t n = 0; n + 1 < r.size(); ++n) EXPECT_FALSE(ReadDatabaseRequest(r.data(), n, &request)) << n;
}

// A query over loopback to a server peer, its reply read back; a probe answered with a class.
TEST(DatabaseClientTest, QueryAndProbeOverLoopback) {
  SessionPeer server;
  ASSERT_TRUE(server.Startup(4, 1, 0, "127.0.0.1"));
  server.SetMaximumIncomingConnections(4);
  SessionPeer peer;
  ASSERT_TRUE(peer.Startup(1, 1, 0, "127.0.0.1"));
  // Startup was given no fixed port, so the port to connect to is asked of the running server.
  ASSERT_TRUE(peer.Connect("127.0.0.1", server.GetInternalId().port, nullptr, 0));
  SessionPacket* accepted = WaitForPacket(peer, kPeerMsgConnectionAccepted, false);
  ASSERT_NE(accepted, nullptr);
  // Copied out because the packet is given back on the next line, and both the queries and the
  // probe still need the address.
  const SystemAddress to = accepted->systemAddress;
  peer.DeallocatePacket(accepted);

  LightweightDatabaseClient client;
  // Without an attached peer the call returns false; the same call succeeds once Attach has run.
  EXPECT_FALSE(client.QueryTable("racing", nullptr, {}, {}, {}, to, false));
  client.Attach(&peer);
  ASSERT_TRUE(client.QueryTable("racing", nullptr, {}, {}, {}, to, false));
  SessionPacket* query = WaitForPacket(server, kDatabaseQueryTable, false);
  ASSERT_NE(query, nullptr);
  DatabaseRequest request;
  ASSERT_TRUE(ReadDatabaseRequest(query->data, query->length, &request));
  EXPECT_EQ(request.tableName, "racing");
  BitStream reply;
  WriteDatabaseQueryReply(MakeTable(), &reply);
  // The reply goes to the address held in the query packet, so that packet may be given back only
  // after the send.
  ASSERT_TRUE(server.Send(reply.GetData(), reply.GetNumberOfBytesUsed(), kPriorityHigh, kReliableOrdered, 0,
                          query->systemAddress, false));
  server.DeallocatePacket(query);
  SessionPacket* answer = WaitForPacket(peer, kDatabaseQueryReply, false);
  ASSERT_NE(answer, nullptr);
  DatabaseTable table;
  // The reply reader starts after the one-byte identifier, unlike ReadDatabaseRequest, which is
  // handed the whole packet.
  EXPECT_TRUE(ReadDatabaseQueryReply(answer->data + 1, answer->length - 1, &table));
  EXPECT_EQ(table.rows.size(), 2u);
  peer.DeallocatePacket(answer);

  NatTypeProbeClient probe;
  EXPECT_FALSE(probe.Probe(to));
  probe.Attach(&peer);
  ASSERT_TRUE(probe.Probe(to));
  SessionPacket* ask = WaitForPacket(server, kNatTypeProbeRequest, false);
  ASSERT_NE(ask, nullptr);
  uint16_t port = 0;
  EXPECT_TRUE(ReadNatTypeProbeRequest(ask->data, ask->length, &port));
  // The request carries the port the asking peer is bound to on its own side, which the server
  // compares here with the peer itself.
  EXPECT_EQ(port, peer.GetInternalId().port);
  uint8_t out[2];
  // Two bytes fill the buffer exactly: the identifier, then the class that data[1] is compared
  // with below.
  ASSERT_EQ(WriteNatTypeProbeResult(kNatTypePortRestricted, out, sizeof(out)), 2u);
  ASSERT_TRUE(server.Send(out, 2, kPriorityHigh, kReliableOrdered, 0, ask->systemAddress, false));
  server.DeallocatePacket(ask);
  SessionPacket* result = WaitForPacket(peer, kNatTypeProbeResult, false);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->data[1], kNatTypePortRestricted);
  peer.DeallocatePacket(result);
  peer.Shutdown(0);
  server.Shutdown(0);
}

}  // namespace
