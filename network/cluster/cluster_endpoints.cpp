/*
 * Runs both sides of the cluster's frame exchange, one blocking Step at a time. The master's first
 * Step gathers connections and sends the start; that Step and later ones write a snapshot, send it
 * to the connections in the host's list and poll for the answers. The slave's Step mirrors this:
 * connect and wait once, then receive, acknowledge and apply. Both sides read the transport
 * through PollHost, and one-byte messages land in the scratch byte. The endpoint owns its host and
 * the host owns the transport service, so work that needs the service must come before the host is
 * deleted.
 */
#include "network/cluster/cluster_endpoints.h"

#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/threads/thread.h"
#include "network/cluster/cluster_snapshot.h"
#include "network/transport/transport_service.h"
#include "network/transport/transport_timing.h"

namespace {

// What one poll gave back; the defaults describe a poll that found nothing.
struct PolledEvent {
  TransportEvent event = kTransportEventNothing;
  uint16_t connection = 0;
  uint8_t channel = 0;
  uint32_t received = 0;
  TransportError error = kTransportOk;

  // Event, error and length are tested before the byte, because the buffer still holds what an
  // earlier poll left there when this one delivered nothing.
  bool IsByte(uint8_t onChannel, const uint8_t* buffer, uint8_t value) const {
    return event == kTransportEventDataReceived && error == kTransportOk && channel == onChannel && received == 1 &&
           buffer[0] == value;
  }
};

// One poll of the host; errors are reported naming the operation, but a buffer too small is left to
// the caller (the message then waits for a larger one).
PolledEvent PollHost(ClusterHost& host, void* buffer, uint32_t size, const char* operation) {
  PolledEvent polled;
  polled.event = host.Service()->ReceiveFromHost(host.HostId(), &polled.connection, &polled.channel, buffer, size,
                                                 &polled.received, &polled.error);
  if (polled.error != kTransportMessageTooLarge) ReportClusterTransportError(operation, polled.error);
  return polled;
}

bool Contains(const DynamicArray<uint16_t>& list, uint16_t connection) {
  for (uint16_t id : list) {
    if (id == connection) return true;
  }
  return false;
}

}  // namespace

// Runs after the derived destructor, so the host is already gone when the scratch byte is freed.
ClusterEndpoint::~ClusterEndpoint() {
  if (scratch_ != nullptr) ENGINE_FREE(scratch_, kMemoryTagMessageServiceInterface);
}

ClusterMaster::ClusterMaster(ClusterMasterHost* host, uint8_t* scratch, int32_t slaves, int32_t timeoutMs)
    : ClusterEndpoint(true, -1, scratch),
      expectedSlaves(slaves),
      expectedSlavesCopy(slaves),
      acknowledgeTimeoutMs(timeoutMs),
      host_(host) {}

ClusterMaster::~ClusterMaster() {
  if (host_ != nullptr) DeleteTagged(host_, kMemoryTagMessageServiceInterface);
}

void ClusterMaster::Step() {
  // A host that could not be opened was reported when it was made: waiting on it would block for ever.
  if (host_ == nullptr || host_->Service() == nullptr || host_->HostId() < 0) return;
  // The flag is set once the start byte has been sent, so later steps go straight to the snapshot.
  // The first step does both: it sends the start and then its first snapshot.
  if (started == 0) {
    WaitForSlaves(expectedSlaves);
    SendStart();
    started = 1;
  }
  DynamicArray<uint8_t> snapshot;
  snapshot.tag = kMemoryTagDefault;
  WriteSettingsSnapshot(snapshot);
  Broadcast(snapshot.data, static_cast<uint32_t>(snapshot.size));
  CollectAcknowledgements(acknowledgeTimeoutMs);
  snapshot.FreeStorage();
}

// The host's list grows by one id per connect event, and the loop polls again at once after it; it
// sleeps only when the poll brought neither a connect nor a disconnect. With a count of 2, the
// first connect makes the size 1 and the loop goes on, the second makes it 2 and the wait ends.
void ClusterMaster::WaitForSlaves(int32_t count) {
  uint8_t buffer[3];
  for (;;) {
    const PolledEvent polled = PollHost(*host_, buffer, sizeof buffer, "waiting for the slaves");
    const uint16_t connection = polled.connection;
    if (polled.event == kTransportEventConnected) {
      host_->connections.PushBack(connection);
      LogFormatted("cluster: slave %u of %d connected\n", static_cast<unsigned>(host_->connections.size), count);
      // Compared as signed 64-bit values, so that a negative count is not converted to a huge
      // unsigned one.
      if (static_cast<int64_t>(host_->connections.size) >= count) return;
    } else if (polled.event == kTransportEventDisconnected) {
      ENGINE_ERROR("Cluster: connection %u went while the master waited for its slaves; it starts with %u",
                   static_cast<unsigned>(connection), static_cast<unsigned>(host_->connections.size));
      return;
    } else {
      SleepSeconds(kClusterPollIntervalSeconds);
    }
  }
}

void ClusterMaster::SendStart() {
  TransportService& service = *host_->Service();
  for (uint16_t connection : host_->connections) {
    TransportError error = kTransportOk;
    service.Send(host_->HostId(), connection, kClusterStartChannel, &kClusterStartByte, 1, &error);
    ReportClusterTransportError("sending the start", error);
  }
}

// A failed send is reported and the loop goes on with the next slave. The failing connection stays
// in the list here; CollectAcknowledgements is what takes connections out.
void ClusterMaster::Broadcast(const uint8_t* bytes, uint32_t size) {
  TransportService& service = *host_->Service();
  for (uint16_t connection : host_->connections) {
    TransportError error = kTransportOk;
    service.Send(host_->HostId(), connection, kClusterSnapshotChannel, bytes, size, &error);
    ReportClusterTransportError("sending a snapshot", error);
  }
}

// Works in rounds: a burst of polls without a pause, then a short sleep if answers are still
// missing. It edits the host's connection list in place, so a slave removed here gets no further
// snapshot. With an empty list it returns without polling.
void ClusterMaster::CollectAcknowledgements(int32_t timeoutMs) {
  DynamicArray<uint16_t>& connections = host_->connections;
  const uint32_t start = TransportTimeMs();
  DynamicArray<uint16_t> acknowledged;
  acknowledged.tag = kMemoryTagDefault;
  bool done = connections.size == 0;
  while (!done) {
    // Room for two events per slave in one round, fixed before the list can shrink. With 3 slaves
    // up to 6 polls run back to back before the thread sleeps.
    const size_t polls = 2 * connections.size;
    for (size_t i = 0; i < polls && !done; ++i) {
      const PolledEvent polled = PollHost(*host_, scratch_, 1, "collecting the acknowledgements");
      if (polled.event == kTransportEventDisconnected) {
        const uint16_t connection = polled.connection;
        for (size_t at = 0; at < connections.size; ++at) {
          if (connections[at] != connection) continue;
          // Closes the gap and keeps the connection order; the ranges overlap, hence memmove.
          // Removing 7 from 4, 7, 9 moves 3 - 1 - 1 = 1 id down and leaves 4, 9.
          std::memmove(connections.data + at, connections.data + at + 1, (connections.size - at - 1) * sizeof(uint16_t));
          --connections.size;
          ENGINE_ERROR("Cluster: slave connection %u went; it is no longer sent to", static_cast<unsigned>(connection));
          break;
        }
      } else if (polled.IsByte(kClusterAcknowledgeChannel, scratch_, kClusterAcknowledgeByte) &&
                 Contains(connections, polled.connection) && !Contains(acknowledged, polled.connection)) {
        // Only one per slave still sent to: a late answer of a dropped slave counts for nobody.
        acknowledged.PushBack(polled.connection);
      }
      // The unsigned difference stays right when the millisecond counter wraps: a start of
      // 4294967290 and a present time of 10 give 16.
      const uint32_t elapsed = TransportTimeMs() - start;
      // The cast makes a negative time-out a very large bound: -1 becomes 4294967295, which no
      // elapsed value exceeds, so the wait then has no limit.
      if (elapsed > static_cast<uint32_t>(timeoutMs)) {
        ENGINE_ERROR("Cluster: %u of %u slaves acknowledged the frame within %u ms; the others are dropped",
                     static_cast<unsigned>(acknowledged.size), static_cast<unsigned>(connections.size), elapsed);
        // The list is rebuilt from the ids that answered, in the order of their answers, so the
        // size test below ends the wait in this same pass. If nobody answered, the list is empty
        // and later steps neither send nor wait.
        connections.size = 0;
        for (uint16_t id : acknowledged) connections.PushBack(id);
      }
      if (acknowledged.size >= connections.size) done = true;
    }
    if (!done) SleepSeconds(kClusterPollIntervalSeconds);
  }
  acknowledged.FreeStorage();
}

ClusterSlave::ClusterSlave(ClusterSlaveHost* host, uint8_t* scratch, int32_t node, int32_t timeoutMs)
    : ClusterEndpoint(false, node, scratch), nodeIdCopy(node), frameTimeoutMs(timeoutMs), host_(host) {}

ClusterSlave::~ClusterSlave() {
  if (host_ == nullptr) return;
  // A connection id of 0 means Connect never got one, so there is nothing to close. The disconnect
  // has to come before the host is deleted, because the host takes the transport service with it.
  if (host_->Service() != nullptr && host_->connectionId != 0) {
    TransportError error = kTransportOk;
    host_->Service()->Disconnect(host_->HostId(), host_->connectionId, &error);
    ReportClusterTransportError("disconnecting from the master", error);
  }
  DeleteTagged(host_, kMemoryTagMessageServiceInterface);
}

// The first call connects, waits for the start and takes the first snapshot, all in one step.
// Nothing in this class clears stopped again: after a failed connect or a missed snapshot, further
// steps return at once and IsIdle reports true.
void ClusterSlave::Step() {
  if (stopped != 0 || host_ == nullptr || host_->Service() == nullptr) return;
  if (connected == 0) {
    if (!Connect()) {
      stopped = 1;
      return;
    }
    WaitForStart();
    connected = 1;
  }
  DynamicArray<uint8_t> snapshot;
  snapshot.tag = kMemoryTagDefault;
  if (ReceiveFrame(snapshot, frameTimeoutMs)) {
    // Acknowledged on arrival and before it is applied, so the master is not held up while this
    // node applies the state.
    SendAcknowledgement();
    ReadSettingsSnapshot(snapshot);
  } else {
    stopped = 1;
    LogFormatted("cluster: node %d runs on its own from now on\n", nodeId);
  }
  snapshot.FreeStorage();
}

// The address is parsed first, so a bad one fails without waiting for the host. True means that
// the service gave a connection id other than 0; the connect event itself is not awaited here but
// passes by in WaitForStart.
bool ClusterSlave::Connect() {
  char host[kClusterHostTextMax + 1];
  uint16_t port = 0;
  if (!ParseHostPort(host_->masterAddress, host, &port)) return false;
  if (!host_->WaitUntilLive()) return false;
  TransportError error = kTransportOk;
  host_->connectionId = host_->Service()->Connect(host_->HostId(), host, port, 0, &error);
  ReportClusterTransportError("connecting to the master", error);
  return host_->connectionId != 0;
}

void ClusterSlave::WaitForStart() {
  for (;;) {
    const PolledEvent polled = PollHost(*host_, scratch_, 1, "waiting for the start");
    if (polled.IsByte(kClusterStartChannel, scratch_, kClusterStartByte)) return;
    // Sleeps only when the queue was empty, so that events ahead of the start byte, such as the
    // connect, are drained without delay.
    if (polled.event == kTransportEventNothing) SleepSeconds(kClusterPollIntervalSeconds);
  }
}

// The buffer starts at the capacity kept in the host, which outlives the frame, so a size once
// grown is not learned again for the next snapshot. The clock starts once, and events that are not
// a snapshot do not restart it.
bool ClusterSlave::ReceiveFrame(DynamicArray<uint8_t>& buffer, int32_t timeoutMs) {
  if (!ResizeArrayElements(buffer, host_->receiveCapacity, buffer.tag)) {
    ENGINE_REPORT(kReportMemoryError, "Cluster: no room for a snapshot of %u bytes", host_->receiveCapacity);
    return false;
  }
  const uint32_t start = TransportTimeMs();
  for (;;) {
    const PolledEvent polled =
        PollHost(*host_, buffer.data, static_cast<uint32_t>(buffer.size), "receiving a snapshot");
    const uint32_t received = polled.received;
    if (polled.error == kTransportMessageTooLarge) {
      // The message waits for a larger buffer: poll again at once.
      const uint64_t grown = uint64_t{received} * kClusterReceiveGrowthFactor;
      if (grown > UINT32_MAX || !ResizeArrayElements(buffer, static_cast<size_t>(grown), buffer.tag)) {
        ENGINE_REPORT(kReportMemoryError, "Cluster: no room for a snapshot of %u bytes", received);
        return false;
      }
      host_->receiveCapacity = static_cast<uint32_t>(grown);
      continue;
    }
    if (polled.event == kTransportEventDataReceived && polled.error == kTransportOk &&
        polled.channel == kClusterSnapshotChannel) {
      // Cut from the capacity to the message length, because ReadSettingsSnapshot takes the
      // array's size as the end of the data.
      buffer.size = received;
      return true;
    }
    const uint32_t elapsed = TransportTimeMs() - start;
    if (elapsed > static_cast<uint32_t>(timeoutMs)) {
      ENGINE_ERROR("Cluster: no snapshot from the master for %u ms; node %d stops following it", elapsed, nodeId);
      return false;
    }
    if (polled.event == kTransportEventNothing) SleepSeconds(kClusterPollIntervalSeconds);
  }
}

void ClusterSlave::SendAcknowledgement() {
  TransportError error = kTransportOk;
  host_->Service()->Send(host_->HostId(), host_->connectionId, kClusterAcknowledgeChannel, &kClusterAcknowledgeByte, 1,
                         &error);
  ReportClusterTransportError("acknowledging a snapshot", error);
}
