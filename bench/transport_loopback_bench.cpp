// Messages per second on a reliable channel between two transport hosts over loopback, against the
// same exchange between two ENet hosts in this program, with a raw UDP echo as the floor. A
// connection sends one packet per send interval (1 ms at the least), so its rate is bounded by how
// many messages one packet holds: the benchmark runs datagrams of 1,600 bytes (an ordinary network's
// size) and of 65,000 bytes (what loopback carries), with small messages combined. The round trip of
// one message and its answer is printed beside the raw UDP echo's.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <enet/enet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <numeric>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "network/tests/transport/loopback_udp_socket.h"
#include "network/transport/transport_messages.h"
#include "network/transport/transport_service.h"

namespace {

// CPU time of one thread, by its kernel id, in nanoseconds: Linux names a thread's CPU clock by its
// id (the clock id glibc's pthread_getcpuclockid builds).
double ThreadCpuNs(uint32_t threadId) {
  const clockid_t clock = static_cast<clockid_t>((~static_cast<clockid_t>(threadId) << 3) | 6);
  timespec t{};
  if (clock_gettime(clock, &t) != 0) return 0;
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// The three figures of a thread's schedstat, by its kernel id: its time on a processor, its time
// runnable but waiting for one (both in nanoseconds), and the times it was put on one (for a thread
// that only waits and works, one more per wake); all 0 where the kernel does not keep them.
struct SchedStat {
  double runningNs = 0;
  double waitingNs = 0;
  double runs = 0;
};
SchedStat ReadSchedStat(uint32_t threadId) {
  char path[64];
  std::snprintf(path, sizeof(path), "/proc/self/task/%u/schedstat", threadId);
  FILE* file = std::fopen(path, "r");
  SchedStat stat;
  if (file == nullptr) return stat;
  unsigned long long running = 0;
  unsigned long long waiting = 0;
  unsigned long long runs = 0;
  if (std::fscanf(file, "%llu %llu %llu", &running, &waiting, &runs) == 3) {
    stat = {static_cast<double>(running), static_cast<double>(waiting), static_cast<double>(runs)};
  }
  std::fclose(file);
  return stat;
}
double ThreadQueueWaitNs(uint32_t threadId) { return ReadSchedStat(threadId).waitingNs; }
double ThreadRunCount(uint32_t threadId) { return ReadSchedStat(threadId).runs; }

double CallerCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}


// Messages of one exchange; the large datagrams carry enough for their rate to show past the first
// packet's wait.
constexpr uint32_t kMessages = 2000;
constexpr uint32_t kLargeDatagramMessages = 20000;

double NowNs() {
  return static_cast<double>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

// The connection's send interval: the least pacing the settings allow; and its acknowledgement delay.
constexpr uint32_t kSendIntervalMs = 1;
constexpr uint32_t kAckDelayMs = 1;

// A caller that finds nothing to receive gives its processor up for one send interval (no packet
// can come sooner), as a game polls once a frame, so that the CPU rows count the work on the
// messages and not the polling of an empty queue. Both sides of a CPU row wait alike, and neither is
// charged for the wait itself: a blocking sleep costs a thread 10-15 us of processor time on a busy
// machine, which is the caller's frame loop and not the transport, and the paced engine, which needs
// many more rests to receive the same messages, would otherwise pay for its pacing in that coin.
double restCpuNs = 0;
uint64_t restCount = 0;
void RestBetweenPolls() {
  const double start = CallerCpuNs();
  std::this_thread::sleep_for(std::chrono::milliseconds(kSendIntervalMs));
  restCpuNs += CallerCpuNs() - start;
  ++restCount;
}

// What one wake of a waiting thread costs it on this machine, with no work to do: the processor
// time of a thread that waits in poll for a send interval, per wait. A paced connection's worker
// pays it at least once per packet.
double ThreadWakeFloorNs() {
  constexpr int kWaits = 200;
  double total = 0;
  std::thread waiter([&] {
    const double start = CallerCpuNs();
    for (int i = 0; i < kWaits; ++i) poll(nullptr, 0, static_cast<int>(kSendIntervalMs));
    total = CallerCpuNs() - start;
  });
  waiter.join();
  return total / kWaits;
}

// An exchange that makes no progress for a minute has lost its connection (a peer that timed out
// while the other library's rows ran): the program stops with a message instead of waiting forever.
struct StallGuard {
  double lastProgress = NowNs();
  void Progress() { lastProgress = NowNs(); }
  void Check(const char* side) const {
    if (NowNs() - lastProgress < 60e9) return;
    std::fprintf(stderr, "%s exchange stalled for a minute: its connection is lost\n", side);
    std::abort();
  }
};

struct DatagramShape {
  uint16_t packetSize;
  uint16_t maxCombinedSize;
  uint16_t maxCombinedCount;
};
// Room for 1,500-byte messages with their headers; the default combining.
constexpr DatagramShape kSmallDatagrams = {1600, 100, 10};
// Up to about 980 small messages, or 43 of 1,500 bytes, in one packet; combining the large ones keeps
// the 64 slots of the resend ring from bounding the rate first.
constexpr DatagramShape kLargeDatagrams = {65000, 1600, 1000};

// Two hosts of one service, one connection between them, already established.
// With polled set the service runs without a thread (reactor mode 2) and the caller steps it when it
// finds nothing to receive, as ENet's caller services its hosts.
struct EngineLoopback {
  explicit EngineLoopback(const DatagramShape& shape, bool polledValue = false)
      : polled(polledValue), service(Settings(shape, polledValue)) {
    ConnectionSettings connection;
    connection.AddChannel(kChannelReliable);
    connection.SetLongAcks(true);
    connection.SetPacketSize(shape.packetSize);
    connection.SetMaxCombinedSize(shape.maxCombinedSize);
    connection.SetMaxCombinedCount(shape.maxCombinedCount);
    connection.SetMinSendInterval(kSendIntervalMs);
    connection.SetAckDelay(kAckDelayMs);
    connection.SetDisconnectTimeout(15000);
    connection.SetMaxQueuedMessages(kQueuedMessages);
    HostLayout layout(connection, 2);
    layout.receivePoolSize = 8192;
    layout.sendPoolSize = 8192;
    server = service.AddHost(layout, "127.0.0.1", 0, 0, 0);
    client = service.AddHost(layout, "127.0.0.1", 0, 0, 0);
    while (service.HostOf(server)->hostState.load() != kHostLive || service.HostOf(client)->hostState.load() != kHostLive) {
      Pump();
      service.ProcessHostCommands();
    }
    TransportError error;
    clientId = service.Connect(client, "127.0.0.1", GetHostPort(service.HostOf(server)), 0, &error);
    int connected = 0;
    while (connected < 2) {
      if (Receive() == kTransportEventConnected) ++connected;
    }
  }
  // Every queued message holds a block of the largest packet's size, so the queue is kept short.
  static constexpr uint16_t kQueuedMessages = 2100;
  static TransportSettings Settings(const DatagramShape& shape, bool polled) {
    TransportSettings settings;
    settings.reactorMode = polled ? 2 : 0;
    settings.wakeIntervalMs = 1;
    settings.receivePoolSize = 512;
    settings.sendPoolSize = 2 * kQueuedMessages + 256;
    settings.maxPacketSize = static_cast<uint16_t>(shape.packetSize + 100);
    return settings;
  }
  void Pump() {
    if (polled) service.Worker()->Step();
  }
  // A caller's rest between exchanges: a polled service is stepped each send interval meanwhile, as a
  // game steps it each frame, so that its timers (the repeated acknowledgements) run in the rest and
  // not at the start of the next exchange.
  void Rest(std::chrono::milliseconds length) {
    if (!polled) {
      std::this_thread::sleep_for(length);
      return;
    }
    const auto end = std::chrono::steady_clock::now() + length;
    while (std::chrono::steady_clock::now() < end) {
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(kSendIntervalMs));
    }
  }
  TransportEvent Receive() {
    int32_t host;
    uint16_t id;
    uint8_t channel;
    uint32_t size;
    TransportError error;
    const TransportEvent event = service.Receive(&host, &id, &channel, buffer, sizeof(buffer), &size, &error);
    if (event != kTransportEventNothing || !polled) return event;
    Pump();
    return service.Receive(&host, &id, &channel, buffer, sizeof(buffer), &size, &error);
  }
  // perInterval 0 queues every message at once; otherwise the caller hands over that many per rest.
  void Exchange(uint32_t size, uint32_t count, bool rest = false, uint32_t perInterval = 0) {
    uint32_t sent = 0;
    uint32_t received = 0;
    uint32_t allowed = perInterval == 0 ? count : perInterval;
    TransportError error;
    StallGuard guard;
    while (received < count) {
      while (sent < count && sent < allowed && service.Send(client, clientId, 0, payload, size, &error)) ++sent;
      if (Receive() == kTransportEventDataReceived) {
        ++received;
        guard.Progress();
      } else {
        guard.Check("The engine's");
        if (rest) RestBetweenPolls();
        allowed += perInterval;
      }
    }
  }
  // CPU both ends spend: the caller's thread and the service's worker.
  double CpuNs() { return CallerCpuNs() + WorkerCpuNs(); }
  double WorkerCpuNs() { return polled ? 0 : ThreadCpuNs(service.Worker()->ThreadId()); }
  double WorkerQueueWaitNs() { return polled ? 0 : ThreadQueueWaitNs(service.Worker()->ThreadId()); }
  // One message out and the same message back.
  void RoundTrip(uint32_t size) {
    TransportError error;
    while (!service.Send(client, clientId, 0, payload, size, &error)) {
    }
    int32_t host;
    uint16_t id;
    uint8_t channel;
    uint32_t received;
    for (;;) {
      const TransportEvent event = service.Receive(&host, &id, &channel, buffer, sizeof(buffer), &received, &error);
      if (event != kTransportEventDataReceived) {
        if (event == kTransportEventNothing) Pump();
        continue;
      }
      if (host == client) return;
      while (!service.Send(server, id, 0, buffer, received, &error)) {
      }
    }
  }
  bool polled = false;
  TransportService service;
  int32_t server = -1;
  int32_t client = -1;
  uint16_t clientId = 0;
  uint8_t payload[1500] = {};
  uint8_t buffer[2048];
};

EngineLoopback* SmallEngine() {
  static EngineLoopback* engine = new EngineLoopback(kSmallDatagrams);
  return engine;
}

EngineLoopback* LargeEngine() {
  static EngineLoopback* engine = new EngineLoopback(kLargeDatagrams);
  return engine;
}

struct EnetLoopback {
  EnetLoopback() {
    enet_initialize();
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    address.port = 0;
    server = enet_host_create(&address, 4, 1, 0, 0);
    client = enet_host_create(nullptr, 1, 1, 0, 0);
    if (server == nullptr || client == nullptr) std::abort();
    ENetAddress target{};
    enet_address_set_host(&target, "127.0.0.1");
    target.port = server->address.port;
    peer = enet_host_connect(client, &target, 1, 0);
    bool up = false;
    while (!up) {
      ENetEvent event;
      while (enet_host_service(server, &event, 0) > 0) {
      }
      while (enet_host_service(client, &event, 1) > 0) up = up || event.type == ENET_EVENT_TYPE_CONNECT;
    }
  }
  ~EnetLoopback() {
    enet_host_destroy(client);
    enet_host_destroy(server);
    enet_deinitialize();
  }
  void Exchange(uint32_t size, uint32_t count, bool rest = false, uint32_t perInterval = 0) {
    uint32_t sent = 0;
    uint32_t allowed = perInterval == 0 ? count : perInterval;
    uint32_t received = 0;
    StallGuard guard;
    while (received < count) {
      for (; sent < count && sent < allowed; ++sent) {
        enet_peer_send(peer, 0, enet_packet_create(payload, size, ENET_PACKET_FLAG_RELIABLE));
      }
      ENetEvent event;
      enet_host_service(client, &event, 0);
      bool any = false;
      while (enet_host_service(server, &event, 0) > 0) {
        if (event.type == ENET_EVENT_TYPE_RECEIVE) {
          ++received;
          any = true;
          enet_packet_destroy(event.packet);
        }
      }
      if (any) {
        guard.Progress();
      } else {
        guard.Check("ENet's");
        if (rest) RestBetweenPolls();
        allowed += perInterval;
      }
    }
  }
  // One reliable message out and the server's answer back, both hosts serviced without a wait.
  void RoundTrip(uint32_t size) {
    enet_peer_send(peer, 0, enet_packet_create(payload, size, ENET_PACKET_FLAG_RELIABLE));
    bool answered = false;
    while (!answered) {
      ENetEvent event;
      while (enet_host_service(server, &event, 0) > 0) {
        if (event.type != ENET_EVENT_TYPE_RECEIVE) continue;
        enet_peer_send(event.peer, 0, enet_packet_create(payload, size, ENET_PACKET_FLAG_RELIABLE));
        enet_packet_destroy(event.packet);
        enet_host_flush(server);
      }
      while (enet_host_service(client, &event, 0) > 0) {
        if (event.type != ENET_EVENT_TYPE_RECEIVE) continue;
        answered = true;
        enet_packet_destroy(event.packet);
      }
    }
  }
  ENetHost* server = nullptr;
  ENetHost* client = nullptr;
  ENetPeer* peer = nullptr;
  uint8_t payload[1500] = {};
};

EngineLoopback* PolledSmallEngine() {
  static EngineLoopback* engine = new EngineLoopback(kSmallDatagrams, true);
  return engine;
}

EnetLoopback* Enet() {
  static EnetLoopback* enet = new EnetLoopback;
  return enet;
}

void ReliableMessages(benchmark::State& state, EngineLoopback* engine, uint32_t count) {
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  EnetLoopback* enet = Enet();
  PairedTimes times;
  for (auto _ : state) {
    double start = NowNs();
    engine->Exchange(size, count);
    times.engine += NowNs() - start;
    start = NowNs();
    enet->Exchange(size, count);
    times.peer += NowNs() - start;
  }
  times.Report(state, "enet", count);
  state.counters["engine_msgs_per_s"] = count * static_cast<double>(state.iterations()) * 1e9 / times.engine;
  state.counters["enet_msgs_per_s"] = count * static_cast<double>(state.iterations()) * 1e9 / times.peer;
}

void BM_ReliableMessages(benchmark::State& state) { ReliableMessages(state, SmallEngine(), kMessages); }

// The most messages of one payload size a datagram of the shape carries when they are combined:
// after the data header and its 64-bit acknowledgement block (16 bytes), combined messages of at
// most 32,767 bytes (the length field's 15 bits), each a 5-byte reliable header and entries of a
// 2-byte prefix and the payload, the header counted twice for the room a message needs.
uint32_t CombinedMessagesPerDatagram(const DatagramShape& shape, uint32_t size) {
  constexpr uint32_t kDataHeader = 16;
  constexpr uint32_t kHeader = 5;
  constexpr uint32_t kPrefix = 2;
  constexpr uint32_t kLongestMessage = 0x7FFF;
  uint32_t room = shape.packetSize - kDataHeader;
  uint32_t messages = 0;
  while (room >= size + 2 * kHeader) {
    uint32_t length = kHeader + kPrefix + size;
    uint32_t count = 1;
    while (count <= shape.maxCombinedCount && length + kPrefix + size <= kLongestMessage &&
           length + kPrefix + size + kHeader <= room) {
      length += kPrefix + size;
      ++count;
    }
    room = room >= length ? room - length : 0;
    messages += count;
  }
  return messages;
}

// The pace bounds the engine's rate: one datagram per send interval, each holding what the count
// above allows. ENet has no pace and sends datagrams of at most 4,096 bytes (1,400 here, its
// default), as many at a time as its window of reliable bytes allows; lowest_x_enet is the ratio the
// engine would show at exactly its bound.
void BM_ReliableMessagesLargeDatagrams(benchmark::State& state) {
  ReliableMessages(state, LargeEngine(), kLargeDatagramMessages);
  const double bound = CombinedMessagesPerDatagram(kLargeDatagrams, static_cast<uint32_t>(state.range(0))) * 1000.0 /
                       kSendIntervalMs;
  state.counters["engine_bound_msgs_per_s"] = bound;
  state.counters["engine_of_bound"] = state.counters["engine_msgs_per_s"] / bound;
  state.counters["lowest_x_enet"] = state.counters["enet_msgs_per_s"] / bound;
}

// CPU time both ends spend per delivered message, against ENet's (both ends in this thread); the
// wall-clock time is the engine's pacing and is not what these rows compare.
void ReliableMessagesCpu(benchmark::State& state, EngineLoopback* engine, uint32_t count, uint32_t perInterval = 0) {
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  EnetLoopback* enet = Enet();
  // One untimed exchange each first: the pools and the peer's heap reach their working size, which
  // a single timed iteration of the slow rows would otherwise count.
  engine->Exchange(size, count, true, perInterval);
  enet->Exchange(size, count, true, perInterval);
  PairedTimes times;
  double worker = 0;
  uint64_t steps = 0;
  double workerWakes = 0;
  uint64_t engineRests = 0;
  uint64_t enetRests = 0;
  const uint32_t workerId = engine->polled ? 0 : engine->service.Worker()->ThreadId();
  for (auto _ : state) {
    // The schedstat read opens a file: it is made before the engine's clocks are read.
    const double wakesStart = workerId != 0 ? ThreadRunCount(workerId) : 0;
    const uint64_t stepsStart = engine->service.Worker()->StepCount();
    const double workerStart = engine->WorkerCpuNs();
    double start = engine->CpuNs();
    restCpuNs = 0;
    restCount = 0;
    engine->Exchange(size, count, true, perInterval);
    times.engine += engine->CpuNs() - start - restCpuNs;
    worker += engine->WorkerCpuNs() - workerStart;
    steps += engine->service.Worker()->StepCount() - stepsStart;
    workerWakes += workerId != 0 ? ThreadRunCount(workerId) - wakesStart : 0;
    engineRests += restCount;
    start = CallerCpuNs();
    restCpuNs = 0;
    restCount = 0;
    enet->Exchange(size, count, true, perInterval);
    times.peer += CallerCpuNs() - start - restCpuNs;
    enetRests += restCount;
  }
  times.Report(state, "enet", count);
  const double messages = count * static_cast<double>(state.iterations());
  // Of the engine's time, its worker's share.
  state.counters["engine_worker_ns"] = worker / messages;
  // The service's passes per message: each pass of a worker thread is a return from its wait.
  state.counters["engine_steps_per_msg"] = static_cast<double>(steps) / messages;
  // How often each side waited per message: the caller's rests (not charged to either side) and the
  // worker's wakes (charged to the engine, as its thread's own cost). The pacing sets the engine's
  // rests; ENet, given every message at once, rests only when a pass finds nothing.
  state.counters["engine_rests_per_msg"] = static_cast<double>(engineRests) / messages;
  state.counters["enet_rests_per_msg"] = static_cast<double>(enetRests) / messages;
  state.counters["engine_worker_wakes_per_msg"] = workerWakes / messages;
  // The part of the engine's time that its worker's wakes cost at the least (the machine's wake
  // floor, measured here, times the wakes), which a library without a thread of its own never pays.
  const double floor = ThreadWakeFloorNs();
  state.counters["wake_floor_ns"] = floor;
  state.counters["engine_wake_share"] = times.engine > 0 ? floor * workerWakes / times.engine : 0;
  // The ratio with those wakes left out, as the callers' rests are on both sides: the engine's work
  // per message beside ENet's, read beside x_enet, which stays the measure (not a ratio line of its own).
  state.counters["without_wake_floor_of_enet"] =
      times.peer > 0 ? std::max(0.0, times.engine - floor * workerWakes) / times.peer : 0;
}

void BM_ReliableMessagesCpu(benchmark::State& state) { ReliableMessagesCpu(state, SmallEngine(), kMessages); }
// The same with the transport stepped from the caller's thread, as ENet is: the transport's own work
// per message, without the worker's wake-up at every paced packet.
void BM_ReliableMessagesCpuPolled(benchmark::State& state) { ReliableMessagesCpu(state, PolledSmallEngine(), kMessages); }
// Both libraries given the messages at the pace the engine's connection sends them, one packet's
// worth per send interval (argument 2), as a game hands over a frame's messages: both then rest as
// often, and the rows compare the work per message at equal pace.
void BM_ReliableMessagesCpuSamePace(benchmark::State& state) {
  constexpr uint32_t kPacedMessages = 500;
  ReliableMessagesCpu(state, SmallEngine(), kPacedMessages, static_cast<uint32_t>(state.range(1)));
}
void BM_ReliableMessagesLargeDatagramsCpu(benchmark::State& state) {
  ReliableMessagesCpu(state, LargeEngine(), kLargeDatagramMessages);
}

// The floor: one datagram out and echoed back, one at a time.
struct UdpEchoPair {
  UdpEchoPair() {
    uint16_t portA = 0;
    uint16_t portB = 0;
    a = OpenLoopbackUdpSocket(&portA);
    b = OpenLoopbackUdpSocket(&portB);
    sockaddr_in toB{};
    toB.sin_family = AF_INET;
    toB.sin_port = htons(portB);
    toB.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in toA = toB;
    toA.sin_port = htons(portA);
    connect(a, reinterpret_cast<sockaddr*>(&toB), sizeof(toB));
    connect(b, reinterpret_cast<sockaddr*>(&toA), sizeof(toA));
  }
  ~UdpEchoPair() {
    close(a);
    close(b);
  }
  void Echo(uint32_t size) {
    send(a, bytes, size, 0);
    recv(b, bytes, size, 0);
    send(b, bytes, size, 0);
    recv(a, bytes, size, 0);
  }
  int a = -1;
  int b = -1;
  uint8_t bytes[1500] = {};
};

void BM_RawUdpEcho(benchmark::State& state) {
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  UdpEchoPair pair;
  double total = 0;
  for (auto _ : state) {
    const double start = NowNs();
    for (uint32_t i = 0; i < kMessages; ++i) pair.Echo(size);
    total += NowNs() - start;
  }
  state.counters["echo_latency_us"] = total / 1000.0 / (kMessages * static_cast<double>(state.iterations()));
  state.counters["echo_msgs_per_s"] = kMessages * static_cast<double>(state.iterations()) * 1e9 / total;
}

// The latency beside the floor: a reliable message and its answer against a datagram and its echo.
void BM_ReliableRoundTrip(benchmark::State& state) {
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  constexpr uint32_t kRoundTrips = 50;
  EngineLoopback* engine = SmallEngine();
  UdpEchoPair pair;
  PairedTimes times;
  for (auto _ : state) {
    double start = NowNs();
    for (uint32_t i = 0; i < kRoundTrips; ++i) engine->RoundTrip(size);
    times.engine += NowNs() - start;
    start = NowNs();
    for (uint32_t i = 0; i < kRoundTrips; ++i) pair.Echo(size);
    times.peer += NowNs() - start;
  }
  times.Report(state, "udp_echo", kRoundTrips);
  const double trips = kRoundTrips * static_cast<double>(state.iterations());
  state.counters["engine_round_trip_us"] = times.engine / 1000.0 / trips;
  state.counters["udp_echo_round_trip_us"] = times.peer / 1000.0 / trips;
}

// The same round trip against the peer library's, with the datagram echo's latency beside both.
void BM_ReliableRoundTripEnet(benchmark::State& state) {
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  constexpr uint32_t kRoundTrips = 50;
  EngineLoopback* engine = SmallEngine();
  EnetLoopback* enet = Enet();
  UdpEchoPair pair;
  PairedTimes times;
  double floor = 0;
  for (auto _ : state) {
    double start = NowNs();
    for (uint32_t i = 0; i < kRoundTrips; ++i) engine->RoundTrip(size);
    times.engine += NowNs() - start;
    start = NowNs();
    for (uint32_t i = 0; i < kRoundTrips; ++i) enet->RoundTrip(size);
    times.peer += NowNs() - start;
    start = NowNs();
    for (uint32_t i = 0; i < kRoundTrips; ++i) pair.Echo(size);
    floor += NowNs() - start;
  }
  times.Report(state, "enet", kRoundTrips);
  const double trips = kRoundTrips * static_cast<double>(state.iterations());
  state.counters["engine_round_trip_us"] = times.engine / 1000.0 / trips;
  state.counters["enet_round_trip_us"] = times.peer / 1000.0 / trips;
  state.counters["udp_floor_us"] = floor / 1000.0 / trips;
}

// The engine's round trip beyond the waits its pacing sets, against ENet's round trip: each round
// trip starts once both connections may send at once (a receiver sends up to three packets of
// acknowledgements, each a send interval of its own, more than an acknowledgement delay apart), so
// that the pacing holds neither message back, and only the round trip itself is timed. Both
// libraries rest alike between trips.
void RoundTripBeyondInterval(benchmark::State& state, EngineLoopback* engine) {
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  constexpr uint32_t kRoundTrips = 50;
  EnetLoopback* enet = Enet();
  const auto spacing = std::chrono::milliseconds(3 * (kAckDelayMs + 1) + kSendIntervalMs + 1);
  std::vector<double> engineTrips;
  std::vector<double> enetTrips;
  // Of each engine trip, the time its worker thread waited for a processor after its wakes.
  std::vector<double> workerWaits;
  for (auto _ : state) {
    for (uint32_t i = 0; i < kRoundTrips; ++i) {
      engine->Rest(spacing);
      const double waitStart = engine->WorkerQueueWaitNs();
      double start = NowNs();
      engine->RoundTrip(size);
      engineTrips.push_back(NowNs() - start);
      workerWaits.push_back(engine->WorkerQueueWaitNs() - waitStart);
      std::this_thread::sleep_for(spacing);
      start = NowNs();
      enet->RoundTrip(size);
      enetTrips.push_back(NowNs() - start);
    }
  }
  // The ratio compares the median trips: on a busy machine a woken worker thread waits for a
  // processor, up to the share of the thread it lands behind (milliseconds), which the peer, without
  // a thread of its own, never does; the means, which keep those waits, are printed beside it, and
  // so is the median of the worker's own waits per trip.
  auto median = [](std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
  };
  auto mean = [](const std::vector<double>& values) {
    return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
  };
  PairedTimes times;
  times.engine = median(engineTrips) * kRoundTrips * static_cast<double>(state.iterations());
  times.peer = median(enetTrips) * kRoundTrips * static_cast<double>(state.iterations());
  times.Report(state, "enet", kRoundTrips);
  state.counters["engine_median_us"] = median(engineTrips) / 1000.0;
  state.counters["enet_median_us"] = median(enetTrips) / 1000.0;
  state.counters["engine_mean_us"] = mean(engineTrips) / 1000.0;
  state.counters["enet_mean_us"] = mean(enetTrips) / 1000.0;
  state.counters["engine_worker_queue_wait_median_us"] = median(workerWaits) / 1000.0;
}

void BM_ReliableRoundTripBeyondInterval(benchmark::State& state) { RoundTripBeyondInterval(state, SmallEngine()); }
// The same with the service stepped from the caller's thread, as ENet's hosts are: the trip without
// the wakes of the worker thread, which on a machine whose processors are all busy wait on the run
// queue for the share of the thread they land behind.
void BM_ReliableRoundTripBeyondIntervalPolled(benchmark::State& state) {
  RoundTripBeyondInterval(state, PolledSmallEngine());
}

BENCHMARK(BM_ReliableMessages)->Arg(64)->Arg(1500)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReliableMessagesLargeDatagrams)->Arg(64)->Arg(1500)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReliableRoundTrip)->Arg(64)->Arg(1500)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReliableRoundTripEnet)->Arg(64)->Arg(1500)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReliableMessagesCpu)->Arg(64)->Arg(1500)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReliableMessagesCpuPolled)->Arg(64)->Arg(1500)->Unit(benchmark::kMillisecond)->UseRealTime();
// A 1,600-byte packet holds two combined messages of eleven 64-byte messages, or one of 1,500 bytes.
BENCHMARK(BM_ReliableMessagesCpuSamePace)->Args({64, 22})->Args({1500, 1})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReliableMessagesLargeDatagramsCpu)->Arg(64)->Arg(1500)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReliableRoundTripBeyondInterval)->Arg(64)->Arg(1500)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReliableRoundTripBeyondIntervalPolled)->Arg(64)->Arg(1500)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawUdpEcho)->Arg(64)->Arg(1500)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  return RunWithRatios(argc, argv);
}
