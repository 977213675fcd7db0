// The wire form of the tracking-device protocol as far as button, analog and tracker remotes need
// it: the version cookie both ends send first, then messages of a 24-byte header (five big-endian
// 32-bit words: length, seconds, microseconds, sender, type, padded to 8 bytes) and a payload padded
// to a multiple of 8. Senders and types are numbered by each end and announced with description
// messages; negative types are the system messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint16_t kVrpnDefaultPort = 3883;
constexpr size_t kVrpnCookieSize = 24;
constexpr size_t kVrpnHeaderSize = 24;
// Longest message accepted; anything longer is a broken stream.
constexpr uint32_t kVrpnMaxMessageLength = 64 * 1024;

constexpr int32_t kVrpnSenderDescription = -1;
constexpr int32_t kVrpnTypeDescription = -2;
// The client's datagram port in the sender field, its address text as the payload: the server sends
// its frequent messages (poses) to that port as datagrams of whole messages, without a cookie.
constexpr int32_t kVrpnUdpDescription = -3;
constexpr int32_t kVrpnDisconnectMessage = -5;

extern const char kVrpnTrackerPositionType[];  // sensor, padding, 3 position and 4 rotation doubles
extern const char kVrpnButtonChangeType[];     // button, state
extern const char kVrpnAnalogChannelType[];    // channel count as a double, then the channel doubles

constexpr int32_t kVrpnMaxAnalogChannels = 128;

// The cookie this end sends.
void WriteVrpnCookie(std::vector<uint8_t>& out);
// Whether a received cookie is of a compatible version.
bool IsCompatibleVrpnCookie(const uint8_t* cookie);

struct VrpnMessage {
  int32_t sender;
  int32_t type;
  uint32_t seconds;
  uint32_t microseconds;
  const uint8_t* payload;
  size_t payloadSize;
};

// Appends one message in wire form.
void WriteVrpnMessage(std::vector<uint8_t>& out, int32_t sender, int32_t type, const void* payload, size_t payloadSize);
// A sender or type description: the id in the sender field, the name with its terminator as payload.
void WriteVrpnDescription(std::vector<uint8_t>& out, int32_t kind, int32_t id, const std::string& name);

// Calls handle for every whole message at the start of data; returns the bytes consumed (a partial
// message at the end stays), or -1 when the stream is broken (a length outside the header and the
// limit).
template <typename Handler>
ptrdiff_t ParseVrpnMessages(const uint8_t* data, size_t size, Handler&& handle);
// One message at data: its wire size, 0 when incomplete, -1 when broken.
ptrdiff_t ReadVrpnMessage(const uint8_t* data, size_t size, VrpnMessage* message);
// The name of a description payload; false when it is not a terminated name within the payload.
bool ReadVrpnDescription(const VrpnMessage& message, std::string* name);

// Big-endian field access.
uint32_t ReadVrpnUint32(const uint8_t* bytes);
double ReadVrpnDouble(const uint8_t* bytes);
void AppendVrpnUint32(std::vector<uint8_t>& out, uint32_t value);
// entry point for the VRPN test server, which writes the doubles a tracker sends; game only reads them.
void AppendVrpnDouble(std::vector<uint8_t>& out, double value);

template <typename Handler>
ptrdiff_t ParseVrpnMessages(const uint8_t* data, size_t size, Handler&& handle) {
  size_t used = 0;
  for (;;) {
    VrpnMessage message;
    const ptrdiff_t length = ReadVrpnMessage(data + used, size - used, &message);
    if (length < 0) return -1;
    if (length == 0) return static_cast<ptrdiff_t>(used);
    used += static_cast<size_t>(length);
    handle(message);
  }
}
