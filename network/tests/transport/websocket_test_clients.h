// Websocket clients of the tests: one over the library's client side, serviced by the test's own
// thread without waiting, and a raw one that writes and reads frames by hand over a TCP socket, so
// that a test can answer pings or stay silent, and send any bytes at all.
#pragma once

#include <arpa/inet.h>
#include <libwebsockets.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

class LibraryTestClient {
 public:
  explicit LibraryTestClient(uint16_t port) {
    protocols[0].name = "test-client";
    protocols[0].callback = Callback;
    protocols[0].rx_buffer_size = 4096;
    lws_context_creation_info info;
    std::memset(&info, 0, sizeof(info));
    info.port = CONTEXT_PORT_NO_LISTEN;
    info.protocols = protocols;
    info.gid = -1;
    info.uid = -1;
    info.user = this;
    context = lws_create_context(&info);
    if (context == nullptr) return;
    lws_client_connect_info connect;
    std::memset(&connect, 0, sizeof(connect));
    connect.context = context;
    connect.address = "127.0.0.1";
    connect.port = port;
    connect.path = "/";
    connect.host = "127.0.0.1";
    connect.origin = "127.0.0.1";
    connect.pwsi = &wsi;
    lws_client_connect_via_info(&connect);
  }
  ~LibraryTestClient() {
    if (context != nullptr) lws_context_destroy(context);
  }
  LibraryTestClient(const LibraryTestClient&) = delete;
  LibraryTestClient& operator=(const LibraryTestClient&) = delete;

  // Services the client's connection without waiting.
  void Pump() {
    if (context != nullptr) lws_service(context, -1);
  }
  void Send(std::vector<uint8_t> bytes) {
    outgoing.push_back(std::move(bytes));
    if (wsi != nullptr && established) lws_callback_on_writable(wsi);
  }

  bool established = false;
  bool closed = false;
  std::deque<std::vector<uint8_t>> received;
  std::deque<std::vector<uint8_t>> outgoing;
  lws_context* context = nullptr;
  lws* wsi = nullptr;

 private:
  static int Callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t length) {
    LibraryTestClient* client = static_cast<LibraryTestClient*>(lws_context_user(lws_get_context(wsi)));
    switch (reason) {
      case LWS_CALLBACK_CLIENT_ESTABLISHED:
        client->established = true;
        if (!client->outgoing.empty()) lws_callback_on_writable(wsi);
        return 0;
      case LWS_CALLBACK_CLIENT_RECEIVE: {
        const uint8_t* bytes = static_cast<const uint8_t*>(in);
        client->received.emplace_back(bytes, bytes + length);
        return 0;
      }
      case LWS_CALLBACK_CLIENT_WRITEABLE: {
        if (client->outgoing.empty()) return 0;
        std::vector<uint8_t> frame(LWS_PRE + client->outgoing.front().size());
        if (!client->outgoing.front().empty()) {
          std::memcpy(frame.data() + LWS_PRE, client->outgoing.front().data(), client->outgoing.front().size());
        }
        lws_write(wsi, frame.data() + LWS_PRE, client->outgoing.front().size(), LWS_WRITE_BINARY);
        client->outgoing.pop_front();
        if (!client->outgoing.empty()) lws_callback_on_writable(wsi);
        return 0;
      }
      case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
      case LWS_CALLBACK_CLIENT_CLOSED:
        client->closed = true;
        client->wsi = nullptr;
        return 0;
      default:
        return lws_callback_http_dummy(wsi, reason, user, in, length);
    }
  }

  lws_protocols protocols[2] = {};
};

// Frames by hand (RFC 6455): the client masks what it sends; the server's frames are unmasked.
class RawWebsocketClient {
 public:
  static constexpr uint8_t kBinary = 0x2;
  static constexpr uint8_t kClose = 0x8;
  static constexpr uint8_t kPing = 0x9;
  static constexpr uint8_t kPong = 0xA;

  struct Frame {
    uint8_t opcode = 0;
    std::vector<uint8_t> payload;
  };

  // Connects and sends the upgrade request; Upgraded() then reads the answer.
  explicit RawWebsocketClient(uint16_t port, const char* origin = nullptr) {
    handle = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(handle, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      closed = true;
      return;
    }
    std::string request =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
    if (origin != nullptr) request += std::string("Origin: ") + origin + "\r\n";
    request += "\r\n";
    WriteAll(reinterpret_cast<const uint8_t*>(request.data()), request.size());
  }
  ~RawWebsocketClient() {
    if (handle >= 0) close(handle);
  }
  RawWebsocketClient(const RawWebsocketClient&) = delete;
  RawWebsocketClient& operator=(const RawWebsocketClient&) = delete;

  // True once the server's 101 answer has arrived; false when it refused or closed.
  bool Upgraded(int waitMs) {
    std::string answer;
    while (answer.find("\r\n\r\n") == std::string::npos) {
      uint8_t byte;
      if (!ReadExact(&byte, 1, waitMs)) return false;
      answer.push_back(static_cast<char>(byte));
    }
    return answer.rfind("HTTP/1.1 101", 0) == 0;
  }

  void SendFrame(uint8_t opcode, const uint8_t* payload, size_t length, bool final = true) {
    std::vector<uint8_t> frame;
    frame.push_back(static_cast<uint8_t>((final ? 0x80 : 0) | opcode));
    if (length < 126) {
      frame.push_back(static_cast<uint8_t>(0x80 | length));
    } else {
      frame.push_back(0x80 | 126);
      frame.push_back(static_cast<uint8_t>(length >> 8));
      frame.push_back(static_cast<uint8_t>(length));
    }
    const uint8_t mask[4] = {0x12, 0x34, 0x56, 0x78};
    frame.insert(frame.end(), mask, mask + 4);
    for (size_t i = 0; i < length; ++i) frame.push_back(payload[i] ^ mask[i % 4]);
    WriteAll(frame.data(), frame.size());
  }
  void WriteAll(const uint8_t* bytes, size_t length) {
    while (length > 0 && !closed) {
      const ssize_t sent = send(handle, bytes, length, MSG_NOSIGNAL);
      if (sent <= 0) {
        closed = true;
        return;
      }
      bytes += sent;
      length -= static_cast<size_t>(sent);
    }
  }

  // The next frame, or false after waitMs without one (closed is set when the server closed).
  bool ReadFrame(Frame* frame, int waitMs) {
    uint8_t header[2];
    if (!ReadExact(header, 1, waitMs)) return false;
    // The rest of a frame that has begun follows at once.
    constexpr int kRestMs = 20000;
    if (!ReadExact(header + 1, 1, kRestMs)) return false;
    frame->opcode = header[0] & 0x0F;
    uint64_t length = header[1] & 0x7F;
    if (length == 126) {
      uint8_t extended[2];
      if (!ReadExact(extended, 2, kRestMs)) return false;
      length = (uint64_t{extended[0]} << 8) | extended[1];
    } else if (length == 127) {
      uint8_t extended[8];
      if (!ReadExact(extended, 8, kRestMs)) return false;
      length = 0;
      for (uint8_t byte : extended) length = (length << 8) | byte;
    }
    frame->payload.resize(length);
    return length == 0 || ReadExact(frame->payload.data(), length, kRestMs);
  }
  // Reads what is there; every ping is answered with its pong. The pings seen so far.
  int AnswerPings() {
    Frame frame;
    while (ReadFrame(&frame, 0)) {
      if (frame.opcode == kPing) {
        ++pings;
        SendFrame(kPong, frame.payload.data(), frame.payload.size());
      }
    }
    return pings;
  }
  // True when the server has closed the connection (reads and drops frames until then).
  bool WaitClosed(int waitMs) {
    Frame frame;
    while (!closed && ReadFrame(&frame, waitMs)) {
    }
    return closed;
  }

  int handle = -1;
  bool closed = false;
  int pings = 0;

 private:
  bool ReadExact(uint8_t* out, size_t length, int waitMs) {
    while (length > 0) {
      if (closed) return false;
      pollfd entry{handle, POLLIN, 0};
      if (poll(&entry, 1, waitMs) != 1) return false;
      const ssize_t got = recv(handle, out, length, 0);
      if (got <= 0) {
        closed = true;
        return false;
      }
      out += got;
      length -= static_cast<size_t>(got);
    }
    return true;
  }
};
