/*
 * Puts a host peer and several client peers under steady two-way traffic on the local machine,
 * while clients leave and rejoin in turn, and checks that what arrives keeps the delivery rules.
 * Both ends number their messages per channel and build payloads from those numbers, so the
 * receiver needs no copy of what was sent. The host runs on its own thread, the clients all on the
 * caller's. At the end each side closes its reliable channels with a marker holding the final
 * count; the clients go first, then their hooks tell the host to finish and to stop. Judging and
 * describing the run compare both sides' counts, so they belong after the host's thread has ended.
 */
#include "tools/soak/session_soak.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <thread>
#include <utility>

#include "platform/raknet/session_peer.h"

namespace {

using Clock = std::chrono::steady_clock;

// A message: user number, kind, channel, then the sequence number on its channel (or the number of
// messages an end marker closes), the payload's length and the payload, whose bytes follow from the
// sequence number so that a changed or misplaced message shows.
constexpr uint8_t kSoakMessage = 200;
// ParseMessage takes kSoakEnd as the highest valid kind, so it has to stay the last value.
enum SoakKind : uint8_t { kSoakReliable = 0, kSoakUnreliable = 1, kSoakEnd = 2 };
// Bytes 0 to 2 hold user number, kind and channel, byte 3 is zero, 4 to 7 the sequence number, 8
// and 9 the payload length.
constexpr size_t kHeaderBytes = 10;
// Unreliable messages go on the channel after the reliable ones.
constexpr int32_t kMaxChannels = kSessionPeerOrderingChannels - 1;

// The sum is cut to its low eight bits: sequence 2, channel 1, index 3 gives 26 + 7 + 93 = 126. As
// 13 is odd, sequence numbers less than 256 apart give different bytes at the same index.
uint8_t PayloadByte(uint32_t sequence, uint8_t channel, size_t i) {
  return static_cast<uint8_t>(sequence * 13u + channel * 7u + i * 31u);
}

std::vector<uint8_t> MakeMessage(SoakKind kind, uint8_t channel, uint32_t sequence) {
  // Sizes vary with the sequence number between 8 and 247 bytes: sequence 7 gives 8 + 259 % 240 =
  // 27, a message of 37 bytes. An end marker is the header alone.
  const size_t payload = kind == kSoakEnd ? 0 : 8 + (sequence * 37u) % 240u;
  std::vector<uint8_t> bytes(kHeaderBytes + payload);
  bytes[0] = kSoakMessage;
  bytes[1] = kind;
  bytes[2] = channel;
  bytes[3] = 0;
  // Numbers are copied in the machine's own byte order, which ParseMessage reads back the same
  // way; both ends run on one machine.
  std::memcpy(&bytes[4], &sequence, 4);
  const uint16_t length = static_cast<uint16_t>(payload);
  std::memcpy(&bytes[8], &length, 2);
  for (size_t i = 0; i < payload; ++i) bytes[kHeaderBytes + i] = PayloadByte(sequence, channel, i);
  return bytes;
}

struct ParsedMessage {
  SoakKind kind;
  uint8_t channel;
  uint32_t sequence;
};

// Rebuilds the expected payload from the header's own sequence and channel and compares byte by
// byte. On false, out may already be partly filled and must not be used.
bool ParseMessage(const uint8_t* data, size_t length, ParsedMessage* out) {
  if (length < kHeaderBytes || data[0] != kSoakMessage || data[1] > kSoakEnd) return false;
  out->kind = static_cast<SoakKind>(data[1]);
  out->channel = data[2];
  std::memcpy(&out->sequence, data + 4, 4);
  uint16_t payload;
  std::memcpy(&payload, data + 8, 2);
  // The length must match exactly, so a cut or padded message fails here, before the loop reads
  // the payload.
  if (length != kHeaderBytes + payload) return false;
  for (size_t i = 0; i < payload; ++i) {
    if (data[kHeaderBytes + i] != PayloadByte(out->sequence, out->channel, i)) return false;
  }
  return true;
}

// Keeps the first faults of a kind of run that goes wrong everywhere, and counts the rest.
void Note(std::vector<std::string>& errors, std::string text) {
  // After fifty texts one closing line is added, which makes the size 51; from then on neither
  // branch holds and further texts are dropped.
  constexpr size_t kKept = 50;
  if (errors.size() < kKept) {
    errors.push_back(std::move(text));
  } else if (errors.size() == kKept) {
    errors.push_back("and more faults after these");
  }
}

// The port alone tells the peers apart, since they all run on 127.0.0.1.
std::string AddressText(const SystemAddress& a) {
  char text[32];
  std::snprintf(text, sizeof(text), "port %u", static_cast<unsigned>(a.port));
  return text;
}

// One direction of one connection: what was sent, and what the other end checks on arrival.
struct Stream {
  // Each end keeps its own Stream: the sender advances the sent counters, the receiver the
  // expected, ended and seen fields. The arrays have kMaxChannels entries, so the options'
  // reliableChannels must not exceed that.
  uint32_t reliableSent[kMaxChannels] = {};
  uint32_t unreliableSent = 0;
  uint32_t reliableExpected[kMaxChannels] = {};
  bool ended[kMaxChannels] = {};
  std::vector<bool> unreliableSeen;
  // Sending is paced from this moment, so a fresh Stream starts with nothing overdue.
  Clock::time_point since = Clock::now();
};

// Sends what is due on the stream since it began; false when the peer refused a send.
bool SendDue(SessionPeer& peer, const SystemAddress& to, Stream& s, const SessionSoakOptions& o,
             SessionSoakCounts& counts) {
  const double elapsed = std::chrono::duration<double>(Clock::now() - s.since).count();
  // The due count is the total since the start, rounded down: at 50 a second, 0.25 seconds gives
  // 12. A late pass therefore sends all it missed, and the fixed elapsed time bounds the loops
  // below.
  const auto due = [elapsed](int32_t rate) { return static_cast<uint32_t>(elapsed * rate); };
  for (int32_t channel = 0; channel < o.reliableChannels; ++channel) {
    while (s.reliableSent[channel] < due(o.reliablePerSecond)) {
      const std::vector<uint8_t> m = MakeMessage(kSoakReliable, static_cast<uint8_t>(channel), s.reliableSent[channel]);
      if (!peer.Send(m.data(), m.size(), kPriorityHigh, kReliableOrdered, channel, to, false)) return false;
      // Counted only after the peer took the message, so a refused one is tried again under the
      // same number on the next call and leaves no gap.
      ++s.reliableSent[channel];
      ++counts.reliableSent;
    }
  }
  while (s.unreliableSent < due(o.unreliablePerSecond)) {
    const std::vector<uint8_t> m = MakeMessage(kSoakUnreliable, static_cast<uint8_t>(o.reliableChannels), s.unreliableSent);
    if (!peer.Send(m.data(), m.size(), kPriorityMedium, kUnreliable, o.reliableChannels, to, false)) return false;
    ++s.unreliableSent;
    ++counts.unreliableSent;
  }
  return true;
}

// The marker carries the next unused number: after messages 0 to 4 it holds 5. It must follow the
// last reliable message of its channel, and it is not added to the sent counts.
bool SendEnds(SessionPeer& peer, const SystemAddress& to, const Stream& s, const SessionSoakOptions& o) {
  for (int32_t channel = 0; channel < o.reliableChannels; ++channel) {
    const std::vector<uint8_t> m = MakeMessage(kSoakEnd, static_cast<uint8_t>(channel), s.reliableSent[channel]);
    if (!peer.Send(m.data(), m.size(), kPriorityHigh, kReliableOrdered, channel, to, false)) return false;
  }
  return true;
}

// Checks one arriving message against the stream; an error text when it breaks the rules.
std::string Check(const uint8_t* data, size_t length, Stream& s, const SessionSoakOptions& o,
                  SessionSoakCounts& counts) {
  ParsedMessage m;
  if (!ParseMessage(data, length, &m)) return "a message arrived changed";
  if (m.kind == kSoakUnreliable) {
    if (m.channel != o.reliableChannels) return "an unreliable message came on a reliable channel";
    // Grows in steps, with new entries false: sequence 1500 makes room for 2524. Gaps and changed
    // order are no fault for unreliable messages; only a repeat is.
    if (m.sequence >= s.unreliableSeen.size()) s.unreliableSeen.resize(m.sequence + 1024);
    if (s.unreliableSeen[m.sequence]) return "an unreliable message arrived twice";
    s.unreliableSeen[m.sequence] = true;
    ++counts.unreliableDelivered;
    return {};
  }
  // This test also guards the array accesses below, as the channel number comes from the message.
  if (m.channel >= o.reliableChannels) return "a reliable message came on the unreliable channel";
  if (s.ended[m.channel]) return "a reliable message came after its channel's end";
  // End markers pass through this test too, so an accepted end proves that all messages before it
  // arrived. After a mismatch the expected number stays: with 5 due, both 6 and 7 are reported.
  if (m.sequence != s.reliableExpected[m.channel]) {
    return "reliable message " + std::to_string(m.sequence) + " arrived where " +
           std::to_string(s.reliableExpected[m.channel]) + " was due on channel " + std::to_string(m.channel);
  }
  if (m.kind == kSoakEnd) {
    s.ended[m.channel] = true;
    return {};
  }
  ++s.reliableExpected[m.channel];
  ++counts.reliableDelivered;
  return {};
}

// With no reliable channels this is true at once.
bool AllEnded(const Stream& s, const SessionSoakOptions& o) {
  for (int32_t channel = 0; channel < o.reliableChannels; ++channel) {
    if (!s.ended[channel]) return false;
  }
  return true;
}

// Used for the host and for each client; a client asks for a single connection. On failure only
// the error text is set, and the caller reports it.
bool StartPeer(SessionPeer& peer, int32_t connections, bool secured, std::string* error) {
  if (secured && !peer.InitializeSecurity()) {
    *error = "security: " + peer.GetLastError();
    return false;
  }
  if (!peer.Startup(connections, 1, 0, "127.0.0.1")) {
    *error = "start-up: " + peer.GetLastError();
    return false;
  }
  peer.SetMaximumIncomingConnections(connections);
  return true;
}

}  // namespace

// The peer is started before the thread and shut down after it is joined; in between the thread
// does the receiving and sending.
struct SessionSoakHost::State {
  SessionSoakOptions options;
  SessionPeer peer;
  std::thread thread;
  // These two flags are how the caller's thread steers the host thread, hence atomic.
  std::atomic<bool> finishing{false};
  std::atomic<bool> stopping{false};
  struct Client {
    Stream out;  // host to client
    Stream in;   // client to host
    bool endsSent = false;
  };
  // Keyed by address and port. Only the host thread touches the map, so it has no lock.
  std::map<std::pair<uint32_t, uint16_t>, Client> clients;
};

SessionSoakHost::SessionSoakHost(const SessionSoakOptions& options) : state_(new State) { state_->options = options; }

SessionSoakHost::~SessionSoakHost() {
  // The thread uses the state, so it must be joined before the state is deleted.
  Stop();
  delete state_;
}

// Starts the peer, keeps the port it got for the clients, and hands the peer to the thread. The
// thread writes to the report without a lock, so the report should be read only after Stop.
bool SessionSoakHost::Start() {
  std::string error;
  if (!StartPeer(state_->peer, state_->options.clients + 8, state_->options.secured, &error)) {
    Note(report.errors, "host " + error);
    return false;
  }
  port_ = state_->peer.GetInternalId().port;
  state_->thread = std::thread([this] {
    State& st = *state_;
    const SessionSoakOptions& o = st.options;
    auto key = [](const SystemAddress& a) { return std::make_pair(a.binaryAddress, a.port); };
    const Clock::time_point never = Clock::time_point::max();
    Clock::time_point stopLimit = never;
    for (;;) {
      bool idle = true;
      while (SessionPacket* p = st.peer.Receive()) {
        idle = false;
        const uint8_t id = p->data[0];
        if (id == kPeerMsgNewIncomingConnection) {
          if (st.clients.count(key(p->systemAddress)) != 0) {
            Note(report.errors, "a second connection from " + AddressText(p->systemAddress));
          }
          // Both streams start afresh, as the client's do when it is accepted, so numbering begins
          // at 0 on both ends.
          st.clients[key(p->systemAddress)] = State::Client{};
          ++report.connectionsAccepted;
        } else if (id == kPeerMsgDisconnectionNotification) {
          ++report.askedDepartures;
          st.clients.erase(key(p->systemAddress));
        } else if (id == kSoakMessage) {
          auto found = st.clients.find(key(p->systemAddress));
          if (found == st.clients.end()) {
            Note(report.errors, "a message from " + AddressText(p->systemAddress) + " without a connection");
          } else {
            std::string problem = Check(p->data, p->length, found->second.in, o, report.received);
            if (!problem.empty()) Note(report.errors, "host: " + problem + " from " + AddressText(p->systemAddress));
          }
        } else {
          // The host never closes a connection: any other notice is a fault (a loss, a tamper).
          Note(report.errors, "host: notice " + std::to_string(id) + " from " + AddressText(p->systemAddress));
          // A lost client can never send its ends; left in the map, it would hold up the stop
          // until the time limit.
          if (id == kPeerMsgConnectionLost) st.clients.erase(key(p->systemAddress));
        }
        // The packet goes back to the peer only here, after the last use of its data and address.
        st.peer.DeallocatePacket(p);
      }
      // Read once so that the whole pass treats the clients alike. Once it is true no more data is
      // sent, which makes the counts in the end markers final.
      const bool finishing = st.finishing.load();
      for (auto& [address, client] : st.clients) {
        SystemAddress to;
        to.binaryAddress = address.first;
        to.port = address.second;
        if (!finishing) {
          if (!SendDue(st.peer, to, client.out, o, report.sent)) Note(report.errors, "host: a send was refused");
        } else if (!client.endsSent) {
          client.endsSent = SendEnds(st.peer, to, client.out, o);
        }
      }
      if (st.stopping.load()) {
        if (stopLimit == never) stopLimit = Clock::now() + std::chrono::seconds(120);
        bool ended = true;
        // The thread may leave when each remaining client has been sent its ends and has closed
        // its own channels; with no clients left that holds at once.
        for (auto& [address, client] : st.clients) ended = ended && client.endsSent && AllEnded(client.in, o);
        if (ended) break;
        if (Clock::now() >= stopLimit) {
          Note(report.errors, "host: not every client's channels were closed in time");
          break;
        }
      }
      if (idle) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  return true;
}

// Only sets the flag and returns; the host thread goes on receiving and sends its ends on a later
// pass.
void SessionSoakHost::Finish() { state_->finishing.store(true); }

void SessionSoakHost::Stop() {
  // Makes a second call, or a call after a failed start, do nothing. Otherwise the call blocks
  // until the thread has drained, for up to about 120 seconds.
  if (!state_->thread.joinable()) return;
  state_->finishing.store(true);
  state_->stopping.store(true);
  state_->thread.join();
  state_->peer.Shutdown(0);
}

// Serves all clients in one loop: receive, rejoin, send, then pick a leaver. At the end it lets
// pending joins and leaves settle, has the host finish, and waits for the host's end markers.
SessionSoakResult RunSessionSoakClients(const SessionSoakOptions& o, uint16_t port, const SessionSoakHooks& hooks) {
  SessionSoakResult result;
  struct Client {
    std::unique_ptr<SessionPeer> peer;
    SystemAddress host;
    bool connected = false;
    bool connecting = false;
    bool leaving = false;
    bool endsSent = false;
    Clock::time_point rejoinAt{};
    Stream out;  // client to host
    Stream in;   // host to client
  };
  std::vector<Client> clients(static_cast<size_t>(o.clients));
  for (Client& c : clients) {
    c.peer = std::make_unique<SessionPeer>();
    std::string error;
    if (!StartPeer(*c.peer, 1, o.secured, &error)) {
      Note(result.errors, "client " + error);
      // This return calls no hook, so stopping the host is left to the caller.
      return result;
    }
  }
  auto connect = [&](Client& c) {
    if (!c.peer->Connect("127.0.0.1", port, nullptr, 0)) {
      Note(result.errors, "client connect: " + c.peer->GetLastError());
      return;
    }
    // Set only when the attempt began; otherwise the drain would wait for an answer that never
    // comes.
    c.connecting = true;
  };
  for (Client& c : clients) connect(c);
  auto sendEnds = [&](Client& c) {
    if (!SendEnds(*c.peer, c.host, c.out, o)) Note(result.errors, "client: an end was refused");
    c.endsSent = true;
  };

  const Clock::time_point start = Clock::now();
  const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.seconds));
  Clock::time_point nextLeave = start + std::chrono::milliseconds(o.leaveIntervalMs);
  Clock::time_point nextProgress = start + std::chrono::seconds(1);
  size_t leaver = 0;
  bool finishing = false;
  bool hostFinished = false;
  Clock::time_point drainLimit{};
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (!finishing && now >= end) {
      // No more leaves or joins; each connected client closes its channels with their counts.
      finishing = true;
      drainLimit = now + std::chrono::seconds(120);
      // Clients still connecting are passed over here and send their ends when they are accepted.
      for (Client& c : clients) {
        if (c.connected) sendEnds(c);
      }
    }
    bool idle = true;
    for (Client& c : clients) {
      while (SessionPacket* p = c.peer->Receive()) {
        idle = false;
        const uint8_t id = p->data[0];
        if (id == kPeerMsgConnectionAccepted) {
          c.host = p->systemAddress;
          c.connected = true;
          c.connecting = false;
          // A rejoin is a new connection: numbers restart at 0 and pacing restarts now, so the
          // time spent away builds up no backlog.
          c.out = Stream{};
          c.in = Stream{};
          ++result.joins;
          if (finishing) sendEnds(c);
        } else if (id == kSoakMessage) {
          // What still arrives after a client asked to go was counted as left with it.
          if (c.connected) {
            std::string problem = Check(p->data, p->length, c.in, o, result.clientsReceived);
            if (!problem.empty()) Note(result.errors, "client: " + problem);
          }
        } else {
          // The host never closes a connection: any other notice is a fault.
          Note(result.errors, "client: notice " + std::to_string(id));
          if (id == kPeerMsgConnectionLost || id == kPeerMsgDisconnectionNotification) c.connected = false;
          if (id == kPeerMsgConnectionAttemptFailed) c.connecting = false;
        }
        c.peer->DeallocatePacket(p);
      }
      // Both the old connection's end and the delay are waited for: with a delay of 200 ms, a
      // client that left at 3.0 s reconnects at 3.2 s at the earliest.
      if (c.leaving && !finishing && c.peer->NumberOfConnections() == 0 && now >= c.rejoinAt) {
        c.leaving = false;
        connect(c);
      }
      // While finishing, a client that has left stays away and just counts as settled.
      if (c.leaving && finishing && c.peer->NumberOfConnections() == 0) c.leaving = false;
      if (c.connected && !finishing) {
        if (!SendDue(*c.peer, c.host, c.out, o, result.clientsSent)) Note(result.errors, "client: a send was refused");
      }
    }
    if (!finishing && now >= nextLeave) {
      // Added to the planned time, not to now, so slow passes do not shift the schedule.
      nextLeave += std::chrono::milliseconds(o.leaveIntervalMs);
      // The next connected client in turn leaves, asking to.
      for (size_t tries = 0; tries < clients.size(); ++tries) {
        Client& c = clients[leaver];
        leaver = (leaver + 1) % clients.size();
        if (!c.connected) continue;
        c.peer->CloseConnection(c.host, true);
        c.connected = false;
        c.leaving = true;
        c.rejoinAt = now + std::chrono::milliseconds(o.rejoinDelayMs);
        ++result.leaves;
        break;
      }
    }
    if (hooks.progress != nullptr && now >= nextProgress) {
      nextProgress += std::chrono::seconds(1);
      hooks.progress(std::chrono::duration<double>(now - start).count(), hooks.userData);
    }
    if (finishing) {
      bool settled = true;
      bool ended = true;
      for (Client& c : clients) {
        // Settled means no join or leave is under way. As no client rejoins while finishing, the
        // set of connections can then no longer grow.
        settled = settled && !c.connecting && !c.leaving;
        ended = ended && (!c.connected || AllEnded(c.in, o));
      }
      // The host is told once, and only now, so that late joiners are in before it closes its
      // channels. Its end markers, which the loop waits for below, follow from this call.
      if (settled && !hostFinished) {
        hostFinished = true;
        if (hooks.finishHost != nullptr) hooks.finishHost(hooks.userData);
      }
      if (settled && ended) break;
      if (now >= drainLimit) {
        Note(result.errors, "clients: not every channel from the host was closed in time");
        break;
      }
    }
    if (idle) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The client peers stay up during this call, because a host being stopped still waits for their
  // end markers.
  if (hooks.stopHost != nullptr) hooks.stopHost(hooks.userData);
  for (Client& c : clients) c.peer->Shutdown(0);
  return result;
}



// An empty result means the run passed. Faults noted on either side come first, then the
// comparisons of totals; lost unreliable messages are no problem, only a surplus is.
std::vector<std::string> JudgeSessionSoak(const SessionSoakResult& clients, const SessionSoakHostReport& host) {
  std::vector<std::string> problems = host.errors;
  problems.insert(problems.end(), clients.errors.begin(), clients.errors.end());
  if (host.received.reliableDelivered > clients.clientsSent.reliableSent ||
      clients.clientsReceived.reliableDelivered > host.sent.reliableSent) {
    problems.push_back("more reliable messages delivered than sent");
  }
  if (host.received.unreliableDelivered > clients.clientsSent.unreliableSent ||
      clients.clientsReceived.unreliableDelivered > host.sent.unreliableSent) {
    problems.push_back("more unreliable messages delivered than sent");
  }
  // Only a connection that was asked to close may leave reliable messages behind.
  if (clients.leaves == 0 && (host.received.reliableDelivered != clients.clientsSent.reliableSent ||
                              clients.clientsReceived.reliableDelivered != host.sent.reliableSent)) {
    problems.push_back("reliable messages were lost with no client leaving");
  }
  if (host.askedDepartures != clients.leaves) {
    problems.push_back("the host saw " + std::to_string(host.askedDepartures) + " departures for " +
                       std::to_string(clients.leaves) + " leaves");
  }
  // Rejoins count on both sides, so one client that left and came back makes two of each.
  if (host.connectionsAccepted != clients.joins) {
    problems.push_back("the host accepted " + std::to_string(host.connectionsAccepted) + " connections for " +
                       std::to_string(clients.joins) + " joins");
  }
  return problems;
}

std::string DescribeSessionSoak(const SessionSoakResult& clients, const SessionSoakHostReport& host) {
  char text[1024];
  // The format's %llu needs exactly this type, which uint64_t is not on every platform.
  const auto u = [](uint64_t v) { return static_cast<unsigned long long>(v); };
  // What was left behind is sent minus delivered: 1000 sent and 990 delivered shows 10. The
  // subtraction is unsigned, so it has meaning only while delivered does not exceed sent.
  std::snprintf(text, sizeof(text),
                "connections: %llu joins (the host accepted %llu), %llu leaves asked (the host saw %llu)\n"
                "reliable, clients to host: %llu sent, %llu delivered, %llu left with a leaving client\n"
                "reliable, host to clients: %llu sent, %llu delivered, %llu left with a leaving client\n"
                "unreliable, clients to host: %llu sent, %llu delivered\n"
                "unreliable, host to clients: %llu sent, %llu delivered\n",
                u(clients.joins), u(host.connectionsAccepted), u(clients.leaves), u(host.askedDepartures),
                u(clients.clientsSent.reliableSent), u(host.received.reliableDelivered),
                u(clients.clientsSent.reliableSent - host.received.reliableDelivered), u(host.sent.reliableSent),
                u(clients.clientsReceived.reliableDelivered),
                u(host.sent.reliableSent - clients.clientsReceived.reliableDelivered),
                u(clients.clientsSent.unreliableSent), u(host.received.unreliableDelivered), u(host.sent.unreliableSent),
                u(clients.clientsReceived.unreliableDelivered));
  return text;
}
