// The arguments of a remote call on the wire: one value per parameter in parameter order, each in
// the encoding of its type (bools, 32-bit integers, floats, texts, players, identifiers, vectors,
// quaternions and one-dimensional arrays of the plain ones), and the arena received values live in
// until the call returns.
#pragma once

#include <cstddef>
#include <cstdint>

#include "network/session/sync_object_id.h"

class BitStream;

enum RemoteArgumentKind : uint8_t {
  kRemoteArgumentBool = 0,
  kRemoteArgumentByte = 1,  // array elements only
  kRemoteArgumentInt = 2,
  kRemoteArgumentFloat = 3,
  kRemoteArgumentText = 4,
  kRemoteArgumentPlayer = 5,
  kRemoteArgumentIdentifier = 6,
  kRemoteArgumentVector = 7,
  kRemoteArgumentQuaternion = 8,
  kRemoteArgumentArray = 9,
  kRemoteArgumentMessageInfo = 10,  // never sent: the receiver fills it
};

struct RemoteArgumentType {
  RemoteArgumentKind kind = kRemoteArgumentInt;
  RemoteArgumentKind element = kRemoteArgumentByte;  // arrays only
};

// The longest text a call carries; longer texts are reported and cut to it.
inline constexpr uint32_t kRemoteCallMaxTextCharacters = 4095;

// The managed form of an identifier: prefix, number and kind as 32-bit words.
struct RemoteIdentifierWords {
  int32_t prefix;
  int32_t number;
  int32_t kind;
};

// Bytes of one array element; 0 for a kind arrays cannot hold.
uint32_t RemoteArrayElementSize(RemoteArgumentKind element);

// One argument's value. Scalars live in the value itself; a text or an array points to bytes owned
// by the caller (sending) or by the arena (received).
struct RemoteArgumentValue {
  RemoteArgumentType type;
  bool flag = false;
  int32_t integer = 0;  // ints and players
  float number = 0.0f;
  SyncObjectId identifier;
  float components[4] = {0, 0, 0, 1};  // vectors (3) and quaternions (4)
  const char* text = nullptr;          // terminated
  const uint8_t* bytes = nullptr;      // array elements as they lie in memory
  int32_t count = 0;                   // array elements
};

// Blocks of at least 1,024 bytes handing out 4-byte aligned slots, all freed at once.
class RemoteCallArena {
 public:
  RemoteCallArena() = default;
  ~RemoteCallArena() { Release(); }
  RemoteCallArena(const RemoteCallArena&) = delete;
  RemoteCallArena& operator=(const RemoteCallArena&) = delete;
  // Null (reported) when memory runs out.
  void* Allocate(size_t size);
  void Release();
  size_t GetBlockCount() const { return blockCount_; }

 private:
  struct Block;
  Block* head_ = nullptr;
  size_t blockCount_ = 0;
};

// Writes one value; false (reported, through the returned text when error is given) for a kind that
// cannot travel.
bool WriteRemoteArgument(const RemoteArgumentValue& value, BitStream* stream, const char** error);
// Reads one value of type into out, texts and array elements into the arena. False when the stream
// ends early, a kind cannot travel, or an array's count is negative or more than the bits left hold
// (checked before anything is allocated); error then names why.
bool ReadRemoteArgument(const RemoteArgumentType& type, BitStream* stream, RemoteCallArena& arena,
                        RemoteArgumentValue* out, const char** error);
