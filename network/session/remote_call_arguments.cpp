#include "network/session/remote_call_arguments.h"

#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "network/session/state_stream.h"
#include "platform/raknet/peer_bitstream.h"
#include "platform/raknet/peer_string_compressor.h"

namespace {

constexpr size_t kArenaBlockSize = 1024;
constexpr size_t kArenaAlignment = 4;
constexpr MemoryTag kArenaNodeTag = 72;
// Position and rotation arguments travel in full.
constexpr float kArgumentMaxDifference = 0.0f;

size_t AlignUp(size_t value) { return (value + kArenaAlignment - 1) & ~(kArenaAlignment - 1); }

}  // namespace

struct RemoteCallArena::Block {
  Block* next;
  uint8_t* data;
  size_t capacity;
  size_t used;
};

void* RemoteCallArena::Allocate(size_t size) {
  size = AlignUp(size == 0 ? 1 : size);
  if (head_ == nullptr || head_->capacity - head_->used < size) {
    size_t capacity = size > kArenaBlockSize ? size : kArenaBlockSize;
    Block* block = static_cast<Block*>(AllocateAligned(sizeof(Block), kArenaNodeTag, alignof(Block), __FILE__, __LINE__));
    uint8_t* data = block != nullptr ? static_cast<uint8_t*>(AllocateAligned(capacity, kMemoryTagThreadTemp,
                                                                              kArenaAlignment, __FILE__, __LINE__))
                                     : nullptr;
    if (data == nullptr) {
      if (block != nullptr) FreeTagged(block, kArenaNodeTag);
      ENGINE_REPORT(kReportMemoryError, "no memory for the arguments of a remote call");
      return nullptr;
    }
    *block = Block{head_, data, capacity, 0};
    head_ = block;
    ++blockCount_;
  }
  void* slot = head_->data + head_->used;
  head_->used += size;
  return slot;
}

void RemoteCallArena::Release() {
  while (head_ != nullptr) {
    Block* next = head_->next;
    FreeTagged(head_->data, kMemoryTagThreadTemp);
    FreeTagged(head_, kArenaNodeTag);
    head_ = next;
  }
  blockCount_ = 0;
}

uint32_t RemoteArrayElementSize(RemoteArgumentKind element) {
  switch (element) {
    case kRemoteArgumentBool:
    case kRemoteArgumentByte:
      return 1;
    case kRemoteArgumentInt:
    case kRemoteArgumentFloat:
    case kRemoteArgumentPlayer:
      return 4;
    case kRemoteArgumentIdentifier:
      return sizeof(RemoteIdentifierWords);
    case kRemoteArgumentVector:
      return 12;
    case kRemoteArgumentQuaternion:
      return 16;
    default:
      return 0;
  }
}

bool WriteRemoteArgument(const RemoteArgumentValue& value, BitStream* stream, const char** error) {
  StateStream state(stream, false);
  RemoteArgumentValue copy = value;
  switch (value.type.kind) {
    case kRemoteArgumentBool:
      state.SerializeBool(copy.flag);
      return true;
    case kRemoteArgumentInt:
    case kRemoteArgumentPlayer:
      state.SerializeInt(copy.integer);
      return true;
    case kRemoteArgumentFloat:
      state.SerializeFloat(copy.number, kArgumentMaxDifference);
      return true;
    case kRemoteArgumentText: {
      const char* text = value.text != nullptr ? value.text : "";
      if (std::strlen(text) > kRemoteCallMaxTextCharacters) {
        ENGINE_ERROR("A remote call's text is longer than 4095 characters and is cut to them");
      }
      EncodeCompressedString(text, kRemoteCallMaxTextCharacters + 1, stream);
      return true;
    }
    case kRemoteArgumentIdentifier:
      state.SerializeIdentifier(copy.identifier);
      if (!state.IsWritable()) {
        if (error != nullptr) *error = "an identifier that has no encoding";
        return false;
      }
      return true;
    case kRemoteArgumentVector:
      state.SerializeVector3(copy.components, kArgumentMaxDifference);
      return true;
    case kRemoteArgumentQuaternion:
      state.SerializeQuaternion(copy.components, kArgumentMaxDifference);
      return true;
    case kRemoteArgumentArray: {
      const uint32_t size = RemoteArrayElementSize(value.type.element);
      if (size == 0 || value.count < 0 || (value.count > 0 && value.bytes == nullptr)) {
        if (error != nullptr) *error = "an array of a type that cannot travel";
        return false;
      }
      state.SerializeInt(copy.count);
      const int64_t length = static_cast<int64_t>(value.count) * size;
      if (length > INT32_MAX) {
        if (error != nullptr) *error = "an array too large to send";
        return false;
      }
      state.SerializeBytes(const_cast<uint8_t*>(value.bytes), static_cast<int32_t>(length));
      return true;
    }
    default:
      if (error != nullptr) *error = "a value of a type that cannot travel";
      return false;
  }
}

bool ReadRemoteArgument(const RemoteArgumentType& type, BitStream* stream, RemoteCallArena& arena,
                        RemoteArgumentValue* out, const char** error) {
  StateStream state(stream, true);
  *out = RemoteArgumentValue{};
  out->type = type;
  auto fail = [error](const char* why) {
    if (error != nullptr) *error = why;
    return false;
  };
  switch (type.kind) {
    case kRemoteArgumentBool:
      state.SerializeBool(out->flag);
      break;
    case kRemoteArgumentInt:
    case kRemoteArgumentPlayer:
      state.SerializeInt(out->integer);
      break;
    case kRemoteArgumentFloat:
      state.SerializeFloat(out->number, kArgumentMaxDifference);
      break;
    case kRemoteArgumentText: {
      char* text = static_cast<char*>(arena.Allocate(kRemoteCallMaxTextCharacters + 1));
      if (text == nullptr) return fail("no memory for a text");
      if (!DecodeCompressedString(text, kRemoteCallMaxTextCharacters + 1, stream)) return fail("a malformed text");
      out->text = text;
      break;
    }
    case kRemoteArgumentIdentifier:
      state.SerializeIdentifier(out->identifier);
      break;
    case kRemoteArgumentVector:
      state.SerializeVector3(out->components, kArgumentMaxDifference);
      break;
    case kRemoteArgumentQuaternion:
      state.SerializeQuaternion(out->components, kArgumentMaxDifference);
      break;
    case kRemoteArgumentArray: {
      const uint32_t size = RemoteArrayElementSize(type.element);
      if (size == 0) return fail("an array of a type that cannot travel");
      state.SerializeInt(out->count);
      if (!state.IsOk()) return fail("the arguments end early");
      // The count comes from the wire: it must be 0 or more and its bytes must be in the message
      // before anything is allocated for them.
      if (out->count < 0 ||
          static_cast<uint64_t>(out->count) * size > stream->GetNumberOfUnreadBits() / 8) {
        return fail("an array whose element count does not fit the message");
      }
      const size_t length = static_cast<size_t>(out->count) * size;
      uint8_t* bytes = static_cast<uint8_t*>(arena.Allocate(length));
      if (bytes == nullptr) return fail("no memory for an array");
      state.SerializeBytes(bytes, static_cast<int32_t>(length));
      out->bytes = bytes;
      break;
    }
    default:
      return fail("a value of a type that cannot travel");
  }
  if (!state.IsOk()) return fail("the arguments end early");
  return true;
}
