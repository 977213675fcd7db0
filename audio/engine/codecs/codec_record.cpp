/*
 * Measures once, on a probe instance, how far the state lies inside it.
 */
#include "audio/engine/codecs/codec_record.h"

ptrdiff_t CodecStateOffset() {
  static const ptrdiff_t offset = [] {
    CodecInstance probe;
    return reinterpret_cast<char*>(&probe.state) - reinterpret_cast<char*>(&probe);
  }();
  return offset;
}
