/*
 * A stream of any kind is drained into a byte vector through a fixed buffer on the stack.
 */
#include "gi/runtime/streams/gi_stream.h"

#include <cstring>

namespace {
constexpr int32_t kWholeStreamPiece = 1024;
}

bool ReadWholeStream(GiStream& stream, GiByteVector& bytes) {
  if (!bytes.Init(kWholeStreamPiece)) return false;
  uint8_t piece[kWholeStreamPiece];
  while (!stream.AtEnd()) {
    const uint32_t got = stream.Read(piece, 1, kWholeStreamPiece);
    // Without this break, a stream that fails without reporting its end would loop forever.
    if (got == 0) break;
    const int32_t size = bytes.Size();
    if (!bytes.Resize(size + static_cast<int32_t>(got), 0)) return false;
    std::memcpy(bytes.begin + size, piece, got);
  }
  return true;
}
