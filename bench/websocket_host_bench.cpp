// 64-byte messages echoed between a websocket client and the transport's websocket host (its worker
// thread serving the library, the benchmark thread taking each message and sending it back), against
// the same echo through a bare server of the same library written here, which echoes inside its own
// callback on its own thread. The client is the same in both and keeps a window of messages in
// flight.
#include <benchmark/benchmark.h>
#include <libwebsockets.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "network/tests/transport/websocket_test_clients.h"
#include "network/transport/transport_service.h"

namespace {

constexpr uint32_t kMessages = 100000;
constexpr uint32_t kMessageBytes = 64;
constexpr uint32_t kWindow = 32;

double NowNs() {
  return static_cast<double>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

// The bare server: every message is queued and written back on the connection's next writable call.
class BareEchoServer {
 public:
  BareEchoServer() {
    protocols[0].name = "bare-echo";
    protocols[0].callback = Callback;
    protocols[0].per_session_data_size = 0;
    protocols[0].rx_buffer_size = 4096;
    lws_context_creation_info info;
    std::memset(&info, 0, sizeof(info));
    info.port = 0;
    info.iface = "127.0.0.1";
    info.options = LWS_SERVER_OPTION_DISABLE_IPV6;
    info.protocols = protocols;
    info.gid = -1;
    info.uid = -1;
    info.user = this;
    context = lws_create_context(&info);
    if (context == nullptr) std::abort();
    port = static_cast<uint16_t>(lws_get_vhost_listen_port(lws_get_vhost_by_name(context, "default")));
    thread = std::thread([this] {
      while (!stop.load(std::memory_order_acquire)) lws_service(context, 0);
    });
  }
  ~BareEchoServer() {
    stop.store(true, std::memory_order_release);
    lws_cancel_service(context);
    thread.join();
    lws_context_destroy(context);
  }
  uint16_t port = 0;

 private:
  static int Callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t length) {
    BareEchoServer* server = static_cast<BareEchoServer*>(lws_context_user(lws_get_context(wsi)));
    switch (reason) {
      case LWS_CALLBACK_RECEIVE: {
        std::vector<uint8_t> frame(LWS_PRE + length);
        std::memcpy(frame.data() + LWS_PRE, in, length);
        server->pending.push_back(std::move(frame));
        lws_callback_on_writable(wsi);
        return 0;
      }
      case LWS_CALLBACK_SERVER_WRITEABLE:
        if (server->pending.empty()) return 0;
        lws_write(wsi, server->pending.front().data() + LWS_PRE, server->pending.front().size() - LWS_PRE,
                  LWS_WRITE_BINARY);
        server->pending.pop_front();
        if (!server->pending.empty()) lws_callback_on_writable(wsi);
        return 0;
      default:
        return lws_callback_http_dummy(wsi, reason, user, in, length);
    }
  }

  lws_protocols protocols[2] = {};
  lws_context* context = nullptr;
  std::deque<std::vector<uint8_t>> pending;  // the server thread's only
  std::atomic<bool> stop{false};
  std::thread thread;
};

void Connect(LibraryTestClient& client) {
  const double start = NowNs();
  while (!client.established) {
    client.Pump();
    if (client.closed || NowNs() - start > 20e9) std::abort();
  }
}

// Runs the echo of kMessages; between pumps of the client, step() serves the other side (the
// engine's caller thread, or nothing for the bare server).
template <typename Step>
void Echo(LibraryTestClient& client, Step step) {
  std::vector<uint8_t> message(kMessageBytes, 0x5A);
  message[0] = 1;  // the channel byte
  uint32_t sent = 0;
  uint32_t received = 0;
  const double start = NowNs();
  while (received < kMessages) {
    while (sent < kMessages && sent - received < kWindow) {
      client.Send(message);
      ++sent;
    }
    client.Pump();
    step();
    while (!client.received.empty()) {
      if (client.received.front().size() != kMessageBytes) std::abort();
      client.received.pop_front();
      ++received;
    }
    if (client.closed || NowNs() - start > 600e9) std::abort();
  }
}

struct EngineEcho {
  EngineEcho() {
    ConnectionSettings settings;
    settings.AddChannel(kChannelReliable);
    settings.SetDisconnectTimeout(60000);
    HostLayout layout(settings, 4);
    layout.receivePoolSize = 4096;
    layout.sendPoolSize = 4096;
    if (service.AddWebsocketHost(layout, nullptr, 0) != kWebsocketHostId) std::abort();
    while (service.GetWebsocketPort() == 0) {
    }
    client = std::make_unique<LibraryTestClient>(service.GetWebsocketPort());
    Connect(*client);
  }
  // Takes every waiting message and sends it back on its channel.
  void Step() {
    int32_t host;
    uint16_t id;
    uint8_t channel;
    uint32_t size;
    TransportError error;
    uint8_t buffer[256];
    for (;;) {
      const TransportEvent event = service.Receive(&host, &id, &channel, buffer, sizeof(buffer), &size, &error);
      if (event == kTransportEventNothing) return;
      if (event == kTransportEventDataReceived && !service.Send(kWebsocketHostId, id, channel, buffer, size, &error)) {
        std::abort();
      }
    }
  }
  TransportService service;
  std::unique_ptr<LibraryTestClient> client;
};

void BM_WebsocketHostEcho(benchmark::State& state) {
  EngineEcho engine;
  for (auto _ : state) Echo(*engine.client, [&] { engine.Step(); });
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kMessages);
}

void BM_BareLibraryEcho(benchmark::State& state) {
  BareEchoServer server;
  LibraryTestClient client(server.port);
  Connect(client);
  for (auto _ : state) Echo(client, [] {});
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kMessages);
}

BENCHMARK(BM_WebsocketHostEcho)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_BareLibraryEcho)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  return RunWithRatios(argc, argv, {{"BM_WebsocketHostEcho", "BM_BareLibraryEcho"}});
}
