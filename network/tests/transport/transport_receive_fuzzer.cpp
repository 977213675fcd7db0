// Arbitrary datagrams sent to a loopback host of the process-wide service, and real messages of
// arbitrary length from a connected peer, taken through the scripts' receive entry with arbitrary
// size arguments into arrays of arbitrary length. Each array is allocated to its exact length, so
// a write past it is caught by the address sanitizer; a received size past the array stops the run.
// Nothing here touches files: two loopback sockets and a raw one. The service runs without a worker
// thread, stepped here on a clock the fuzzer moves, so a message goes through as soon as the steps
// reach its send time instead of after real milliseconds of the worker's pacing.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/reporting/report.h"
#include "network/tests/transport/loopback_udp_socket.h"
#include "network/transport/transport_bindings.h"
#include "network/transport/transport_service.h"
#include "network/transport/transport_settings.h"
#include "network/transport/transport_timing.h"
#include "network/transport/transport_wire.h"
#include "scripting/managed_strings.h"

// The receive entry of the transport's binding table (generated into the library's own header).
int32_t Body_TransportService_Receive(int32_t* hostId, int32_t* connectionId, int32_t* channelId, ManagedObject* buffer,
                                      int32_t size, int32_t* receivedSize, uint8_t* error);

namespace {

// Milliseconds; each step moves it past the worker's wake interval and the connection's send interval.
double gClockMs = 1000.0;
double FuzzClock() { return gClockMs; }
constexpr double kStepMs = 11.0;

bool DropLine(int, const char*, va_list) { return false; }
void DropReport(const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {}

uint16_t FreeLoopbackPort() {
  uint16_t port = 0;
  const int handle = OpenLoopbackUdpSocket(&port);
  if (handle < 0) std::abort();
  close(handle);
  return port;
}

// A byte array laid out as the runtime lays one out, exactly as long as its elements.
struct ExactArray {
  explicit ExactArray(uintptr_t length) : bytes(GetManagedArrayDataOffset() + length) {
    storage = static_cast<uint8_t*>(std::malloc(bytes != 0 ? bytes : 1));
    if (storage == nullptr) std::abort();
    std::memset(storage, 0, bytes);
    std::memcpy(storage + GetManagedArrayLengthOffset(), &length, sizeof length);
  }
  ~ExactArray() { std::free(storage); }
  ExactArray(const ExactArray&) = delete;
  ExactArray& operator=(const ExactArray&) = delete;
  ManagedObject* Object() { return reinterpret_cast<ManagedObject*>(storage); }
  size_t bytes;
  uint8_t* storage;
};

struct FuzzWorld {
  FuzzWorld() {
    SetLogFilterHook(DropLine);
    SetReportHandler(DropReport);
    SetTransportClockSource(FuzzClock);
    TransportSettings settings;
    settings.reactorMode = 2;
    settings.wakeIntervalMs = 1;
    CreateTransportService(&settings);
    service = GetTransportService();
    if (service == nullptr) std::abort();
    ConnectionSettings connection;
    connection.AddChannel(4);
    HostLayout layout(connection, 4);
    serverPort = FreeLoopbackPort();
    server = service->AddHost(layout, "127.0.0.1", serverPort, 0, 0);
    client = service->AddHost(layout, "127.0.0.1", 0, 0, 0);
    if (server < 0 || client < 0) std::abort();
    uint16_t rawPort = 0;
    raw = OpenLoopbackUdpSocket(&rawPort);
    if (raw < 0) std::abort();
    Connect();
  }
  void Connect() {
    TransportError error;
    connection = service->Connect(client, "127.0.0.1", serverPort, 0, &error);
    if (connection == 0) std::abort();
    bool up = false;
    for (int32_t steps = 0; !up; ++steps) {
      // Retries and time-outs run on the fuzz clock: a minute of it without the handshake is a fault.
      if (steps > 60000 / static_cast<int32_t>(kStepMs)) std::abort();
      Step();
      uint16_t id = 0;
      uint8_t channel = 0;
      uint32_t size = 0;
      TransportEvent event = service->ReceiveFromHost(client, &id, &channel, nullptr, 0, &size, &error);
      if (event == kTransportEventConnected) up = true;
    }
  }
  // One worker step at a later time: due sends go out, arrived datagrams are taken in.
  void Step() {
    gClockMs += kStepMs;
    service->Worker()->Step();
  }
  void SendRaw(const uint8_t* data, size_t size) const {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(serverPort);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(raw, data, size, 0, reinterpret_cast<sockaddr*>(&target), sizeof(target));
  }
  TransportService* service = nullptr;
  int32_t server = -1;
  int32_t client = -1;
  uint16_t serverPort = 0;
  uint16_t connection = 0;
  int raw = -1;
};

int32_t ReadInt(const uint8_t* data, size_t size, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4 && at + i < size; ++i) value |= static_cast<uint32_t>(data[at + i]) << (8 * i);
  return static_cast<int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzWorld world;
  if (size < 8) return 0;
  // Bytes 0-3: the size argument; bytes 4-5: the array's length (up to 4,096) or 0xFFFF for a null
  // array; the rest goes out twice: as a datagram and as a message of the connected peer.
  const int32_t sizeArgument = ReadInt(data, size, 0);
  const uint32_t lengthWord = static_cast<uint32_t>(data[4]) | (static_cast<uint32_t>(data[5]) << 8);
  const bool nullArray = lengthWord == 0xFFFF;
  const uintptr_t length = nullArray ? 0 : lengthWord % 4097;
  const uint8_t* payload = data + 6;
  const size_t payloadSize = size - 6;
  world.SendRaw(payload, payloadSize);
  TransportError error;
  const bool sent = payloadSize != 0 && payloadSize < kTransportSendLimit &&
                    world.service->Send(world.client, world.connection, 0, payload, static_cast<uint32_t>(payloadSize), &error);

  ExactArray array(length);
  bool delivered = !sent;
  // Five seconds of the fuzz clock for the message to arrive, resends included.
  const double deadline = gClockMs + 5000.0;
  world.Step();
  for (int32_t polls = 0; polls < 10000 && gClockMs < deadline; ++polls) {
    int32_t host = -1;
    int32_t connection = 0;
    int32_t channel = 0;
    int32_t received = -1;
    uint8_t code = 0;
    const int32_t event = Body_TransportService_Receive(&host, &connection, &channel, nullArray ? nullptr : array.Object(),
                                                        sizeArgument, &received, &code);
    if (event == kTransportEventDataReceived) {
      // A message that does not fit is refused (code 7) and stays for a larger array; what is taken
      // fits the array and the size argument.
      if (received < 0) std::abort();
      if (code == 0 && (static_cast<uintptr_t>(received) > length ||
                        (sizeArgument >= 0 && received > sizeArgument))) {
        std::abort();
      }
      if (code != 0) {
        // Take it whole with a native buffer so the next input starts empty.
        std::vector<uint8_t> whole(kTransportSendLimit);
        uint16_t id = 0;
        uint8_t ch = 0;
        uint32_t got = 0;
        world.service->ReceiveFromHost(host, &id, &ch, whole.data(), static_cast<uint32_t>(whole.size()), &got, &error);
      }
      delivered = true;
      continue;
    }
    if (event == kTransportEventDisconnected) {
      if (host == world.client) world.Connect();
      continue;
    }
    if (event == kTransportEventNothing) {
      if (delivered) break;
      world.Step();
    }
  }
  return 0;
}
