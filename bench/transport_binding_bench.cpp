// Sends of 1 KiB over loopback from managed code: a C# loop of 10^5 transport sends through their
// binding (draining the receiving host every 256 sends through the receive binding) against the
// same loop made natively on the transport service, in one program (goal: within 1.2x).
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/bench_support.h"
#include "bench/script_bench_setup.h"
#include "network/transport/transport_bindings.h"
#include "network/transport/transport_service.h"
#include "objects/interfaces/managed_method_call.h"
#include "scripting/game_script_runtime.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_api.h"
#include "scripting/script_runtime_startup.h"

namespace {

// Compares a managed send loop with its native twin over one shared connection. The managed Join
// sets up the two hosts, then main copies their ids into globals so that NativeLoop sends on the
// same connection. Each loop runs once untimed to print how many sends were taken, and RunPaired
// then times both. The ids must be filled in before NativeLoop runs.
constexpr int32_t kSendsPerLoop = 100000;
constexpr uint32_t kMessageBytes = 1024;

// Calls a static managed method without arguments and copies its int out of the boxed result, past
// the object header. An exception gives -1; a null result without one gives 0.
int32_t StaticInt(const char* method) {
  ManagedMethodCall call;
  call.ConstructByName("TransportLoops", "TransportLoops", "Sends", method);
  ManagedObject* exception = nullptr;
  ManagedObject* result = call.Invoke(&exception, 0);
  int32_t value = 0;
  if (result != nullptr) std::memcpy(&value, reinterpret_cast<char*>(result) + kManagedBoxedValueOffset, sizeof value);
  return exception == nullptr ? value : -1;
}

int32_t gServer = -1;
int32_t gClient = -1;
uint16_t gConnection = 0;

int32_t ManagedLoop() {
  ManagedMethodCall call;
  call.ConstructByName("TransportLoops", "TransportLoops", "Sends", "Loop");
  call.AddInt(kSendsPerLoop);
  ManagedObject* exception = nullptr;
  ManagedObject* result = call.Invoke(&exception, 0);
  int32_t sent = 0;
  if (result != nullptr) std::memcpy(&sent, reinterpret_cast<char*>(result) + kManagedBoxedValueOffset, sizeof sent);
  return sent;
}

// Counts only the sends the service accepts. A refused send is not retried, so the loop makes
// 100,000 attempts whatever the count returned.
int32_t NativeLoop() {
  TransportService* service = GetTransportService();
  static uint8_t message[kMessageBytes] = {};
  static uint8_t incoming[2048];
  int32_t sent = 0;
  for (int32_t i = 0; i < kSendsPerLoop; ++i) {
    TransportError error = kTransportOk;
    if (service->Send(gClient, gConnection, 0, message, kMessageBytes, &error)) ++sent;
    // True at i = 255, 511 and so on, which makes 390 drains in 100,000 sends; the last 160 sends
    // follow the final drain.
    if ((i & 255) == 255) {
      uint16_t id = 0;
      uint8_t channel = 0;
      uint32_t received = 0;
      // Empties the server's queue completely: events of other kinds are consumed and dropped
      // along with the data.
      while (service->ReceiveFromHost(gServer, &id, &channel, incoming, sizeof incoming, &received, &error) !=
             kTransportEventNothing) {
      }
    }
  }
  return sent;
}

void BM_ScriptSendsThroughTheBinding(benchmark::State& state) {
  RunPaired(state, "native_sends", kSendsPerLoop, [] { benchmark::DoNotOptimize(ManagedLoop()); },
            [] { benchmark::DoNotOptimize(NativeLoop()); });
  state.SetItemsProcessed(state.iterations() * kSendsPerLoop);
}
BENCHMARK(BM_ScriptSendsThroughTheBinding)->Unit(benchmark::kMillisecond)->Repetitions(3);

// The zeroed address asks for port 0, so the kernel picks a free port at bind; getsockname reads
// it back, and ntohs turns it into host byte order.
uint16_t FreeUdpPort() {
  const int handle = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length);
  close(handle);
  return ntohs(address.sin_port);
}

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  const char* folders[] = {ENGINE_MANAGED_FOLDER, BENCH_MANAGED_FOLDER};
  if (!LoadBenchScriptRuntime(folders, 2)) {
    std::fprintf(stderr, "The script runtime could not be loaded\n");
    return 1;
  }
  // The bindings have to be registered before Join, the first managed call here that uses the
  // transport.
  RegisterTransportBindings();
  ManagedMethodCall join;
  join.ConstructByName("TransportLoops", "TransportLoops", "Sends", "Join");
  join.AddInt(FreeUdpPort());
  ManagedObject* exception = nullptr;
  ManagedObject* joined = join.Invoke(&exception, 0);
  // The null test comes before the read of the boxed result's first byte, where zero means that
  // the join failed.
  if (exception != nullptr || joined == nullptr || reinterpret_cast<uint8_t*>(joined)[kManagedBoxedValueOffset] == 0) {
    std::fprintf(stderr, "The two loopback hosts did not join\n");
    return 1;
  }
  gServer = StaticInt("ServerHost");
  gClient = StaticInt("ClientHost");
  gConnection = static_cast<uint16_t>(StaticInt("ConnectionId"));
  // How many sends of one loop the service took: those beyond its free send buffers are refused
  // (code 4) until its worker's next pass.
  const int32_t managedTaken = ManagedLoop();
  const int32_t nativeTaken = NativeLoop();
  std::printf("sends taken of %d: managed %d, native %d\n", kSendsPerLoop, managedTaken, nativeTaken);
  const int result = RunWithRatios(argc, argv);
  // The transport service is destroyed while the script runtime is still up, and the runtime is
  // shut down before it is unloaded.
  DestroyTransportService();
  ShutdownScriptRuntime();
  UnloadScriptRuntime();
  return result;
}
