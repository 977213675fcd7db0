// Arbitrary bytes read as identifiers, state-stream values of every type (with and without a
// baseline), peer texts, addresses and clocks, and peer control packets.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/containers/dynamic_array.h"
#include "foundation/text/core_string.h"
#include "network/session/state_stream.h"
#include "network/session/sync_object_id.h"
#include "platform/raknet/peer_bitstream.h"
#include "platform/raknet/peer_handshake.h"
#include "platform/raknet/peer_string_compressor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    BitStream stream(data, size);
    SyncObjectId id;
    while (ReadSyncObjectId(&id, &stream)) {
    }
  }
  for (int pass = 0; pass < 2; ++pass) {
    BitStream stream(data, size);
    DynamicArray<uint8_t> next;
    // The input's own bytes double as a previous baseline of arbitrary content.
    StateStream s = pass == 0 ? StateStream(&stream, &next, data, static_cast<int32_t>(size), true)
                              : StateStream(&stream, true);
    bool b = false;
    uint8_t c = 0;
    int16_t h = 0;
    int32_t i = 0;
    float f = 0, v[3] = {}, q[4] = {};
    SyncObjectId id;
    CoreString text;
    uint8_t bytes[16];
    for (int round = 0; round < 3; ++round) {
      s.SerializeBool(b);
      s.SerializeChar(c);
      s.SerializeShort(h);
      s.SerializeInt(i);
      s.SerializeFloat(f, 0.01f);
      s.SerializeVector3(v, 0.0f);
      s.SerializeQuaternion(q, 0.5f);
      s.SerializeIdentifier(id);
      s.SerializeText(text);
      if (pass == 1) s.SerializeBytes(bytes, i & 15);
    }
    next.FreeStorage();
  }
  {
    BitStream stream(data, size);
    char text[kMaxCompressedStringCharacters];
    SystemAddress address;
    uint64_t time = 0;
    while (stream.GetNumberOfUnreadBits() > 0) {
      if (!DecodeCompressedString(text, sizeof(text), &stream) && !stream.ReadAddress(&address) &&
          !stream.ReadUInt64(&time) && !stream.IgnoreBits(1)) {
        break;
      }
    }
  }
  {
    // A control packet that parses writes back to the same bytes.
    PeerControlMessage message;
    if (ParsePeerControlMessage(data, size, &message)) {
      std::vector<uint8_t> written;
      WritePeerControlMessage(message, &written);
      if (written.size() != size || std::memcmp(written.data(), data, size) != 0) __builtin_trap();
    }
  }
  return 0;
}
