/*
 * Runs message sessions with other peers over one ENet host: it opens the UDP port, connects and
 * accepts, carries user messages and remote calls, and drives NAT punch-through. A connection
 * becomes usable after an offer, a hello and an accept on the control channel, and derives its
 * keys on the way when security is on. One mutex guards the host, the connections and the queue of
 * received packets; methods ending in Locked expect it held. Receive and a background thread run
 * the same service pass under it. Callbacks from ENet find their peer through a thread-local set
 * around the servicing calls.
 */
#include "platform/raknet/session_peer.h"

#include <enet/enet.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include <sodium.h>

#include "platform/raknet/peer_block_pool.h"
#include "platform/raknet/peer_handshake.h"
#include "platform/raknet/peer_remote_call.h"


namespace {

// ENet's connect data: only peers of this build answer each other.
constexpr uint32_t kSessionPeerMagic = 0x53505231u;
// Disconnect data of a close with notification; 0 means a time-out or a reset.
constexpr uint32_t kCloseWithNotification = 0x19u;
// Channel of the handshake and clock packets, after the user's ordering channels.
constexpr uint8_t kControlChannel = kSessionPeerOrderingChannels;
// Spacing of the clock pings that service passes send to accepted connections while occasional
// pings are on; a late pass only stretches it.
constexpr uint64_t kOccasionalPingMs = 2000;
// A connection whose handshake has not finished by then is dropped.
constexpr uint64_t kHandshakeLimitMs = 10000;
// The first byte of a secured user packet once opened: one whole message follows, or messages each
// after its 16-bit length (network byte order).
constexpr uint8_t kSealedSingle = 0;
// Once opened, a bundle of the messages AB and C reads 1, 0, 2, A, B, 0, 1, C; a lone message is a
// 0 and then its bytes.
constexpr uint8_t kSealedBundle = 1;
// Bundles stay within one datagram of ENet's default size.
constexpr size_t kBundleLimit = 1200;

// Takes the most significant byte first, whatever the processor's order: the bytes 0 0 0 0 0 0 1 2
// give 258. It is the inverse of the shifting loops that write guids and times below. The caller
// must have checked that eight bytes are there.
uint64_t GetU64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

// The loop runs over the given bytes and reads zeros past the end of the expected ones. A
// difference in length is recorded first, so a secret with a zero byte added does not match
// although the padded bytes agree. Two empty secrets match.
bool SameSecret(const std::string& expected, const uint8_t* given, size_t length) {
  // Compares every byte whatever the first difference, so the time taken says nothing.
  uint8_t difference = expected.size() == length ? 0 : 1;
  for (size_t i = 0; i < length; ++i) {
    uint8_t e = i < expected.size() ? static_cast<uint8_t>(expected[i]) : 0;
    // Gathered with OR, so that a later equal byte cannot clear an earlier difference.
    difference |= static_cast<uint8_t>(e ^ given[i]);
  }
  return difference == 0;
}

// ENet calls this when its allocator returns null; the process ends here, so the library never
// goes on with a null block.
void NoPeerMemory() { std::abort(); }

}  // namespace

// Starts ENet once per process, however many peers are started and from whichever threads: later
// callers wait for the first and read its result. A failed first try is final, as later calls
// return false without trying again. The allocator is set here because it is shared by the whole
// process, and a block must be freed by the partner of the function that made it.
bool StartPeerLibrary() {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] {
    // Zeroed, so that a build which sets no allocator leaves both pointers null and ENet keeps the
    // C library's malloc and free.
    ENetCallbacks callbacks{};
    // Sanitizer builds see every block of the library on its own.
#if !(defined(ENGINE_MEMORY_PASSTHROUGH) && ENGINE_MEMORY_PASSTHROUGH)
    callbacks.malloc = &AllocatePeerBlock;
    callbacks.free = &FreePeerBlock;
#endif
    callbacks.no_memory = &NoPeerMemory;
    started = enet_initialize_with_callbacks(ENET_VERSION, &callbacks) == 0;
  });
  return started;
}

namespace {

// Milliseconds since the first call in this process, from a clock that does not jump when the
// system time is set. Two peers' clocks thus start at unrelated moments, which is why each
// connection estimates an offset between them.
uint64_t DefaultClock(void*) {
  static const auto start = std::chrono::steady_clock::now();
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// A packet and its bytes in one block.
SessionPacket* NewPacket(size_t length) {
  // The bytes lie right behind the record, so one delete frees both. WrapReceived asks for length
  // 0 and gets the bare record.
  void* block = ::operator new(sizeof(SessionPacket) + length);
  auto* packet = new (block) SessionPacket;
  packet->length = static_cast<uint32_t>(length);
  packet->bitSize = static_cast<uint32_t>(length * 8);
  packet->data = reinterpret_cast<uint8_t*>(packet + 1);
  return packet;
}

// A packet over length bytes of ENet's buffer from offset on, rather than a copy of them.
SessionPacket* WrapReceived(ENetPacket* received, size_t offset, size_t length) {
  // The record takes over the ENet packet, which FreePacket destroys with it, so the caller must
  // not destroy it as well. The lengths and the pointer set for an empty packet are overwritten
  // here.
  SessionPacket* packet = NewPacket(0);
  packet->length = static_cast<uint32_t>(length);
  packet->bitSize = static_cast<uint32_t>(length * 8);
  packet->data = received->data + offset;
  packet->owner = received;
  return packet;
}

// Frees a packet made either way: owner is set only on one that wraps an ENet buffer. The record
// was placed into raw memory by NewPacket, so its destructor is called by hand and the block goes
// back through the matching operator delete.
void FreePacket(SessionPacket* packet) {
  if (packet->owner != nullptr) enet_packet_destroy(static_cast<ENetPacket*>(packet->owner));
  packet->~SessionPacket();
  ::operator delete(static_cast<void*>(packet));
}

// Numbers that this peer raises itself and that HandleUserPacketLocked therefore drops when they
// come from outside. The ranges depend on the numeric order of the constants, so a new notice must
// fall inside one or be added here. The punch request is let through, because a facilitator has to
// receive it.
bool IsPeerNoticeNumber(uint8_t id) {
  return (id >= kPeerMsgConnectionAccepted && id <= kPeerMsgInvalidPassword) || id == kPeerMsgTampered ||
         id == kPeerMsgPong || (id >= kNatMsgTargetNotConnected && id <= kNatMsgPunchSucceeded &&
                                id != kNatMsgPunchRequest);
}

// No bytes are swapped: ENet keeps the host in network order and the port in host order, and the
// same values go back to it when a connect or a side datagram is addressed.
SystemAddress FromEnet(const ENetAddress& a) {
  SystemAddress s;
  s.binaryAddress = a.host;
  s.port = a.port;
  return s;
}


// ENet's intercept and checksum callbacks get no user pointer, so they learn here which peer they
// work for. It is per thread because several peers may be serviced on different threads at once.
// When it is null, the intercept passes datagrams on and the checksum falls back to the keyless
// tag.
thread_local SessionPeer* tServicingPeer = nullptr;

// Sets the peer whose host is being serviced on this thread, for the datagram intercept.
class ServicingScope {
 public:
  // The former value comes back at the end, so a scope opened inside another leaves the outer one
  // its peer.
  explicit ServicingScope(SessionPeer* peer) : previous_(tServicingPeer) { tServicingPeer = peer; }
  ~ServicingScope() { tServicingPeer = previous_; }
  ServicingScope(const ServicingScope&) = delete;
  ServicingScope& operator=(const ServicingScope&) = delete;

 private:
  SessionPeer* previous_;
};

// ENet's datagram header: the peer id with the session and flag bits in its top four bits, then the
// sent time when flagged; a tagged datagram has its tag right after.
struct DatagramHeader {
  uint16_t peerId = 0;
  // Bytes ahead of the tag, or of the first command when there is no tag.
  size_t size = 0;
};

// A first word of 0x8003 has the sent-time flag set and gives peer id 3 and the size of the whole
// ENetProtocolHeader. Fails when the datagram is shorter than the header its own flag announces;
// out may be partly written by then.
bool ReadDatagramHeader(const uint8_t* data, size_t length, DatagramHeader* out) {
  if (length < 2) return false;
  const uint16_t word = static_cast<uint16_t>((uint16_t{data[0]} << 8) | data[1]);
  out->peerId = word & static_cast<uint16_t>(~(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK));
  out->size = (word & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) != 0 ? sizeof(ENetProtocolHeader) : 2;
  return length >= out->size;
}

// Whether the datagram, read with or without a tag after its header, is a session peer's connect:
// what a peer of the other security setting sends first.
bool IsPeerConnect(const uint8_t* data, size_t length, bool tagged) {
  DatagramHeader header;
  // A connect is addressed to the maximum peer id, since its sender has not been given a slot at
  // this end yet.
  if (!ReadDatagramHeader(data, length, &header) || header.peerId != ENET_PROTOCOL_MAXIMUM_PEER_ID) return false;
  // With a sent time the command starts at 4 in a plain datagram and at 8 in a tagged one. The
  // length is checked for the whole connect before any byte of it is read.
  const size_t at = header.size + (tagged ? sizeof(uint32_t) : 0);
  if (length < at + sizeof(ENetProtocolConnect)) return false;
  if ((data[at] & ENET_PROTOCOL_COMMAND_MASK) != ENET_PROTOCOL_COMMAND_CONNECT) return false;
  // Copied out rather than read in place, as the command need not be aligned within the datagram.
  ENetProtocolConnect connect;
  std::memcpy(&connect, data + at, sizeof(connect));
  return ENET_NET_TO_HOST_32(connect.data) == kSessionPeerMagic;
}

}  // namespace

// One remote end. An outgoing record goes through kConnecting, kAwaitingOffer, kAwaitingAccept and
// kAccepted; an incoming one starts at kAwaitingHello and goes to kAccepted. kClosing keeps a
// record that was told to disconnect until ENet reports the end. The ENet peer's data points back
// here, so it must be cleared before the record is freed.
struct SessionPeer::Connection {
  enum State { kConnecting, kAwaitingOffer, kAwaitingHello, kAwaitingAccept, kAccepted, kClosing };
  // Null after an attempt that ENet gave up, until the next one starts.
  ENetPeer* peer = nullptr;
  SystemAddress address;
  PeerGuid guid;
  State state = kConnecting;
  bool incoming = false;
  std::string password;
  // Counts the started attempts, the first included, and is held against attempts.
  int32_t attemptsMade = 0;
  int32_t attempts = 0;
  int32_t intervalMs = 0;
  uint64_t nextAttemptMs = 0;  // while handshaking: the handshake's deadline
  // The reason for the refusal is already in the user's queue, so the disconnect that follows must
  // not add a second notice.
  bool rejected = false;
  int64_t clockOffset = 0;  // remote clock - local clock
  bool haveOffset = false;
  // The largest value until a sample comes. Adding to it would wrap round, which is why haveOffset
  // is tested first when a pong is judged.
  uint64_t bestRoundTrip = ~uint64_t{0};
  SystemAddress seenAs;
  PeerSessionKeys keys;  // set on a secured connection once both public keys are known
  // Whether this end tags its datagrams with the keys (from its acceptance on) and whether a keyed
  // tag has come from the other end: from then on an unkeyed datagram is a forgery.
  bool tagsKeyed = false;
  bool otherTagsKeyed = false;
  PeerCipher cipher = kPeerCipherChaCha;
  // A secured connection's user messages of one channel and delivery, gathered until the next
  // service pass and sealed as one packet: one cipher pass for the messages sent together.
  std::vector<uint8_t> bundle;
  // Channel and flags count only while bundle holds something; a message that differs in either
  // sends the bundle off first.
  uint8_t bundleChannel = 0;
  enet_uint32 bundleFlags = 0;
};

SessionPeer::SessionPeer() : guid_(MakeRandomPeerGuid()) {}

// Without a block time nobody is told of the close, so the other ends find out by their time-outs.
SessionPeer::~SessionPeer() { Shutdown(0); }

uint64_t SessionPeer::GetTime() const { return (clock_ != nullptr ? clock_ : DefaultClock)(clockUserData_); }

// Attempt times, handshake deadlines and ban ends are stored as values of the clock in use, in
// milliseconds, so a switch while connections are open shifts them all. Null goes back to the
// built-in clock.
void SessionPeer::SetClock(SessionPeerClock clock, void* userData) {
  std::lock_guard<std::mutex> lock(mutex_);
  clock_ = clock;
  clockUserData_ = userData;
}

// Calls that succeed leave the old text in place, so it means something only right after a
// failure.
std::string SessionPeer::GetLastError() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastError_;
}

void SessionPeer::SetErrorLocked(std::string text) { lastError_ = std::move(text); }

// Opens the port and starts the service thread; a false return has set the error text. The mutex
// is held to the end, so the new thread's first pass waits until the members it reads are set.
bool SessionPeer::Startup(int32_t maxConnections, int32_t threadSleepMs, uint16_t port, const char* bindAddress) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (host_ != nullptr) {
    SetErrorLocked("the session peer is already started");
    return false;
  }
  if (maxConnections <= 0) {
    SetErrorLocked("the session peer needs at least one connection");
    return false;
  }
  if (!StartPeerLibrary()) {
    SetErrorLocked("ENet could not start");
    return false;
  }
  ENetAddress address;
  // Listens on every interface unless a bind address is given. That must be a numeric address, as
  // no name lookup is done for it.
  address.host = ENET_HOST_ANY;
  address.port = port;
  if (bindAddress != nullptr && enet_address_set_host_ip(&address, bindAddress) != 0) {
    SetErrorLocked(std::string("cannot bind to ") + bindAddress);
    return false;
  }
  // Extra slots let a full peer still tell refused clients why.
  ENetHost* host = enet_host_create(&address, static_cast<size_t>(maxConnections) + 8, kControlChannel + 1, 0, 0);
  if (host == nullptr) {
    SetErrorLocked("cannot open UDP port " + std::to_string(port));
    return false;
  }
  // Set before the thread runs, so that no datagram reaches ENet without passing the intercept.
  host->intercept = &SessionPeer::InterceptDatagram;
  // A secured peer's every datagram carries a tag, its transport's own ones included.
  if (security_) {
    // Captures nothing, so that it converts to the plain function pointer ENet takes; TagDatagram
    // finds the peer through the thread-local. The host keeps this callback for life, hence
    // security cannot change while the peer is started.
    host->checksum = [](const ENetBuffer* buffers, size_t count) -> enet_uint32 {
      PeerBytes parts[ENET_BUFFER_MAXIMUM];
      if (count > ENET_BUFFER_MAXIMUM) count = ENET_BUFFER_MAXIMUM;
      for (size_t i = 0; i < count; ++i) parts[i] = {buffers[i].data, buffers[i].dataLength};
      return TagDatagram(parts, count);
    };
  }
  host_ = host;
  maxConnections_ = maxConnections;
  // At least one millisecond, since with none the thread would spin on the mutex.
  sleepMs_ = threadSleepMs < 1 ? 1 : threadSleepMs;
  // Shutdown leaves this true; without the reset the thread of a restarted peer would end at once.
  quit_.store(false);
  thread_ = std::thread(&SessionPeer::ThreadBody, this);
  return true;
}

// The thread is joined before the mutex is taken: it needs that mutex for its last pass, so
// joining under it could wait for ever. With a block time above 0 the accepted connections are
// told of the close and get up to that long to acknowledge it; otherwise all are simply reset. A
// peer that is not started has nothing more to do after the join.
void SessionPeer::Shutdown(int32_t blockTimeMs) {
  quit_.store(true);
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  if (host_ == nullptr) return;
  bool anyOpen = false;
  for (auto& c : connections_) {
    if (c->peer == nullptr) continue;
    if (blockTimeMs > 0 && c->state == Connection::kAccepted) {
      FlushBundleLocked(c.get());
      enet_peer_disconnect(c->peer, kCloseWithNotification);
      c->state = Connection::kClosing;
      anyOpen = true;
    }
  }
  if (anyOpen) {
    uint64_t end = GetTime() + static_cast<uint64_t>(blockTimeMs);
    // The last datagrams still need their keyed tags and the answers must pass the intercept, and
    // both look the peer up on this thread.
    ServicingScope servicing(this);
    ENetEvent event;
    // Each round waits up to 5 ms for the network. The loop ends early once no record has an ENet
    // peer that is still connected in some way.
    while (GetTime() < end) {
      if (enet_host_service(host_, &event, 5) < 0) break;
      bool open = false;
      for (auto& c : connections_) {
        if (c->peer != nullptr && c->peer->state != ENET_PEER_STATE_DISCONNECTED) open = true;
      }
      if (!open) break;
    }
  }
  for (auto& c : connections_) {
    if (c->peer != nullptr) {
      c->peer->data = nullptr;
      enet_peer_reset(c->peer);
    }
  }
  connections_.clear();
  enet_host_destroy(host_);
  host_ = nullptr;
  // Messages and notices that nobody fetched are dropped. A packet that wraps an ENet buffer owns
  // it, so it can be freed after the host is gone.
  for (SessionPacket* p : incoming_) FreePacket(p);
  incoming_.clear();
}

// The sleep comes before the lock, which leaves the mutex free for users meanwhile. quit_ is read
// once per round, so Shutdown waits for one sleep and one pass at the longest, apart from waiting
// for the lock.
void SessionPeer::ThreadBody() {
  const auto interval = std::chrono::milliseconds(sleepMs_);
  while (!quit_.load()) {
    std::this_thread::sleep_for(interval);
    std::lock_guard<std::mutex> lock(mutex_);
    // A user who polls often keeps the connections serviced; the thread fills the gaps (resends,
    // acknowledgements, time-outs) when nobody does.
    if (std::chrono::steady_clock::now() - lastService_ >= interval) ServiceLocked();
  }
}

// The order matters. Bundles are sealed first so that enet_host_service sends them in this pass;
// events are drained before the timers, so a handshake step that has just arrived counts before
// its deadline does; the flush at the end sends what handlers and timers queued. The time-out of 0
// means that the pass does not wait for the network.
void SessionPeer::ServiceLocked() {
  if (host_ == nullptr) return;
  lastService_ = std::chrono::steady_clock::now();
  for (auto& c : connections_) FlushBundleLocked(c.get());
  ENetEvent event;
  {
    ServicingScope servicing(this);
    while (enet_host_service(host_, &event, 0) > 0) HandleEventLocked(event);
  }
  uint64_t now = GetTime();
  UpdateAttemptsLocked(now);
  UpdatePunchLocked(now);
  if (occasionalPing_ && now - lastOccasionalPing_ >= kOccasionalPingMs) {
    lastOccasionalPing_ = now;
    for (auto& c : connections_) {
      if (c->state == Connection::kAccepted) SendTimePingLocked(c.get());
    }
  }
  FlushLocked();
}

// Sending asks for the tag of each datagram. Without the scope an accepted, secured connection
// would get keyless tags, which the other end refuses once it has seen a keyed one.
void SessionPeer::FlushLocked() {
  ServicingScope servicing(this);
  enet_host_flush(host_);
}

// Drops handshakes that are past their deadline and starts the attempts that are due. The index
// moves on only when a record stays, because a removal shifts the next one into its place.
void SessionPeer::UpdateAttemptsLocked(uint64_t now) {
  for (size_t i = 0; i < connections_.size();) {
    Connection* c = connections_[i].get();
    bool handshaking = c->state == Connection::kAwaitingOffer || c->state == Connection::kAwaitingHello ||
                       c->state == Connection::kAwaitingAccept;
    if (handshaking && now >= c->nextAttemptMs) {
      // An incoming connection that never said hello was not announced to the user, so it goes
      // without a notice.
      if (c->state != Connection::kAwaitingHello) QueueNoticeLocked(kPeerMsgConnectionAttemptFailed, c);
      if (c->peer != nullptr) {
        c->peer->data = nullptr;
        enet_peer_reset(c->peer);
        c->peer = nullptr;
      }
      RemoveConnectionLocked(c);
      continue;
    }
    // An attempt that failed early still waits out its interval, which keeps attempts intervalMs
    // apart however fast they fail.
    if (c->state != Connection::kConnecting || now < c->nextAttemptMs) {
      ++i;
      continue;
    }
    if (c->peer != nullptr) {
      c->peer->data = nullptr;
      enet_peer_reset(c->peer);
      c->peer = nullptr;
    }
    // With 3 attempts 500 ms apart, connects start at about 0, 500 and 1000, and the failure is
    // reported near 1500: the last attempt gets its full interval too.
    if (c->attemptsMade >= c->attempts || !StartAttemptLocked(c)) {
      QueueNoticeLocked(kPeerMsgConnectionAttemptFailed, c);
      RemoveConnectionLocked(c);
      continue;
    }
    ++i;
  }
}

// Needs a free ENet peer, and fails without counting the attempt when there is none. The back
// pointer set here is what tells our own connects from foreign ones: HandleEventLocked takes a
// connect event without it for an incoming connection.
bool SessionPeer::StartAttemptLocked(Connection* c) {
  ENetAddress address;
  address.host = c->address.binaryAddress;
  address.port = c->address.port;
  c->peer = enet_host_connect(host_, &address, kControlChannel + 1, kSessionPeerMagic);
  if (c->peer == nullptr) return false;
  ApplyTimeoutLocked(c->peer);
  c->peer->data = c;
  ++c->attemptsMade;
  c->nextAttemptMs = GetTime() + static_cast<uint64_t>(c->intervalMs);
  return true;
}

// Must be called without the mutex: a name lookup may block for long, and the error path takes the
// mutex itself. A numeric address is tried first, so the lookup runs only for names. A null host
// or port 0 fails without an error text.
bool SessionPeer::ResolveTarget(const char* host, uint16_t port, ENetAddress* address) {
  if (host == nullptr || port == 0) return false;
  address->port = port;
  if (enet_address_set_host_ip(address, host) != 0 && enet_address_set_host(address, host) != 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    SetErrorLocked(std::string("cannot resolve the host ") + host);
    return false;
  }
  return true;
}

bool SessionPeer::CheckStartedLocked() {
  if (host_ != nullptr) return true;
  SetErrorLocked("the session peer is not started");
  return false;
}

// True means that an attempt has begun, not that it succeeded; the outcome comes as a notice
// through Receive. An address that already has a record, even one still connecting or closing,
// brings the already-connected notice and no second record.
bool SessionPeer::Connect(const char* host, uint16_t port, const char* password, int32_t passwordLength,
                          int32_t attempts, int32_t intervalMs) {
  ENetAddress address;
  if (!ResolveTarget(host, port, &address)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!CheckStartedLocked()) return false;
  SystemAddress target = FromEnet(address);
  if (Connection* existing = FindLocked(target)) {
    QueueNoticeLocked(kPeerMsgAlreadyConnected, existing);
    return true;
  }
  auto c = std::make_unique<Connection>();
  c->address = target;
  // Cut at the same limit as SetIncomingPassword uses, so that an overlong password still matches
  // itself at the other end.
  if (password != nullptr && passwordLength > 0) {
    c->password.assign(password, static_cast<size_t>(
                                     passwordLength > kMaxIncomingPasswordLength ? kMaxIncomingPasswordLength : passwordLength));
  }
  c->attempts = attempts < 1 ? 1 : attempts;
  c->intervalMs = intervalMs < 1 ? 1 : intervalMs;
  if (!StartAttemptLocked(c.get())) {
    SetErrorLocked("the session peer has no free connection");
    return false;
  }
  // Joins the list only once the first attempt has started. The list holds pointers to the
  // records, so the address stored in the ENet peer stays right while the list grows.
  connections_.push_back(std::move(c));
  FlushLocked();
  return true;
}

// An accepted connection closed with a notification stays in kClosing until ENet reports the
// disconnect; without one the record goes at once. The user gets no notice of a close it asked
// for, and an unknown address is ignored.
void SessionPeer::CloseConnection(const SystemAddress& address, bool sendNotification) {
  std::lock_guard<std::mutex> lock(mutex_);
  Connection* c = FindLocked(address);
  if (c == nullptr) return;
  if (c->peer != nullptr && sendNotification) {
    FlushBundleLocked(c);
    enet_peer_disconnect(c->peer, kCloseWithNotification);
    c->state = Connection::kClosing;
    FlushLocked();
    return;
  }
  if (c->peer != nullptr) {
    c->peer->data = nullptr;
    enet_peer_reset(c->peer);
    c->peer = nullptr;
  }
  RemoveConnectionLocked(c);
}

// Queues one message for the connection at address or, as a broadcast, for each accepted
// connection except that one. True when at least one took it, so a broadcast without takers
// returns false. An ordering channel out of range becomes 0, which also keeps user messages off
// the control channel.
bool SessionPeer::Send(const uint8_t* data, size_t length, PacketPriority, PacketReliability reliability,
                       int32_t orderingChannel, const SystemAddress& address, bool broadcast) {
  if (data == nullptr || length == 0) return false;
  if (orderingChannel < 0 || orderingChannel >= kSessionPeerOrderingChannels) orderingChannel = 0;
  // A reliability that meets neither test keeps 0, ENet's unreliable but sequenced delivery.
  enet_uint32 flags = 0;
  if (reliability == kUnreliable) flags = ENET_PACKET_FLAG_UNSEQUENCED;
  if (reliability >= kReliable) flags = ENET_PACKET_FLAG_RELIABLE;
  std::lock_guard<std::mutex> lock(mutex_);
  if (host_ == nullptr) return false;
  bool sent = false;
  for (auto& c : connections_) {
    if (c->state != Connection::kAccepted || c->peer == nullptr) continue;
    bool match = c->address == address;
    if (broadcast ? match : !match) continue;
    if (c->keys.IsSet()) {
      sent = QueueSealedLocked(c.get(), static_cast<uint8_t>(orderingChannel), flags, data, length) || sent;
      continue;
    }
    ENetPacket* packet = enet_packet_create(data, length, flags);
    if (packet == nullptr) return sent;
    // enet_peer_send takes the packet over only when it succeeds; a refused one is still ours to
    // free.
    if (enet_peer_send(c->peer, static_cast<enet_uint8>(orderingChannel), packet) != 0) {
      enet_packet_destroy(packet);
      continue;
    }
    sent = true;
  }
  // The next service pass (Receive, or the thread within its sleep) sends what was queued, so that
  // messages sent together share datagrams.
  return sent;
}

// Returns how many entries of the list took the message; an address listed twice gets it and
// counts twice. Addresses without an accepted connection are passed over.
int32_t SessionPeer::SendToEach(const uint8_t* data, size_t length, PacketReliability reliability,
                                int32_t orderingChannel, const SystemAddress* addresses, int32_t count) {
  if (data == nullptr || length == 0 || count <= 0) return 0;
  if (orderingChannel < 0 || orderingChannel >= kSessionPeerOrderingChannels) orderingChannel = 0;
  enet_uint32 flags = 0;
  if (reliability == kUnreliable) flags = ENET_PACKET_FLAG_UNSEQUENCED;
  if (reliability >= kReliable) flags = ENET_PACKET_FLAG_RELIABLE;
  std::lock_guard<std::mutex> lock(mutex_);
  if (host_ == nullptr) return 0;
  // Plain connections share one packet; a secured one seals the data into its own.
  ENetPacket* shared = nullptr;
  int32_t sent = 0;
  for (int32_t i = 0; i < count; ++i) {
    for (auto& c : connections_) {
      if (c->state != Connection::kAccepted || c->peer == nullptr || c->address != addresses[i]) continue;
      if (c->keys.IsSet()) {
        sent += QueueSealedLocked(c.get(), static_cast<uint8_t>(orderingChannel), flags, data, length) ? 1 : 0;
        break;
      }
      // Made for the first plain connection found, so a list of secured ones never creates it.
      if (shared == nullptr) shared = enet_packet_create(data, length, flags);
      if (shared == nullptr) break;
      if (enet_peer_send(c->peer, static_cast<enet_uint8>(orderingChannel), shared) == 0) ++sent;
      break;
    }
  }
  // Each queued send holds a reference; a packet that no connection took is ours to free.
  if (shared != nullptr && shared->referenceCount == 0) enet_packet_destroy(shared);
  return sent;
}

SessionPacket* SessionPeer::Receive() { return ReceiveInternal(false); }

SessionPacket* SessionPeer::ReceiveLeavingRemoteCalls() { return ReceiveInternal(true); }

// Loops until there is a packet for the caller or the queue is empty even after a service pass,
// which returns null. Remote calls are run and freed on the way unless the caller wants them left.
// They run after the mutex is released, so a handler may call Send or Connect without locking
// itself out. The caller owns the returned packet and gives it back to DeallocatePacket.
SessionPacket* SessionPeer::ReceiveInternal(bool leaveRemoteCalls) {
  for (;;) {
    SessionPacket* packet;
    SessionPeerRemoteCallHandler handler;
    void* userData;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // A full pass costs system calls: only when nothing waits already.
      if (incoming_.empty()) ServiceLocked();
      if (incoming_.empty()) return nullptr;
      packet = incoming_.front();
      incoming_.pop_front();
      // The service thread wrote the waiting packets on another processor: asking for the next
      // one's bytes and the record after it now overlaps their transfer with the caller's work on
      // this one, which would otherwise wait for each in turn.
      if (!incoming_.empty()) {
        __builtin_prefetch(incoming_.front()->data);
        if (incoming_.size() > 1) __builtin_prefetch(incoming_[1]);
      }
      // Copied under the mutex, so that a change from another thread cannot pair one handler with
      // another's user data.
      handler = remoteCallHandler_;
      userData = remoteCallUserData_;
    }
    // A timestamped message is its number, eight bytes of time and then the inner message, whose
    // number is therefore at 9. With exactly 9 bytes there is no inner message, and the length
    // test that follows keeps byte 9 from being read.
    size_t idOffset = packet->length >= 9 && packet->data[0] == kPeerMsgTimestamp ? 9 : 0;
    bool remoteCall = packet->length > idOffset && packet->data[idOffset] == kPeerMsgRemoteCall;
    if (!remoteCall || leaveRemoteCalls) return packet;
    if (handler != nullptr) {
      handler(packet, userData);
    } else {
      HandleRemoteCall(packet->data, packet->length, packet->systemAddress);
    }
    DeallocatePacket(packet);
  }
}

void SessionPeer::DeallocatePacket(SessionPacket* packet) {
  if (packet != nullptr) FreePacket(packet);
}

// The handler has the packet on loan, as it is freed when the handler returns. With a null handler
// the calls go to HandleRemoteCall and its registered names.
void SessionPeer::SetRemoteCallHandler(SessionPeerRemoteCallHandler handler, void* userData) {
  std::lock_guard<std::mutex> lock(mutex_);
  remoteCallHandler_ = handler;
  remoteCallUserData_ = userData;
}

// The pong refines the clock offset that converts timestamps. GetAveragePing reads ENet's own
// round-trip estimate instead.
void SessionPeer::Ping(const SystemAddress& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  Connection* c = FindLocked(address);
  if (c != nullptr && c->state == Connection::kAccepted) {
    SendTimePingLocked(c);
    FlushLocked();
  }
}

// Gives -1 without an accepted connection, which no round trip can be mistaken for.
int32_t SessionPeer::GetAveragePing(const SystemAddress& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  Connection* c = FindLocked(address);
  if (c == nullptr || c->state != Connection::kAccepted || c->peer == nullptr) return -1;
  return static_cast<int32_t>(c->peer->roundTripTime);
}

void SessionPeer::SetOccasionalPing(bool enabled) {
  std::lock_guard<std::mutex> lock(mutex_);
  occasionalPing_ = enabled;
}

// Compared at each hello, so a change touches later handshakes and leaves accepted connections
// alone. Null or a length of 0 clears it, and then only clients with an empty password get in.
void SessionPeer::SetIncomingPassword(const char* password, int32_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  incomingPassword_.clear();
  if (password != nullptr && length > 0) {
    incomingPassword_.assign(password, static_cast<size_t>(length > kMaxIncomingPasswordLength ? kMaxIncomingPasswordLength : length));
  }
}

// Limits accepted incoming connections; outgoing ones do not count. Lowering it closes nothing,
// and 0, which negative counts become, refuses each new client.
void SessionPeer::SetMaximumIncomingConnections(int32_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  maxIncoming_ = count < 0 ? 0 : count;
}

// Must come before Startup, which installs the tagging callback only when security is already on.
// Each successful call draws a new key pair; a failed draw leaves the setting as it was.
bool SessionPeer::InitializeSecurity() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (host_ != nullptr) {
    SetErrorLocked("security can only be set while the session peer is stopped");
    return false;
  }
  if (!keys_.Generate()) {
    SetErrorLocked("the connection keys could not be drawn");
    return false;
  }
  security_ = true;
  return true;
}

// Ignored without an error text while the peer runs, because the host's callback and the
// connections' keys follow the setting.
void SessionPeer::DisableSecurity() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (host_ != nullptr) return;
  security_ = false;
  keys_.Clear();
}

bool SessionPeer::IsSecurityOn() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return security_;
}

// Stores the clock time at which the ban ends, or 0 for one without end: 3000 ms asked for at 5000
// lasts until 8000. Banning an address again replaces the end, even with an earlier one. Bans go
// by address without the port and are looked at during the hello, so open connections stay.
bool SessionPeer::AddToBanList(const char* address, uint32_t milliseconds) {
  SystemAddress parsed;
  if (address == nullptr || !parsed.SetBinaryAddress(address)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  uint64_t until = milliseconds == 0 ? 0 : GetTime() + milliseconds;
  for (Ban& ban : bans_) {
    if (ban.binaryAddress == parsed.binaryAddress) {
      ban.until = until;
      return true;
    }
  }
  bans_.push_back({parsed.binaryAddress, until});
  return true;
}

// AddToBanList keeps one entry per address, so the first match is the only one.
void SessionPeer::RemoveFromBanList(const char* address) {
  SystemAddress parsed;
  if (address == nullptr || !parsed.SetBinaryAddress(address)) return;
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i = 0; i < bans_.size(); ++i) {
    if (bans_[i].binaryAddress == parsed.binaryAddress) {
      bans_.erase(bans_.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

void SessionPeer::ClearBanList() {
  std::lock_guard<std::mutex> lock(mutex_);
  bans_.clear();
}

bool SessionPeer::IsBanned(const char* address) {
  SystemAddress parsed;
  if (address == nullptr || !parsed.SetBinaryAddress(address)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  return IsBannedLocked(parsed.binaryAddress, GetTime());
}

// Ends are noticed when an address is asked about, not by a timer. The end itself counts as
// passed: with until at 8000 the address is banned at 7999 and admitted at 8000.
bool SessionPeer::IsBannedLocked(uint32_t binaryAddress, uint64_t now) {
  for (size_t i = 0; i < bans_.size(); ++i) {
    if (bans_[i].binaryAddress != binaryAddress) continue;
    if (bans_[i].until != 0 && now >= bans_[i].until) {
      // The time-out has passed: the address is admitted again.
      bans_.erase(bans_.begin() + static_cast<std::ptrdiff_t>(i));
      return false;
    }
    return true;
  }
  return false;
}

// Counts both directions, unlike the count that is held against maxIncoming_.
int32_t SessionPeer::NumberOfConnections() {
  std::lock_guard<std::mutex> lock(mutex_);
  int32_t count = 0;
  for (auto& c : connections_) count += c->state == Connection::kAccepted ? 1 : 0;
  return count;
}

// The guid arrives with the hello or the accept; earlier than that the result is the same default
// as for an unknown address.
PeerGuid SessionPeer::GetGuidFromSystemAddress(const SystemAddress& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  Connection* c = FindLocked(address);
  return c != nullptr ? c->guid : PeerGuid{};
}

// Skips records that are not accepted, so a peer that came back from another port is not answered
// with the address of its closing record.
SystemAddress SessionPeer::GetSystemAddressFromGuid(PeerGuid guid) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& c : connections_) {
    if (c->guid == guid && c->state == Connection::kAccepted) return c->address;
  }
  return kNoSystemAddress;
}

SystemAddress SessionPeer::GetInternalId() const {
  if (host_ == nullptr) return kNoSystemAddress;
  SystemAddress s = FromEnet(host_->address);
  // A host bound to every interface has no single address, so the loopback address stands in, with
  // the real port.
  if (s.binaryAddress == ENET_HOST_ANY) s.SetHostOrderAddress(0x7F000001u);
  return s;
}

// The other side reports this in its accept, so it is known on connections opened from here and
// keeps its default on incoming ones.
SystemAddress SessionPeer::GetExternalId(const SystemAddress& target) {
  std::lock_guard<std::mutex> lock(mutex_);
  Connection* c = FindLocked(target);
  return c != nullptr ? c->seenAs : kNoSystemAddress;
}

// Finds a record in any state, closing ones included, so callers that need a usable connection
// must check state and peer themselves. The pointer holds only until the record is removed, which
// any other holder of the mutex may do.
SessionPeer::Connection* SessionPeer::FindLocked(const SystemAddress& address) {
  for (auto& c : connections_) {
    if (c->address == address) return c.get();
  }
  return nullptr;
}

// Frees the record, so the caller's pointer is dead afterwards. The ENet peer is not reset here;
// with its data cleared, later events on it find no record.
void SessionPeer::RemoveConnectionLocked(Connection* connection) {
  for (size_t i = 0; i < connections_.size(); ++i) {
    if (connections_[i].get() == connection) {
      if (connection->peer != nullptr) connection->peer->data = nullptr;
      connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

// Address and guid are copied, so the record may be removed right after. Notices share the queue
// with user messages and so keep their place among them.
void SessionPeer::QueueNoticeLocked(uint8_t message, const Connection* connection) {
  SessionPacket* packet = NewPacket(1);
  packet->systemAddress = connection->address;
  packet->guid = connection->guid;
  packet->data[0] = message;
  incoming_.push_back(packet);
}

// The offer, the hello and the reject go in clear, because the other end may have no keys at that
// point; the rest is sealed when this connection has keys. Reliable delivery on one channel keeps
// control messages in order.
void SessionPeer::SendControlLocked(Connection* connection, const std::vector<uint8_t>& bytes, bool clear) {
  if (connection->peer == nullptr) return;
  ENetPacket* packet = clear ? enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE)
                             : MakeWirePacketLocked(connection, bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
  if (packet == nullptr) return;
  if (enet_peer_send(connection->peer, kControlChannel, packet) != 0) enet_packet_destroy(packet);
}

ENetPacket* SessionPeer::MakeWirePacketLocked(Connection* connection, const uint8_t* data, size_t length,
                                              uint32_t flags) {
  if (!connection->keys.IsSet()) return enet_packet_create(data, length, flags);
  // Null data makes ENet allocate the buffer without filling it, so the seal is written straight
  // into the packet. The sealed form is longer than the data by kPeerSealOverhead.
  ENetPacket* packet = enet_packet_create(nullptr, length + kPeerSealOverhead, flags);
  if (packet == nullptr) return nullptr;
  connection->keys.Seal(data, length, packet->data);
  return packet;
}

// Gathers a message for the next service pass, or sends one that is too long at once. Whatever was
// gathered before goes out first when the new message cannot join it, which keeps the order of
// sending. The data is copied either way.
bool SessionPeer::QueueSealedLocked(Connection* c, uint8_t channel, uint32_t flags, const uint8_t* data,
                                    size_t length) {
  // The 2 is the length prefix: with 1000 bytes gathered a message of 198 still fits, at 1200,
  // while one of 199 sends the bundle off first.
  if (!c->bundle.empty() && (c->bundleChannel != channel || c->bundleFlags != flags ||
                             c->bundle.size() + 2 + length > kBundleLimit)) {
    FlushBundleLocked(c);
  }
  // The 3 is the marker and the length prefix, so 1197 bytes is the longest message a bundle
  // takes. The limit also keeps each length within its 16 bits.
  if (length + 3 > kBundleLimit) {
    // Too long to share a packet: sealed on its own.
    std::vector<uint8_t> single(length + 1);
    single[0] = kSealedSingle;
    std::memcpy(single.data() + 1, data, length);
    ENetPacket* packet = MakeWirePacketLocked(c, single.data(), single.size(), flags);
    if (packet == nullptr) return false;
    if (enet_peer_send(c->peer, channel, packet) != 0) {
      enet_packet_destroy(packet);
      return false;
    }
    return true;
  }
  if (c->bundle.empty()) {
    c->bundle.push_back(kSealedBundle);
    c->bundleChannel = channel;
    c->bundleFlags = flags;
  }
  c->bundle.push_back(static_cast<uint8_t>(length >> 8));
  c->bundle.push_back(static_cast<uint8_t>(length));
  c->bundle.insert(c->bundle.end(), data, data + length);
  return true;
}

// Does nothing when the bundle is empty, so a pass can call it for each connection. A bundle left
// on a connection without a peer or keys is thrown away.
void SessionPeer::FlushBundleLocked(Connection* c) {
  if (c->bundle.empty()) return;
  if (c->peer != nullptr && c->keys.IsSet()) {
    ENetPacket* packet = MakeWirePacketLocked(c, c->bundle.data(), c->bundle.size(), c->bundleFlags);
    if (packet != nullptr && enet_peer_send(c->peer, c->bundleChannel, packet) != 0) enet_packet_destroy(packet);
  }
  c->bundle.clear();
}

// Takes over the ENet packet on each path. A lone message is wrapped and frees the buffer later;
// bundled ones are copied out, since several packets cannot own one buffer, and the buffer is
// destroyed at the end.
void SessionPeer::HandleSealedUserPacketLocked(Connection* c, ENetPacket* received, size_t length) {
  const uint8_t* opened = received->data + 8;
  if (length >= 1 && opened[0] == kSealedSingle) {
    // Offset 9 skips the 8 bytes ahead of the opened data and the marker.
    HandleUserPacketLocked(c, WrapReceived(received, 9, length - 1));
    return;  // the packet now owns ENet's buffer
  }
  if (length >= 1 && opened[0] == kSealedBundle) {
    // Ends when fewer than two bytes are left for a length. For the eight bytes 1, 0, 2, A, B, 0,
    // 1, C it reads sizes at 1 and 5 and stops at 8. The position never passes length, so the
    // subtraction in the size check cannot wrap.
    for (size_t at = 1; at + 2 <= length;) {
      const size_t size = (size_t{opened[at]} << 8) | opened[at + 1];
      at += 2;
      if (size > length - at) break;  // authenticated, so only a peer of another build sends it
      SessionPacket* packet = NewPacket(size);
      if (size != 0) std::memcpy(packet->data, opened + at, size);
      HandleUserPacketLocked(c, packet);
      at += size;
    }
  }
  enet_packet_destroy(received);
}

// Ends an outgoing handshake from this side. The notice is queued here, and kClosing keeps the
// disconnect event from queueing another one.
void SessionPeer::GiveUpLocked(Connection* connection, uint8_t notice) {
  connection->rejected = true;
  connection->keys.Clear();
  QueueNoticeLocked(notice, connection);
  if (connection->peer != nullptr) enet_peer_disconnect(connection->peer, 0);
  connection->state = Connection::kClosing;
}

// Refuses an incoming connection after its hello. The user hears nothing, as the connection was
// never announced.
void SessionPeer::RejectLocked(Connection* connection, uint8_t reason) {
  PeerControlMessage reject;
  reject.kind = kPeerControlReject;
  reject.reason = reason;
  std::vector<uint8_t> bytes;
  WritePeerControlMessage(reject, &bytes);
  // In clear: a refused connecting side may hold other keys or none.
  connection->keys.Clear();
  SendControlLocked(connection, bytes, true);
  // The later form lets the queued reject go out first; enet_peer_disconnect would drop it along
  // with the rest of the queue.
  enet_peer_disconnect_later(connection->peer, 0);
  connection->state = Connection::kClosing;
}

// Answers the offer. The message itself is in clear even when secured, because the accepting side
// needs the public key in it before it can derive anything.
void SessionPeer::SendHelloLocked(Connection* c) {
  PeerControlMessage hello;
  hello.kind = kPeerControlHello;
  hello.guid = guid_.value;
  hello.security = security_;
  hello.publicKey = keys_.publicKey;
  hello.cipher = c->cipher;
  // With the keys known the password goes sealed; the accepting side's opening it also proves
  // that both sides derived the same keys.
  std::vector<uint8_t> sealed;
  if (c->keys.IsSet()) {
    // The buffer is declared outside the branch because hello.password points into it until the
    // message is written.
    sealed.resize(c->password.size() + kPeerSealOverhead);
    c->keys.Seal(reinterpret_cast<const uint8_t*>(c->password.data()), c->password.size(), sealed.data());
    hello.password = sealed.data();
    hello.passwordLength = sealed.size();
  } else {
    hello.password = reinterpret_cast<const uint8_t*>(c->password.data());
    hello.passwordLength = c->password.size();
  }
  // The accept echoes this time, which gives the connecting side its first clock sample.
  hello.time = GetTime();
  std::vector<uint8_t> bytes;
  WritePeerControlMessage(hello, &bytes);
  SendControlLocked(c, bytes, true);
  c->state = Connection::kAwaitingAccept;
}

// The pong brings this time back, so nothing has to be remembered about pings under way.
void SessionPeer::SendTimePingLocked(Connection* connection) {
  PeerControlMessage ping;
  ping.kind = kPeerControlTimePing;
  ping.time = GetTime();
  std::vector<uint8_t> bytes;
  WritePeerControlMessage(ping, &bytes);
  SendControlLocked(connection, bytes);
}

void SessionPeer::HandleEventLocked(const ENetEvent& event) {
  auto* c = static_cast<Connection*>(event.peer->data);
  switch (event.type) {
    case ENET_EVENT_TYPE_CONNECT: {
      // Our own attempts set the back pointer before any event can come, so an event without one
      // is a connect from outside. One whose data is not this protocol's number is reset before a
      // record is made for it.
      if (c == nullptr) {
        if (event.data != kSessionPeerMagic) {
          enet_peer_reset(event.peer);
          return;
        }
        auto incoming = std::make_unique<Connection>();
        incoming->peer = event.peer;
        ApplyTimeoutLocked(event.peer);
        incoming->address = FromEnet(event.peer->address);
        incoming->incoming = true;
        incoming->state = Connection::kAwaitingHello;
        incoming->nextAttemptMs = GetTime() + kHandshakeLimitMs;
        event.peer->data = incoming.get();
        // The accepting side speaks first, with its public key when secured.
        PeerControlMessage offer;
        offer.kind = kPeerControlOffer;
        offer.security = security_;
        offer.publicKey = keys_.publicKey;
        offer.cipher = BestLocalPeerCipher();
        std::vector<uint8_t> bytes;
        WritePeerControlMessage(offer, &bytes);
        SendControlLocked(incoming.get(), bytes, true);
        connections_.push_back(std::move(incoming));
        return;
      }
      // The attempt schedule ends here. Without a new deadline the time of the next attempt would
      // cut the handshake short.
      c->state = Connection::kAwaitingOffer;
      c->nextAttemptMs = GetTime() + kHandshakeLimitMs;
      return;
    }
    case ENET_EVENT_TYPE_RECEIVE:
      if (c != nullptr) {
        HandleReceivedLocked(c, event);
      } else {
        enet_packet_destroy(event.packet);
      }
      return;
    case ENET_EVENT_TYPE_DISCONNECT: {
      if (c == nullptr) return;
      // ENet is about to reuse the slot, so the links in both directions are cut before the state
      // decides what to tell the user.
      c->peer = nullptr;
      event.peer->data = nullptr;
      switch (c->state) {
        case Connection::kConnecting:
          return;  // this attempt failed; the schedule tries again
        case Connection::kAwaitingOffer:
        case Connection::kAwaitingAccept:
          if (!c->rejected) QueueNoticeLocked(kPeerMsgConnectionAttemptFailed, c);
          break;
        case Connection::kAccepted:
          QueueNoticeLocked(event.data == kCloseWithNotification ? kPeerMsgDisconnectionNotification
                                                                 : kPeerMsgConnectionLost,
                            c);
          break;
        // A connection still waiting for its hello was never announced, and a closing one was
        // either closed by the user or has had its notice, so both go quietly.
        default:
          break;
      }
      RemoveConnectionLocked(c);
      return;
    }
    default:
      return;
  }
}

// Owns the event's packet: each way out destroys it, unless a wrapped packet or
// HandleSealedUserPacketLocked has taken it over.
void SessionPeer::HandleReceivedLocked(Connection* c, const ENetEvent& event) {
  ENetPacket* received = event.packet;
  bool control = event.channelID == kControlChannel;
  // Before the keys are known everything comes in clear; after, only a reject may.
  bool clearReject = control && received->dataLength == 2 && received->data[0] == kPeerControlReject;
  if (c->keys.IsSet() && !clearReject) {
    // Opened in place: the packet keeps pointing into ENet's buffer, past the sequence number.
    const bool opened = received->dataLength >= kPeerSealOverhead &&
                        c->keys.Open(received->data, received->dataLength, received->data + 8);
    if (!opened) {
      enet_packet_destroy(received);
      if (c->state == Connection::kAccepted) {
        // Dropped and noticed, the connection kept: a changed packet says nothing about the others.
        QueueNoticeLocked(kPeerMsgTampered, c);
      } else if (c->state == Connection::kAwaitingAccept) {
        // The accept does not open: the two sides hold different keys.
        GiveUpLocked(c, kPeerMsgSecurityMismatch);
      }
      return;
    }
    // Cannot wrap, since a packet shorter than the overhead counts as not opened.
    const size_t length = received->dataLength - kPeerSealOverhead;
    if (control) {
      HandleControlLocked(c, received->data + 8, length);
    } else if (c->state == Connection::kAccepted) {
      HandleSealedUserPacketLocked(c, received, length);
      return;
    }
    enet_packet_destroy(received);
    return;
  }
  // Reached without keys, or with a reject in clear. A secured peer drops user packets here, so
  // nothing unsealed gets to its user.
  if (control) {
    HandleControlLocked(c, received->data, received->dataLength);
  } else if (c->state == Connection::kAccepted && !security_) {
    HandleUserPacketLocked(c, WrapReceived(received, 0, received->dataLength));
    return;  // the packet now owns ENet's buffer
  }
  enet_packet_destroy(received);
}

// Each kind is heeded in one state only, so a repeated or early message changes nothing. The
// states also tell the sides apart: an incoming connection never awaits an offer or an accept. The
// bytes stay the caller's to free.
void SessionPeer::HandleControlLocked(Connection* c, const uint8_t* data, size_t length) {
  PeerControlMessage m;
  if (!ParsePeerControlMessage(data, length, &m)) return;
  uint64_t now = GetTime();
  std::vector<uint8_t> bytes;
  switch (m.kind) {
    case kPeerControlOffer: {
      if (c->state != Connection::kAwaitingOffer) return;
      if (security_) {
        // A secured side needs the other's key; a plain offer or a key that yields no shared
        // secret is a key mismatch.
        c->cipher = AgreedPeerCipher(static_cast<PeerCipher>(m.cipher), BestLocalPeerCipher());
        if (!m.security || !c->keys.Derive(true, keys_, m.publicKey, c->cipher)) {
          GiveUpLocked(c, kPeerMsgSecurityMismatch);
          return;
        }
      }
      // A plain side answers a secured offer plainly: the accepting side refuses it with 21.
      SendHelloLocked(c);
      return;
    }
    case kPeerControlHello: {
      if (c->state != Connection::kAwaitingHello) return;
      c->guid.value = m.guid;
      uint8_t refusal = 0;
      int32_t accepted = 0;
      // This connection still awaits its hello and is not counted: with maxIncoming_ at 2 the
      // second client sees 1 and gets in, while the third sees 2 and is refused.
      for (auto& other : connections_) accepted += other->incoming && other->state == Connection::kAccepted ? 1 : 0;
      // A copy of its own, into which a sealed password is opened and which can be wiped
      // afterwards. Sized for the sealed form, it has more room than the opened bytes need.
      std::vector<uint8_t> password(m.password, m.password + m.passwordLength);
      // The first reason found is the one that is told: ban, security, password, then free places.
      // A client thus learns that the peer is full only after giving the right password.
      if (IsBannedLocked(c->address.binaryAddress, now)) {
        refusal = kPeerMsgConnectionBanned;
      } else if (m.security != security_) {
        refusal = kPeerMsgSecurityMismatch;
      } else if (security_) {
        // The sealed password opens only under the keys both sides derive.
        if (!c->keys.Derive(false, keys_, m.publicKey, static_cast<PeerCipher>(m.cipher)) ||
            m.passwordLength < kPeerSealOverhead ||
            !c->keys.Open(m.password, m.passwordLength, password.data())) {
          refusal = kPeerMsgSecurityMismatch;
        } else {
          // Cut to the opened length, as the bytes left behind it would make the comparison fail.
          password.resize(m.passwordLength - kPeerSealOverhead);
        }
      }
      if (refusal == 0 && !SameSecret(incomingPassword_, password.data(), password.size())) {
        refusal = kPeerMsgInvalidPassword;
      } else if (refusal == 0 && accepted >= maxIncoming_) {
        refusal = kPeerMsgNoFreeIncomingConnections;
      }
      // sodium_memzero is not optimised away, as a plain memset just before the vector dies might
      // be.
      if (!password.empty()) sodium_memzero(password.data(), password.size());
      if (refusal != 0) {
        RejectLocked(c, refusal);
        return;
      }
      c->state = Connection::kAccepted;
      // The connecting side derived its keys before it sent the hello, so it can already check
      // keyed tags.
      c->tagsKeyed = c->keys.IsSet();
      PeerControlMessage accept;
      accept.kind = kPeerControlAccept;
      accept.guid = guid_.value;
      accept.seenAs = c->address;
      accept.time = now;
      accept.echoed = m.time;
      WritePeerControlMessage(accept, &bytes);
      SendControlLocked(c, bytes);
      // The accept gives the connecting side its clock offset; this ping gets one for the
      // accepting side.
      SendTimePingLocked(c);
      QueueNoticeLocked(kPeerMsgNewIncomingConnection, c);
      return;
    }
    case kPeerControlAccept: {
      if (c->state != Connection::kAwaitingAccept) return;
      c->guid.value = m.guid;
      c->seenAs = m.seenAs;
      // Skipped when the local clock has gone back since the hello; the offset then waits for a
      // pong.
      if (now >= m.echoed) {
        uint64_t roundTrip = now - m.echoed;
        // Takes both ways as equally long. A hello sent at 1000, stamped 5020 by the other end and
        // answered at 1040 has a round trip of 40, so 5020 belongs to local 1020 and the offset is
        // 4000. The subtraction is unsigned and wraps for a remote clock that is behind; the cast
        // makes that a negative offset.
        c->clockOffset = static_cast<int64_t>(m.time - (m.echoed + roundTrip / 2));
        c->bestRoundTrip = roundTrip;
        c->haveOffset = true;
      }
      c->state = Connection::kAccepted;
      c->tagsKeyed = c->keys.IsSet();
      QueueNoticeLocked(kPeerMsgConnectionAccepted, c);
      return;
    }
    case kPeerControlReject: {
      if (c->state != Connection::kAwaitingAccept) return;
      uint8_t reason = m.reason;
      // The number comes from the other end and would go straight into the user's queue, so only
      // the four reasons a peer gives for refusing pass unchanged.
      if (reason != kPeerMsgNoFreeIncomingConnections && reason != kPeerMsgInvalidPassword &&
          reason != kPeerMsgSecurityMismatch && reason != kPeerMsgConnectionBanned) {
        reason = kPeerMsgConnectionAttemptFailed;
      }
      // The record stays until the disconnect that follows the reject removes it.
      c->rejected = true;
      QueueNoticeLocked(reason, c);
      return;
    }
    case kPeerControlTimePing: {
      if (c->state != Connection::kAccepted) return;
      PeerControlMessage pong;
      pong.kind = kPeerControlTimePong;
      pong.echoed = m.time;
      pong.time = now;
      WritePeerControlMessage(pong, &bytes);
      SendControlLocked(c, bytes);
      return;
    }
    case kPeerControlTimePong: {
      if (c->state != Connection::kAccepted || now < m.echoed) return;
      uint64_t roundTrip = now - m.echoed;
      // The sample with the shortest round trip bounds the offset most tightly; samples close to
      // it replace it, so that drifting clocks are followed.
      if (!c->haveOffset || roundTrip <= c->bestRoundTrip + 10) {
        // With a best round trip of 40, a sample of 50 still replaces the offset and one of 51 is
        // ignored. The best value itself only falls.
        c->clockOffset = static_cast<int64_t>(m.time - (m.echoed + roundTrip / 2));
        if (roundTrip < c->bestRoundTrip) c->bestRoundTrip = roundTrip;
        c->haveOffset = true;
      }
      return;
    }
    default:
      return;
  }
}

// Owns the packet and either queues it or frees it. It puts the sender on the packet, keeps out
// forged notices, takes the punch answers out and turns remote timestamps into local ones. An
// empty message is dropped first, because its number is read below.
void SessionPeer::HandleUserPacketLocked(Connection* c, SessionPacket* packet) {
  if (packet->length == 0) {
    FreePacket(packet);
    return;
  }
  packet->systemAddress = c->address;
  packet->guid = c->guid;
  // Notices are this peer's to raise: a remote peer may not forge a connection event, a pong or
  // a punch-through result by sending its number.
  size_t idOffset = packet->length > 9 && packet->data[0] == kPeerMsgTimestamp ? 9 : 0;
  uint8_t id = idOffset < packet->length ? packet->data[idOffset] : 0;
  // The facilitator may send three of the barred numbers, but only without a timestamp in front of
  // them.
  bool fromFacilitator = nat_ != nullptr && c->address == nat_->facilitator_ && idOffset == 0 &&
                         (id == kNatMsgTargetNotConnected || id == kNatMsgTargetUnresponsive ||
                          id == kNatMsgPunchAddress);
  if (IsPeerNoticeNumber(id) && !fromFacilitator) {
    FreePacket(packet);
    return;
  }
  // The facilitator's answer belongs to the punch-through client, not to the user.
  if (nat_ != nullptr && packet->data[0] == kNatMsgPunchAddress && c->address == nat_->facilitator_) {
    // The layout is that of WriteNatPunchAddress: the number, the guid in 1 to 8, the inverted
    // address in 9 to 12, the port in 13 and 14, and the initiator flag in 15. Another length is
    // dropped without touching the client.
    if (packet->length == 16) {
      uint64_t other = GetU64(packet->data + 1);
      uint32_t inverted = (uint32_t{packet->data[9]} << 24) | (uint32_t{packet->data[10]} << 16) |
                          (uint32_t{packet->data[11]} << 8) | packet->data[12];
      nat_->target_.value = other;
      nat_->targetAddress_.SetHostOrderAddress(~inverted);
      nat_->targetAddress_.port = static_cast<uint16_t>((packet->data[13] << 8) | packet->data[14]);
      nat_->initiator_ = packet->data[15] != 0;
      nat_->state_ = NatPunchthroughClient::kPunching;
      nat_->punchesSent_ = 0;
      // Due at once, so the first punch leaves at the next UpdatePunchLocked.
      nat_->nextPunchMs_ = GetTime();
    }
    FreePacket(packet);
    return;
  }
  if (packet->length >= 9 && packet->data[0] == kPeerMsgTimestamp && c->haveOffset) {
    // With an offset of 4000 the remote time 5020 becomes 1020 on the local clock; unsigned
    // wrapping makes negative offsets work too. The result is written back in place. While no
    // offset is known, the time stays in the sender's clock.
    uint64_t local = GetU64(packet->data + 1) - static_cast<uint64_t>(c->clockOffset);
    for (int i = 0; i < 8; ++i) packet->data[1 + i] = static_cast<uint8_t>(local >> ((7 - i) * 8));
  }
  incoming_.push_back(packet);
}

// entry point for the facilitator side of the punch-through, which tests play; game is only a client.
size_t WriteNatPunchAddress(PeerGuid other, const SystemAddress& otherAddress, bool initiator, uint8_t* out,
                            size_t capacity) {
  // Returns 0 and leaves out untouched when the 16 bytes do not fit.
  if (capacity < 16) return 0;
  out[0] = kNatMsgPunchAddress;
  for (int i = 0; i < 8; ++i) out[1 + i] = static_cast<uint8_t>(other.value >> ((7 - i) * 8));
  uint32_t inverted = ~otherAddress.GetHostOrderAddress();
  for (int i = 0; i < 4; ++i) out[9 + i] = static_cast<uint8_t>(inverted >> ((3 - i) * 8));
  out[13] = static_cast<uint8_t>(otherAddress.port >> 8);
  out[14] = static_cast<uint8_t>(otherAddress.port);
  out[15] = initiator ? 1 : 0;
  return 16;
}

bool NatPunchthroughClient::OpenNat(PeerGuid target, const SystemAddress& facilitator) {
  return peer_ != nullptr && peer_->RequestPunchthrough(this, target, facilitator);
}

// While attached, the change goes through the peer, because service passes read the facilitator
// under that peer's mutex.
void NatPunchthroughClient::SetFacilitator(const SystemAddress& facilitator) {
  if (peer_ != nullptr) {
    peer_->SetPunchFacilitator(this, facilitator);
  } else {
    facilitator_ = facilitator;
  }
}

void SessionPeer::SetPunchFacilitator(NatPunchthroughClient* client, const SystemAddress& facilitator) {
  std::lock_guard<std::mutex> lock(mutex_);
  client->facilitator_ = facilitator;
}

// Sends the facilitator the target's guid on ordering channel 0; the answer arrives later in
// HandleUserPacketLocked. The client is changed only once the request is queued, so a failure
// leaves it as it was.
bool SessionPeer::RequestPunchthrough(NatPunchthroughClient* client, PeerGuid target,
                                      const SystemAddress& facilitator) {
  std::lock_guard<std::mutex> lock(mutex_);
  Connection* c = FindLocked(facilitator);
  if (host_ == nullptr || c == nullptr || c->state != Connection::kAccepted || c->peer == nullptr) {
    SetErrorLocked("the facilitator is not connected");
    return false;
  }
  uint8_t request[9];
  request[0] = kNatMsgPunchRequest;
  for (int i = 0; i < 8; ++i) request[1 + i] = static_cast<uint8_t>(target.value >> ((7 - i) * 8));
  bool queued;
  if (c->keys.IsSet()) {
    queued = QueueSealedLocked(c, 0, ENET_PACKET_FLAG_RELIABLE, request, sizeof(request));
  } else {
    ENetPacket* packet = enet_packet_create(request, sizeof(request), ENET_PACKET_FLAG_RELIABLE);
    queued = packet != nullptr && enet_peer_send(c->peer, 0, packet) == 0;
    if (!queued && packet != nullptr) enet_packet_destroy(packet);
  }
  if (!queued) {
    SetErrorLocked("the punch-through request could not be sent");
    return false;
  }
  client->facilitator_ = facilitator;
  client->target_ = target;
  client->state_ = NatPunchthroughClient::kRequested;
  return true;
}

// Detaches the former client first; null only detaches. Attaching sets the client to idle, so a
// punch-through under way ends without a result. The peer keeps a plain pointer, so the client
// must be detached before it is destroyed.
void SessionPeer::AttachNatPunchthrough(NatPunchthroughClient* client) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (nat_ != nullptr) nat_->peer_ = nullptr;
  nat_ = client;
  if (client != nullptr) {
    client->peer_ = this;
    client->state_ = NatPunchthroughClient::kIdle;
  }
}

size_t SessionPeer::GetQueuedPacketCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return incoming_.size();
}

bool SessionPeer::IsConnected(const SystemAddress& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  Connection* c = FindLocked(address);
  return c != nullptr && c->state == Connection::kAccepted;
}

void SessionPeer::SetConnectionTimeout(uint32_t milliseconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  timeoutMs_ = milliseconds;
  for (auto& c : connections_) {
    if (c->peer != nullptr) ApplyTimeoutLocked(c->peer);
  }
}

void SessionPeer::ApplyTimeoutLocked(ENetPeer* peer) {
  // With equal minimum and maximum, ENet gives up after that long without an acknowledgement,
  // whatever the round trip; the 0 keeps its default limit. A time-out of 0 leaves the peer's
  // present values alone.
  if (timeoutMs_ > 0) enet_peer_timeout(peer, 0, timeoutMs_, timeoutMs_);
}

// A name stands in the list once: registering it again replaces the function and its data in
// place. The list has a mutex of its own, so it can change without waiting for a service pass.
bool SessionPeer::RegisterRemoteCall(const char* name, RemoteCallFunction function, void* userData) {
  if (name == nullptr || function == nullptr || name[0] == '\0' || std::strlen(name) > kMaxRemoteCallNameLength) {
    return false;
  }
  std::lock_guard<std::mutex> lock(callsMutex_);
  for (NamedCall& call : remoteCalls_) {
    if (call.name == name) {
      call.function = function;
      call.userData = userData;
      return true;
    }
  }
  remoteCalls_.push_back({name, function, userData});
  return true;
}

// A call that HandleRemoteCall has already looked up still runs after this returns, so its user
// data must live until then.
void SessionPeer::UnregisterRemoteCall(const char* name) {
  if (name == nullptr) return;
  std::lock_guard<std::mutex> lock(callsMutex_);
  for (size_t i = 0; i < remoteCalls_.size(); ++i) {
    if (remoteCalls_[i].name == name) {
      remoteCalls_.erase(remoteCalls_.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

bool SessionPeer::SendBytes(const std::vector<uint8_t>& bytes, PacketPriority priority, PacketReliability reliability,
                            int32_t orderingChannel, const SystemAddress& address, bool broadcast) {
  return Send(bytes.data(), bytes.size(), priority, reliability, orderingChannel, address, broadcast);
}

bool SessionPeer::CallRemote(const char* name, const uint8_t* bits, uint32_t bitCount, PacketPriority priority,
                             PacketReliability reliability, int32_t orderingChannel, const SystemAddress& address,
                             bool broadcast, bool includeTimestamp) {
  const uint64_t now = GetTime();
  return CallRemoteAt(name, bits, bitCount, priority, reliability, orderingChannel, address, broadcast,
                      includeTimestamp ? &now : nullptr);
}

// A null timestamp sends none. When the message cannot be written, nothing is sent and the result
// is false.
bool SessionPeer::CallRemoteAt(const char* name, const uint8_t* bits, uint32_t bitCount, PacketPriority priority,
                               PacketReliability reliability, int32_t orderingChannel, const SystemAddress& address,
                               bool broadcast, const uint64_t* timestamp, const int32_t* origin) {
  std::vector<uint8_t> bytes;
  if (!WriteRemoteCallMessage(name, bits, bitCount, timestamp != nullptr, timestamp != nullptr ? *timestamp : 0,
                              &bytes, origin)) {
    return false;
  }
  return SendBytes(bytes, priority, reliability, orderingChannel, address, broadcast);
}

bool SessionPeer::CallRemoteRelayed(const char* name, const uint8_t* bits, uint32_t bitCount, PacketPriority priority,
                                    PacketReliability reliability, int32_t orderingChannel,
                                    const SystemAddress& relay, bool fromServer, const SystemAddress& finalAddress,
                                    bool includeTimestamp) {
  const uint64_t now = GetTime();
  return CallRemoteRelayedAt(name, bits, bitCount, priority, reliability, orderingChannel, relay, fromServer,
                             finalAddress, includeTimestamp ? &now : nullptr);
}

// Puts a routing prefix ahead of the call and sends it to the relay alone. Towards a client the
// prefix is seven bytes: the marker, the inverted address and the port of the final receiver.
// Towards the server it is the marker only, and finalAddress is not used.
bool SessionPeer::CallRemoteRelayedAt(const char* name, const uint8_t* bits, uint32_t bitCount,
                                      PacketPriority priority, PacketReliability reliability, int32_t orderingChannel,
                                      const SystemAddress& relay, bool fromServer, const SystemAddress& finalAddress,
                                      const uint64_t* timestamp, const int32_t* origin) {
  std::vector<uint8_t> bytes;
  if (fromServer) {
    bytes.push_back(kRelayPrefixToClient);
    uint32_t inverted = ~finalAddress.GetHostOrderAddress();
    for (int i = 3; i >= 0; --i) bytes.push_back(static_cast<uint8_t>(inverted >> (i * 8)));
    bytes.push_back(static_cast<uint8_t>(finalAddress.port >> 8));
    bytes.push_back(static_cast<uint8_t>(finalAddress.port));
  } else {
    bytes.push_back(kRelayPrefixToServer);
  }
  if (!WriteRemoteCallMessage(name, bits, bitCount, timestamp != nullptr, timestamp != nullptr ? *timestamp : 0,
                              &bytes, origin)) {
    return false;
  }
  return SendBytes(bytes, priority, reliability, orderingChannel, relay, false);
}

// Finds the function under callsMutex_ and calls it after the lock is gone, so it may register,
// unregister or send. The parameters are local to this call, so the function must copy what it
// wants to keep. kRemoteCallDone says that it ran, not what came of it.
int32_t SessionPeer::HandleRemoteCall(const uint8_t* data, size_t length, const SystemAddress& sender) {
  RemoteCallMessage message;
  if (!ParseRemoteCallMessage(data, length, &message)) return kRemoteCallMalformed;
  RemoteCallFunction function = nullptr;
  void* userData = nullptr;
  {
    // The first byte is compared before the call to memcmp: most names differ in it.
    auto names = [&](const NamedCall& call) {
      return call.name.size() == message.nameLength &&
             (message.nameLength == 0 || call.name[0] == message.name[0]) &&
             std::memcmp(call.name.data(), message.name, message.nameLength) == 0;
    };
    std::lock_guard<std::mutex> lock(callsMutex_);
    // Calls come in runs of one name: the last one found is tried first. An index left stale by an
    // unregistration only fails the comparison.
    if (lastCallIndex_ >= remoteCalls_.size() || !names(remoteCalls_[lastCallIndex_])) {
      // The size of the list stands for no match, and the bounds check sends the next call to a
      // full search.
      lastCallIndex_ = remoteCalls_.size();
      for (size_t i = 0; i < remoteCalls_.size(); ++i) {
        if (names(remoteCalls_[i])) {
          lastCallIndex_ = i;
          break;
        }
      }
    }
    if (lastCallIndex_ < remoteCalls_.size()) {
      function = remoteCalls_[lastCallIndex_].function;
      userData = remoteCalls_[lastCallIndex_].userData;
    }
  }
  if (function == nullptr) return kRemoteCallUnknownName;
  RemoteCallParameters parameters;
  parameters.input = message.bits;
  parameters.numberOfBitsOfData = message.bitCount;
  parameters.sender = sender;
  parameters.hasTimestamp = message.hasTimestamp;
  parameters.remoteTimestamp = message.timestamp;
  parameters.peer = this;
  parameters.hasOrigin = message.hasOrigin;
  parameters.origin = message.origin;
  parameters.name = message.name;
  parameters.nameLength = message.nameLength;
  function(&parameters, userData);
  return kRemoteCallDone;
}

// Works outside any connection and is not repeated when lost. The local time goes along and comes
// back in the pong, from which the caller can work out the round trip.
bool SessionPeer::PingUnconnected(const char* host, uint16_t port, bool onlyReplyOnAcceptingConnections) {
  ENetAddress address;
  if (!ResolveTarget(host, port, &address)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!CheckStartedLocked()) return false;
  SendSideDatagramLocked(kSideDatagramPing, GetTime(), onlyReplyOnAcceptingConnections, FromEnet(address));
  return true;
}

// Goes straight to the socket, past ENet's queues and without a tag, so the host must be open. A
// failed send is treated like a datagram lost on the way.
void SessionPeer::SendSideDatagramLocked(uint8_t kind, uint64_t value, bool onlyIfAccepting, const SystemAddress& to) {
  PeerSideDatagram datagram;
  datagram.kind = kind;
  datagram.value = value;
  datagram.onlyIfAccepting = onlyIfAccepting;
  std::vector<uint8_t> bytes;
  WritePeerSideDatagram(datagram, &bytes);
  ENetAddress address;
  address.host = to.binaryAddress;
  address.port = to.port;
  ENetBuffer buffer;
  buffer.data = bytes.data();
  buffer.dataLength = bytes.size();
  enet_socket_send(host_->socket, &address, &buffer, 1);
}

// ENet calls this for each datagram before reading it: 1 ends its handling here, 0 lets ENet go
// on. The thread that services the host holds the mutex already. Side datagrams are looked for
// first, as they have no tag and would fail a secured peer's check.
int SessionPeer::InterceptDatagram(ENetHost* host, ENetEvent*) {
  SessionPeer* self = tServicingPeer;
  if (self == nullptr || self->host_ != host) return 0;
  uint8_t* data = host->receivedData;
  const size_t length = host->receivedDataLength;
  const SystemAddress from = FromEnet(host->receivedAddress);
  PeerSideDatagram datagram;
  if (ParsePeerSideDatagram(data, length, &datagram)) {
    self->HandleSideDatagramLocked(data, length, from);
    return 1;
  }
  if (self->security_) return self->VerifyDatagramLocked(data, length, from) ? 0 : 1;
  if (!IsPeerConnect(data, length, false) && IsPeerConnect(data, length, true)) {
    // A secured peer's connect reaches a plain one: neither could read the other's datagrams.
    DatagramHeader header;
    ReadDatagramHeader(data, length, &header);
    uint32_t sent;
    std::memcpy(&sent, data + header.size, sizeof(sent));
    // The sender computed the tag with the connection's id in this field, which is 0 in a connect,
    // so the same must stand there when the tag is worked out again.
    const uint32_t unset = 0;
    std::memcpy(data + header.size, &unset, sizeof(unset));
    const PeerBytes whole{data, length};
    if (KeylessDatagramTag(&whole, 1) == sent) {
      self->SendSideDatagramLocked(kSideDatagramSecurityMismatch, 0, false, from);
      return 1;
    }
    // Not such a connect after all: the bytes are put back, since ENet reads the datagram next.
    std::memcpy(data + header.size, &sent, sizeof(sent));
  }
  return 0;
}

bool SessionPeer::VerifyDatagramLocked(uint8_t* data, size_t length, const SystemAddress& from) {
  // Cleared first, because ENet reuses its buffer and an old result could otherwise match a new
  // datagram at the same place and length.
  verified_.data = nullptr;
  DatagramHeader header;
  if (!ReadDatagramHeader(data, length, &header) || length < header.size + sizeof(uint32_t)) return false;
  ENetPeer* peer = nullptr;
  if (header.peerId != ENET_PROTOCOL_MAXIMUM_PEER_ID) {
    // The id comes from the network and is about to index the host's peers.
    if (header.peerId >= host_->peerCount) return false;
    peer = &host_->peers[header.peerId];
    // Not this peer's: ENet drops it before it reads the tag.
    if (peer->address.host != from.binaryAddress || peer->address.port != from.port) return true;
  }
  Connection* c = peer != nullptr ? static_cast<Connection*>(peer->data) : nullptr;
  // The tag covers the datagram with the connection's id in its place, as ENet computes it.
  uint8_t* field = data + header.size;
  uint32_t sent;
  std::memcpy(&sent, field, sizeof(sent));
  const uint32_t connectId = peer != nullptr ? peer->connectID : 0;
  std::memcpy(field, &connectId, sizeof(connectId));
  const PeerBytes whole{data, length};
  bool valid = false;
  uint32_t tag = 0;
  if (c != nullptr && c->keys.IsSet()) {
    tag = c->keys.DatagramTag(false, &whole, 1);
    valid = tag == sent;
    if (valid) c->otherTagsKeyed = true;
  }
  if (!valid && (c == nullptr || !c->otherTagsKeyed)) {
    // The handshake's datagrams, before the other end holds the keys.
    tag = KeylessDatagramTag(&whole, 1);
    valid = tag == sent;
  }
  std::memcpy(field, &sent, sizeof(sent));
  if (valid) {
    // Kept for ENet's own check, which follows. TagDatagram could not tell by itself whether a
    // keyed or a keyless tag was the right one here.
    verified_ = {data, length, tag};
    return true;
  }
  if (c != nullptr && c->state == Connection::kAccepted) {
    // Dropped and noticed, the connection kept, as for a user packet that does not open.
    QueueNoticeLocked(kPeerMsgTampered, c);
  } else if (peer == nullptr && IsPeerConnect(data, length, false)) {
    // An untagged connect from a plain peer: it is told why, so that it need not run out of
    // attempts.
    SendSideDatagramLocked(kSideDatagramSecurityMismatch, 0, false, from);
  }
  return false;
}

// Gives ENet the tag for a datagram. It is keyless when no peer is being serviced, when the
// connection cannot be found, and until this end has accepted it.
uint32_t SessionPeer::TagDatagram(const PeerBytes* parts, size_t count) {
  SessionPeer* self = tServicingPeer;
  if (self == nullptr) return KeylessDatagramTag(parts, count);
  // ENet asks again for the tag of the datagram the intercept has just checked.
  if (count == 1 && parts[0].data == self->verified_.data && parts[0].length == self->verified_.length) {
    self->verified_.data = nullptr;
    return self->verified_.tag;
  }
  // A datagram going out: its header ends in the tag's place, which holds the connection's id.
  const auto* header = static_cast<const uint8_t*>(parts[0].data);
  const size_t headerLength = parts[0].length;
  // The shortest header is two bytes and the tag's four; anything less has no id to read.
  if (headerLength < 2 + sizeof(uint32_t)) return KeylessDatagramTag(parts, count);
  uint32_t connectId;
  std::memcpy(&connectId, header + headerLength - sizeof(uint32_t), sizeof(connectId));
  DatagramHeader read;
  ReadDatagramHeader(header, headerLength, &read);
  // A datagram that carries no connection id yet, such as a connect, belongs to the handshake and
  // gets the keyless tag.
  if (connectId != 0) {
    for (auto& c : self->connections_) {
      if (c->peer != nullptr && c->peer->connectID == connectId && c->peer->outgoingPeerID == read.peerId) {
        if (c->tagsKeyed && c->keys.IsSet()) return c->keys.DatagramTag(true, parts, count);
        break;
      }
    }
  }
  return KeylessDatagramTag(parts, count);
}

void SessionPeer::HandleSideDatagramLocked(const uint8_t* data, size_t length, const SystemAddress& from) {
  PeerSideDatagram datagram;
  if (!ParsePeerSideDatagram(data, length, &datagram)) return;
  switch (datagram.kind) {
    case kSideDatagramPing: {
      int32_t accepted = 0;
      for (auto& c : connections_) accepted += c->incoming && c->state == Connection::kAccepted ? 1 : 0;
      // A full peer stays silent when the ping asked for that, so a missing pong may mean full as
      // well as unreachable.
      if (datagram.onlyIfAccepting && accepted >= maxIncoming_) return;
      SendSideDatagramLocked(kSideDatagramPong, datagram.value, false, from);
      return;
    }
    case kSideDatagramPong: {
      // The number and then the time that the ping carried, most significant byte first. The guid
      // keeps its default, as no connection is involved.
      SessionPacket* packet = NewPacket(9);
      packet->systemAddress = from;
      packet->data[0] = kPeerMsgPong;
      for (int i = 0; i < 8; ++i) packet->data[1 + i] = static_cast<uint8_t>(datagram.value >> ((7 - i) * 8));
      incoming_.push_back(packet);
      return;
    }
    case kSideDatagramSecurityMismatch: {
      // Only an attempt of ours still waiting for its connection hears it.
      Connection* c = FindLocked(from);
      if (c == nullptr || c->incoming || c->state != Connection::kConnecting) return;
      if (c->peer != nullptr) {
        c->peer->data = nullptr;
        enet_peer_reset(c->peer);
        c->peer = nullptr;
      }
      QueueNoticeLocked(kPeerMsgSecurityMismatch, c);
      RemoveConnectionLocked(c);
      return;
    }
    case kSideDatagramPunch:
    case kSideDatagramPunchReply: {
      // Only the peer the facilitator named; a late punch after success is still answered.
      if (nat_ == nullptr || nat_->target_.value != datagram.value || nat_->targetAddress_ != from) return;
      // Until the facilitator answers, target_ names the new peer while targetAddress_ may still
      // be that of an earlier one.
      if (nat_->state_ == NatPunchthroughClient::kRequested) return;
      // Each side sends its own guid, which the receiver compares with the target it was given.
      if (datagram.kind == kSideDatagramPunch) SendSideDatagramLocked(kSideDatagramPunchReply, guid_.value, false, from);
      if (nat_->state_ == NatPunchthroughClient::kPunching) FinishPunchLocked(true);
      return;
    }
    default:
      return;
  }
}

// Sends one punch per interval. Failure is declared an interval after the last one, which leaves
// time for its reply: with 3 attempts at 100 ms, punches would go at 0, 100 and 200 and the
// failure come at 300.
void SessionPeer::UpdatePunchLocked(uint64_t now) {
  if (nat_ == nullptr || nat_->state_ != NatPunchthroughClient::kPunching || now < nat_->nextPunchMs_) return;
  if (nat_->punchesSent_ >= kNatPunchAttempts) {
    FinishPunchLocked(false);
    return;
  }
  SendSideDatagramLocked(kSideDatagramPunch, guid_.value, false, nat_->targetAddress_);
  ++nat_->punchesSent_;
  nat_->nextPunchMs_ = now + kNatPunchIntervalMs;
}

// Queues the result with the target's address and guid. The second byte marks the initiator, as 1
// after a success and 0x80 after a failure, and is 0 otherwise. The target stays stored when the
// state goes idle, because late punches are still checked against it.
void SessionPeer::FinishPunchLocked(bool succeeded) {
  SessionPacket* packet = NewPacket(2);
  packet->systemAddress = nat_->targetAddress_;
  packet->guid = nat_->target_;
  if (succeeded) {
    packet->data[0] = kNatMsgPunchSucceeded;
    packet->data[1] = nat_->initiator_ ? 1 : 0;
  } else {
    packet->data[0] = kNatMsgPunchFailed;
    packet->data[1] = nat_->initiator_ ? 0x80 : 0;
  }
  incoming_.push_back(packet);
  nat_->state_ = NatPunchthroughClient::kIdle;
}
