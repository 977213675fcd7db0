/*
 * Sends the peer's bound port to a connected probe server, and holds the server's side: parsing
 * that request and writing the two-byte answer.
 */
#include "platform/raknet/nat_type_probe_client.h"

#include "platform/raknet/session_peer.h"

bool NatTypeProbeClient::Probe(const SystemAddress& server) {
  if (peer_ == nullptr || !peer_->IsConnected(server)) return false;
  const uint16_t port = peer_->GetInternalId().port;
  // The port goes high byte first whatever the machine's byte order: 60000 (0xEA60) is sent as
  // 0xEA, 0x60, and ReadNatTypeProbeRequest joins them the same way.
  const uint8_t request[3] = {kNatTypeProbeRequest, static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port)};
  return peer_->Send(request, sizeof(request), kPriorityHigh, kReliableOrdered, 0, server, false);
}

bool ReadNatTypeProbeRequest(const uint8_t* data, size_t length, uint16_t* boundPort) {
  if (data == nullptr || length < 3 || data[0] != kNatTypeProbeRequest) return false;
  if (boundPort != nullptr) *boundPort = static_cast<uint16_t>((data[1] << 8) | data[2]);
  return true;
}

size_t WriteNatTypeProbeResult(uint8_t natClass, uint8_t* out, size_t capacity) {
  if (out == nullptr || capacity < 2) return 0;
  out[0] = kNatTypeProbeResult;
  out[1] = natClass;
  return 2;
}
