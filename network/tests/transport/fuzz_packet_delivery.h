// What the transport fuzz targets share: a packet made from the input handed to a host's endpoint as
// if its socket had just read it.
#pragma once

#include <cstdint>
#include <cstring>

#include "network/transport/transport_host.h"
#include "network/transport/transport_queues.h"
#include "network/transport/transport_timing.h"

// packet (bytes and length filled) arrives now from address at endpoint and its buffer goes back to
// pool; the time it arrived.
inline uint32_t DeliverFuzzPacket(HostEndpoint* endpoint, PacketPool* pool, PacketBuffer* packet, const void* address,
                                  uint32_t addressLength) {
  std::memcpy(packet->address, address, addressLength);
  packet->addressLength = addressLength;
  const uint32_t now = TransportTimeMs();
  packet->arrivalTime = now;
  DispatchTransportPacket(endpoint, packet, now);
  ReleaseBuffer(pool, packet);
  return now;
}
