/*
 * Turns messages, descriptions and the cookie into wire bytes and back. The writers append to a
 * caller's buffer, so several messages can be queued in a row. The readers check the lengths
 * before they touch a payload and hand out pointers into the caller's bytes instead of copies.
 */
#include "platform/vrpn/vrpn_protocol.h"

#include <cstring>

const char kVrpnTrackerPositionType[] = "vrpn_Tracker Pos_Quat";
const char kVrpnButtonChangeType[] = "vrpn_Button Change";
const char kVrpnAnalogChannelType[] = "vrpn_Analog Channel";

namespace {

constexpr char kCookie[] = "vrpn: ver. 07.35  0";
constexpr size_t kCookieVersionPrefix = 14;  // "vrpn: ver. 07." : the major version must match

// Rounds up to the next multiple of 8: 9 becomes 16, while 0 and 8 stay as they are.
size_t Padded(size_t size) { return (size + 7) & ~size_t{7}; }

}  // namespace

void WriteVrpnCookie(std::vector<uint8_t>& out) {
  const size_t at = out.size();
  out.resize(at + kVrpnCookieSize, 0);
  // The text is 19 characters long, and the resize has already zeroed the other 5 bytes.
  std::memcpy(out.data() + at, kCookie, sizeof(kCookie) - 1);
}

bool IsCompatibleVrpnCookie(const uint8_t* cookie) { return std::memcmp(cookie, kCookie, kCookieVersionPrefix) == 0; }

uint32_t ReadVrpnUint32(const uint8_t* bytes) {
  // Each byte is widened to unsigned before the shift, so a top byte of 128 or more does not run
  // into a sign bit.
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | uint32_t{bytes[3]};
}

double ReadVrpnDouble(const uint8_t* bytes) {
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = (bits << 8) | bytes[i];
  double value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

void AppendVrpnUint32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void AppendVrpnDouble(std::vector<uint8_t>& out, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(bits >> shift));
}

// The payload must not point into out, because the resizing may move that buffer before the copy.
void WriteVrpnMessage(std::vector<uint8_t>& out, int32_t sender, int32_t type, const void* payload, size_t payloadSize) {
  // The length counts the five header words and the unpadded payload, but neither kind of padding.
  // A 9-byte payload is announced as 29 and takes 24 + 16 = 40 bytes.
  AppendVrpnUint32(out, static_cast<uint32_t>(20 + payloadSize));
  AppendVrpnUint32(out, 0);
  AppendVrpnUint32(out, 0);
  AppendVrpnUint32(out, static_cast<uint32_t>(sender));
  AppendVrpnUint32(out, static_cast<uint32_t>(type));
  out.resize(out.size() + (kVrpnHeaderSize - 20), 0);
  const size_t at = out.size();
  out.resize(at + Padded(payloadSize), 0);
  if (payloadSize > 0) std::memcpy(out.data() + at, payload, payloadSize);
}

void WriteVrpnDescription(std::vector<uint8_t>& out, int32_t kind, int32_t id, const std::string& name) {
  std::vector<uint8_t> payload;
  AppendVrpnUint32(payload, static_cast<uint32_t>(name.size() + 1));
  payload.insert(payload.end(), name.begin(), name.end());
  payload.push_back(0);
  WriteVrpnMessage(out, id, kind, payload.data(), payload.size());
}

ptrdiff_t ReadVrpnMessage(const uint8_t* data, size_t size, VrpnMessage* message) {
  if (size < 4) return 0;
  const uint32_t length = ReadVrpnUint32(data);
  // Checked before the subtraction, which would wrap for a length below 20. The upper limit also
  // keeps a reader from waiting for gigabytes that a bad length promises.
  if (length < 20 || length > kVrpnMaxMessageLength) return -1;
  const size_t payloadSize = length - 20;
  const size_t wire = kVrpnHeaderSize + Padded(payloadSize);
  if (size < wire) return 0;
  message->seconds = ReadVrpnUint32(data + 4);
  message->microseconds = ReadVrpnUint32(data + 8);
  message->sender = static_cast<int32_t>(ReadVrpnUint32(data + 12));
  message->type = static_cast<int32_t>(ReadVrpnUint32(data + 16));
  // Points into data, so the message is valid only as long as those bytes stay in place.
  message->payload = data + kVrpnHeaderSize;
  message->payloadSize = payloadSize;
  return static_cast<ptrdiff_t>(wire);
}

bool ReadVrpnDescription(const VrpnMessage& message, std::string* name) {
  if (message.payloadSize < 4) return false;
  const uint32_t length = ReadVrpnUint32(message.payload);
  // The length includes the terminator, so 0 is malformed. For "Tracker0" it is 9, in a payload of
  // 13 bytes.
  if (length == 0 || length > message.payloadSize - 4) return false;
  const char* text = reinterpret_cast<const char*>(message.payload + 4);
  if (text[length - 1] != '\0') return false;
  name->assign(text, length - 1);
  return true;
}
