/*
 * Turns a compression kind number into a codec object and supplies the stream methods a compressor
 * has when it overrides none. Kind 0 gives null silently and a kind without a codec gives null
 * with an error report, so a caller must test the kind itself to tell the two apart.
 */
#include "foundation/compression/compression_codec.h"

#include <cstdio>

#include "foundation/reporting/report.h"

namespace {
void ReportMissingCodec(const char* what, uint32_t kind) {
  char text[96];
  std::snprintf(text, sizeof text, "No %s for compression kind %u", what, kind);
  ReportMessage(text, 0, __FILE__, __LINE__, kReportError, 0, 0, 0);
}
}  // namespace

Decompressor* CreateDecompressor(uint32_t kind, MemoryTag tag) {
  switch (kind) {
    case kCompressionNone:
      return nullptr;
    case kCompressionLzma:
      return CreateLzmaDecompressor(tag);
    case kCompressionLz4:
    case kCompressionLz4HighCompression:
      return CreateLz4Decompressor(tag);
    default:
      ReportMissingCodec("decompressor", kind);
      return nullptr;
  }
}

Compressor* CreateCompressor(uint32_t kind, MemoryTag tag) {
  switch (kind) {
    case kCompressionNone:
      return nullptr;
    case kCompressionLz4:
      return CreateLz4Compressor(tag);
    // Kind 3 also ends here, although CreateDecompressor accepts it: it can be decoded only.
    default:
      // LZMA is read, never written at run time (its encoder is CreateLzmaCompressor).
      ReportMissingCodec("compressor", kind);
      return nullptr;
  }
}

// These refusals leave the caller's sizes untouched, while the LZ4 override sets both to 0 first.
bool Compressor::CreateCompressStream(void**, int) { return false; }
void Compressor::DestroyCompressStream(void*) {}
bool Compressor::CompressStream(void*, const void*, size_t*, void*, size_t*, bool) { return false; }
