/*
 * Turns the cluster's address texts into open transport hosts, each on a private service. The base
 * constructor makes the service, then the derived one passes its address through
 * AddHostFromAddress, which both sides share so that their channels agree. If either step fails,
 * the host id stays -1; the object still exists, and the endpoints find out through that id or
 * WaitUntilLive.
 */
#include "network/cluster/cluster_hosts.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/threads/thread.h"
#include "network/transport/transport_service.h"
#include "network/transport/transport_settings.h"
#include "network/transport/transport_timing.h"

namespace {

// Checks characters, not the form of an address: a text like "1..2" passes. An empty range passes
// too, so the caller tests for that itself.
bool IsAddressText(const char* begin, const char* end) {
  for (const char* at = begin; at < end; ++at) {
    if ((*at < '0' || *at > '9') && *at != '.' && *at != '*') return false;
  }
  return true;
}

// A worker that has not taken the host after this long is not going to.
constexpr uint32_t kHostStartBoundMs = 30000;

}  // namespace

bool ParseHostPort(const char* address, char* host, uint16_t* port) {
  host[0] = 0;
  *port = 0;
  if (address == nullptr) {
    ENGINE_ERROR("Cluster: no address given");
    return false;
  }
  const char* slash = std::strrchr(address, '/');
  const char* text = slash != nullptr ? slash + 1 : address;
  const char* colon = std::strrchr(text, ':');
  if (colon == nullptr) {
    ENGINE_ERROR("Cluster: the address '%s' has no ':' between host and port", address);
    return false;
  }
  const size_t hostLength = static_cast<size_t>(colon - text);
  const char* portText = colon + 1;
  const char* portEnd = portText + std::strlen(portText);
  // The upper bound keeps the copy below and its terminator within the 16 bytes of host.
  if (hostLength == 0 || hostLength > kClusterHostTextMax) {
    ENGINE_ERROR("Cluster: the host of '%s' must have 1 to %u characters", address, kClusterHostTextMax);
    return false;
  }
  if (!IsAddressText(text, colon) || portText == portEnd || !IsAddressText(portText, portEnd)) {
    ENGINE_ERROR("Cluster: the address '%s' may hold only digits, '.' and '*' in its host and port", address);
    return false;
  }
  long value = 0;
  if (std::strcmp(portText, "*") != 0) {
    value = std::strtol(portText, nullptr, 10);
    // The length test also turns away zero-padded ports: "007000" has a value in range but 6
    // characters.
    if (value < 0 || value > 65535 || portEnd - portText > 5) {
      ENGINE_ERROR("Cluster: the port of '%s' is not a port number", address);
      return false;
    }
  }
  std::memcpy(host, text, hostLength);
  host[hostLength] = 0;
  *port = static_cast<uint16_t>(value);
  return true;
}

int32_t AddHostFromAddress(TransportService& service, const char* address, uint16_t maxConnections,
                           uint16_t packetSize, uint16_t fragmentSize) {
  char host[kClusterHostTextMax + 1];
  uint16_t port = 0;
  if (!ParseHostPort(address, host, &port)) return -1;
  ConnectionSettings settings;
  settings.SetPacketSize(packetSize);
  settings.SetFragmentSize(fragmentSize);
  settings.SetDisconnectTimeout(kClusterDisconnectTimeoutMs);
  settings.SetMinSendInterval(1);
  // The mask width is part of how the reliable channels are set up: it goes before them.
  settings.SetLongAcks(true);
  // The order of these calls gives the channel ids 0, 1 and 2 that the start, acknowledge and
  // snapshot constants name. Snapshots get the fragmented channel because they may outgrow one
  // packet.
  settings.AddChannel(kChannelReliable);
  settings.AddChannel(kChannelReliable);
  settings.AddChannel(kChannelReliableFragmented);
  HostLayout layout(settings, maxConnections);
  return service.AddHost(layout, std::strcmp(host, "*") == 0 ? nullptr : host, port, 0, 0);
}

void ReportClusterTransportError(const char* operation, uint8_t error) {
  if (error != 0) ENGINE_ERROR("Cluster: %s failed with transport error %u", operation, static_cast<unsigned>(error));
}

// If the service cannot be made, service_ stays null; the derived constructors test it before they
// add a host.
ClusterHost::ClusterHost(uint16_t packetSize) {
  TransportSettings settings;
  settings.wakeIntervalMs = 1;
  settings.maxPacketSize = packetSize;
  service_ = NewTagged<TransportService>(kMemoryTagMessageServiceInterface, settings);
  if (service_ == nullptr) ENGINE_REPORT(kReportMemoryError, "Cluster: no room for the transport service");
}

ClusterHost::~ClusterHost() {
  if (service_ != nullptr) DeleteTagged(service_, kMemoryTagMessageServiceInterface);
}

// Drives the service's host commands itself between the checks. HostOf is asked anew each round,
// and a host that has vanished ends the loop and makes the result false.
bool ClusterHost::WaitUntilLive() {
  if (service_ == nullptr || hostId_ < 0) return false;
  const uint32_t start = TransportTimeMs();
  while (service_->HostOf(hostId_) != nullptr &&
         service_->HostOf(hostId_)->hostState.load(std::memory_order_seq_cst) != kHostLive) {
    if (TransportTimeMs() - start > kHostStartBoundMs) {
      ENGINE_ERROR("Cluster: the transport did not start host %d", hostId_);
      return false;
    }
    service_->ProcessHostCommands();
    SleepSeconds(0.001);
  }
  return service_->HostOf(hostId_) != nullptr;
}

ClusterMasterHost::ClusterMasterHost(const char* listenAddress, uint16_t slaves, uint16_t packetSize,
                                     uint16_t fragmentSize)
    : ClusterHost(packetSize) {
  connections.tag = kMemoryTagClusterConnections;
  // Without a service the id keeps its -1, so the report below covers that case as well as a
  // refused address.
  if (service_ != nullptr) hostId_ = AddHostFromAddress(*service_, listenAddress, slaves, packetSize, fragmentSize);
  if (hostId_ < 0) ENGINE_ERROR("Cluster: the master cannot listen on '%s'", listenAddress != nullptr ? listenAddress : "");
}

ClusterMasterHost::~ClusterMasterHost() { connections.FreeStorage(); }

ClusterSlaveHost::ClusterSlaveHost(const char* master, const char* localAddress, uint16_t packetSize,
                                   uint16_t fragmentSize)
    : ClusterHost(packetSize) {
  // Room for one connection, the one to the master.
  if (service_ != nullptr) hostId_ = AddHostFromAddress(*service_, localAddress, 1, packetSize, fragmentSize);
  if (hostId_ < 0) ENGINE_ERROR("Cluster: the slave cannot open '%s'", localAddress != nullptr ? localAddress : "");
  // At most 127 characters go into the zero-filled 128, so the terminator remains and a longer
  // text is cut. A null master leaves the address empty, which Connect then refuses for its
  // missing colon.
  if (master != nullptr) std::strncpy(masterAddress, master, kClusterMasterAddressMax);
}
