/*
 * Walks a recorded command stream and checks each offset against the stream size before handing
 * out a payload. Next reads a kind, looks up its payload size, adds the elements of a counted
 * kind, and moves the cursor only when all of it fits. The first bad command sets failed_, and
 * from then on Next returns false. Payloads point into the caller's bytes, which must outlive
 * their use.
 */
#include "render/pipeline/loop/command_stream.h"

#include <cstdio>
#include <cstring>

#include "foundation/reporting/report_once.h"

namespace {
// Reports of a bad stream are errors without a stack trace, once per distinct text.
constexpr uint32_t kStreamErrorFlags = 0x100;

// Indexed by CommandKind, so the order must follow the enum. Kinds 2 and 3 share a record, and 16
// to 18 list just their head. A missing last entry would still compile, with size 0.
constexpr uint32_t kPayloadSizes[kLastCommandKind + 1] = {
    sizeof(DrawRendererCommand),           sizeof(DrawMeshCommand),
    sizeof(DrawProceduralCommand),         sizeof(DrawProceduralCommand),
    sizeof(DrawMeshInstancedCommand),      sizeof(SetTargetCommand),
    sizeof(SetTargetsCommand),             sizeof(CopyTextureCommand),
    sizeof(ClearTargetCommand),            sizeof(AcquireTemporaryTargetCommand),
    sizeof(ReleaseTemporaryTargetCommand), sizeof(SetGlobalFloatCommand),
    sizeof(SetGlobalVectorCommand),        sizeof(SetGlobalMatrixCommand),
    sizeof(SetGlobalTextureCommand),       sizeof(SetGlobalBufferCommand),
    sizeof(SetGlobalArrayCommand),         sizeof(SetGlobalArrayCommand),
    sizeof(SetGlobalArrayCommand),         sizeof(SetShadowSamplingModeCommand),
    sizeof(DeviceEventCommand),
};
}  // namespace

uint32_t GetCommandPayloadSize(uint32_t kind) { return kind <= kLastCommandKind ? kPayloadSizes[kind] : 0; }

uint32_t GetCommandElementSize(uint32_t kind) {
  switch (kind) {
    case kCommandSetGlobalFloatArray:
      return 4;
    case kCommandSetGlobalVectorArray:
      return 16;
    case kCommandSetGlobalMatrixArray:
      return 64;
    default:
      return 0;
  }
}

// Null data counts as an empty stream: the first Next returns false without a failure.
CommandStreamReader::CommandStreamReader(uint8_t* data, size_t size, const char* ownerName)
    : data_(data), size_(data != nullptr ? size : 0), ownerName_(ownerName != nullptr ? ownerName : "") {}

void CommandStreamReader::Fail(uint32_t kind, const char* problem) {
  char text[256];
  std::snprintf(text, sizeof text, "Command buffer '%s': %s (command kind %u, previous kind %u); the rest is skipped",
                ownerName_, problem, kind, previousKind_);
  ReportMessageOnce(text, kStreamErrorFlags, 0, __FILE__, __LINE__);
  failed_ = true;
}

bool CommandStreamReader::Next(CommandView* out) {
  if (failed_) return false;
  const uint64_t kindOffset = AlignCommandOffset(cursor_);
  if (kindOffset >= size_) return false;
  if (kindOffset + sizeof(uint32_t) > size_) {
    Fail(kNoPreviousCommandKind, "the stream ends inside a command kind");
    return false;
  }
  uint32_t kind;
  // Copied bytewise, so the stream's start address needs no alignment.
  std::memcpy(&kind, data_ + kindOffset, sizeof kind);
  if (kind > kLastCommandKind) {
    Fail(kind, "unknown command kind");
    return false;
  }
  const uint64_t payloadOffset = AlignCommandOffset(kindOffset + sizeof(uint32_t));
  uint64_t end = payloadOffset + kPayloadSizes[kind];
  if (end > size_) {
    Fail(kind, "the stream ends inside a command's payload");
    return false;
  }
  // Example: a kind 16 command at offset 0 with 3 floats has its head at 4 and its elements from
  // 12 to 24, so payloadSize is 20 and the next kind is read at 24.
  const uint32_t elementSize = GetCommandElementSize(kind);
  if (elementSize != 0) {
    SetGlobalArrayCommand head;
    std::memcpy(&head, data_ + payloadOffset, sizeof head);
    if (head.count < 0) {
      Fail(kind, "a negative element count");
      return false;
    }
    // 64-bit arithmetic: a count near the 32-bit limit cannot wrap the end below the stream size.
    end = AlignCommandOffset(payloadOffset + sizeof head) +
          AlignCommandOffset(static_cast<uint64_t>(head.count) * elementSize);
    if (end > size_) {
      Fail(kind, "the stream ends inside a command's elements");
      return false;
    }
  }
  out->kind = kind;
  out->payload = data_ + payloadOffset;
  out->payloadSize = static_cast<size_t>(end - payloadOffset);
  cursor_ = static_cast<size_t>(end);
  previousKind_ = kind;
  return true;
}
