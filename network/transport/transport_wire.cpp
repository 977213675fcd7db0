/*
 * Converts connect requests, disconnect notices and pings between structs and bytes at fixed
 * offsets. Each writer lays down the shared ids first and its own fields from offset 11, and the
 * matching reader mirrors those offsets, so a pair must change together. Lengths and packet types
 * are not checked here.
 */
#include "network/transport/transport_wire.h"

#include "network/transport/transport_bytes.h"

namespace {

void WriteIds(uint8_t* out, uint8_t type, const SystemPacketIds& ids) {
  // Connection id 0 marks a system packet; another value would make it data for that connection.
  StoreBigEndian16(out, 0);
  out[2] = type;
  StoreBigEndian16(out + 3, ids.packetId);
  StoreBigEndian16(out + 5, ids.incarnationId);
  StoreBigEndian16(out + 7, ids.senderConnectionId);
  StoreBigEndian16(out + 9, ids.receiverConnectionId);
}

}  // namespace

SystemPacketIds ReadSystemPacketIds(const uint8_t* in) {
  // Values fill the struct by position, so reordering its fields would silently swap ids.
  return {LoadBigEndian16(in + 3), LoadBigEndian16(in + 5), LoadBigEndian16(in + 7), LoadBigEndian16(in + 9)};
}

void WriteConnectRequest(uint8_t* out, const ConnectRequestFields& fields) {
  WriteIds(out, kPacketConnectRequest, fields.ids);
  StoreBigEndian32(out + 11, fields.protocolWord);
  StoreBigEndian32(out + 15, fields.checksum);
}

ConnectRequestFields ReadConnectRequest(const uint8_t* in) {
  return {ReadSystemPacketIds(in), LoadBigEndian32(in + 11), LoadBigEndian32(in + 15)};
}

void WriteDisconnectNotice(uint8_t* out, const DisconnectNoticeFields& fields) {
  WriteIds(out, kPacketDisconnectNotice, fields.ids);
  // Low byte first: 0x5A7E0103 leaves as 03 01 7E 5A.
  StoreLittleEndian32(out + 11, fields.protocolWord);
  out[15] = fields.reason;
}

DisconnectNoticeFields ReadDisconnectNotice(const uint8_t* in) {
  return {ReadSystemPacketIds(in), LoadLittleEndian32(in + 11), in[15]};
}

void WritePing(uint8_t* out, const PingFields& fields) {
  WriteIds(out, kPacketPing, fields.ids);
  StoreBigEndian32(out + 11, fields.sendTime);
  StoreBigEndian32(out + 15, fields.echoTime);
  StoreBigEndian32(out + 19, fields.holdTime);
  out[23] = fields.overflowPercent;
  out[24] = fields.lossPercent;
  // Fills bytes 25 and 26, which completes the 27 of kPingLength.
  StoreBigEndian16(out + 25, fields.echoIncarnationId);
}

PingFields ReadPing(const uint8_t* in) {
  return {ReadSystemPacketIds(in), LoadBigEndian32(in + 11), LoadBigEndian32(in + 15), LoadBigEndian32(in + 19),
          in[23],                  in[24],                   LoadBigEndian16(in + 25)};
}
