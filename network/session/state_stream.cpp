/*
 * Codes an object's state field by field, with the same calls for sending and receiving. Without a
 * next baseline a value travels whole; with one, a call takes the field's old value from the
 * previous baseline, codes only what changed and appends the result to the next baseline. Nothing
 * in the stream or the baselines names a field, so both ends must make the same calls in the same
 * order. changed_ tells the sender whether there was anything new to send.
 */
#include "network/session/state_stream.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/text/core_string.h"
#include "platform/raknet/peer_bitstream.h"
#include "platform/raknet/peer_string_compressor.h"

namespace {

// The overloads let SerializePlain pick the width on the wire from the value's type alone.
void WriteFull(BitStream* s, uint8_t v) { s->WriteUInt8(v); }
void WriteFull(BitStream* s, int16_t v) { s->WriteUInt16(static_cast<uint16_t>(v)); }
void WriteFull(BitStream* s, int32_t v) { s->WriteInt32(v); }
void WriteFull(BitStream* s, float v) { s->WriteFloat(v); }

bool ReadFull(BitStream* s, uint8_t* v) { return s->ReadUInt8(v); }
bool ReadFull(BitStream* s, int16_t* v) {
  uint16_t u;
  if (!s->ReadUInt16(&u)) return false;
  *v = static_cast<int16_t>(u);
  return true;
}
bool ReadFull(BitStream* s, int32_t* v) { return s->ReadInt32(v); }
bool ReadFull(BitStream* s, float* v) { return s->ReadFloat(v); }

// The characters a text travels with: up to its first zero and at most 4095 of them, so that the
// receiver's decoded text and both baselines hold the same bytes.
size_t SentTextLength(const CoreString& text) {
  // A text of 5000 characters is cut to 4095, and one of five characters with a zero in third
  // place counts as 2.
  size_t limit = text.Size() < kStateStreamMaxTextCharacters - 1 ? text.Size() : kStateStreamMaxTextCharacters - 1;
  return strnlen(text.CStr(), limit);
}

}  // namespace

StateStream::StateStream(BitStream* stream, DynamicArray<uint8_t>* nextBaseline, const uint8_t* previousBaseline,
                         int32_t previousSize, bool reading)
    : stream_(stream),
      previousBaseline_(previousBaseline),
      previousSize_(previousBaseline != nullptr && previousSize > 0 ? previousSize : 0),
      nextBaseline_(nextBaseline),
      reading_(reading ? 1 : 0) {}

StateStream::StateStream(BitStream* stream, bool reading) : stream_(stream), reading_(reading ? 1 : 0) {}

// A field that does not fit completely reads as zeros, never as a partial value: with 6 stored
// bytes and position 4, a 4-byte field gives 0 and moves the position to 8.
void StateStream::ReadBaseline(void* out, int32_t size) {
  int64_t end = static_cast<int64_t>(baselineReadPosition_) + size;
  if (baselineReadPosition_ >= 0 && end <= previousSize_) {
    std::memcpy(out, previousBaseline_ + baselineReadPosition_, static_cast<size_t>(size));
  } else {
    std::memset(out, 0, static_cast<size_t>(size));
  }
  // A stored text length can move the position far past the end; it stays there.
  baselineReadPosition_ = static_cast<int32_t>(end < INT32_MAX ? end : INT32_MAX);
}

// Grows the array only when needed. If memory runs out, ok_ is cleared and the write position
// stays where it was.
bool StateStream::AppendBaseline(const void* data, int32_t size) {
  size_t end = static_cast<size_t>(nextWritePosition_) + static_cast<size_t>(size);
  if (end > nextBaseline_->size && !ResizeArrayElements(*nextBaseline_, end, kMemoryTagDefault)) {
    ENGINE_ERROR("No memory for a state baseline of %zu bytes", end);
    ok_ = 0;
    return false;
  }
  // An empty text appends zero bytes, and its pointer is then left alone.
  if (size > 0) std::memcpy(nextBaseline_->data + nextWritePosition_, data, static_cast<size_t>(size));
  nextWritePosition_ += size;
  return true;
}

// A missing flag reads as unchanged, so the caller falls back to the baseline's value while ok_
// records the failure.
bool StateStream::ReadChangedFlag() {
  bool flag = false;
  if (!stream_->ReadBit(&flag)) {
    ok_ = 0;
    return false;
  }
  return flag;
}

template <typename T>
void StateStream::SerializePlain(T& value) {
  if (nextBaseline_ == nullptr) {
    if (reading_) {
      if (!ReadFull(stream_, &value)) ok_ = 0;
    } else {
      WriteFull(stream_, value);
      changed_ |= 1;
    }
    return;
  }
  T previous;
  ReadBaseline(&previous, sizeof(T));
  if (reading_) {
    if (ReadChangedFlag()) {
      if (!ReadFull(stream_, &value)) ok_ = 0;
    } else {
      value = previous;
    }
    // Unchanged fields are appended too. The next baseline must hold every field in call order, or
    // later reads from it would be shifted.
    AppendBaseline(&value, sizeof(T));
    return;
  }
  // Only integers are compared here, because SerializeFloat calls this function just for the case
  // without baselines. A byte comparison is therefore exact.
  if (std::memcmp(&value, &previous, sizeof(T)) == 0) {
    stream_->WriteBit(false);
    AppendBaseline(&previous, sizeof(T));
  } else {
    stream_->WriteBit(true);
    WriteFull(stream_, value);
    AppendBaseline(&value, sizeof(T));
    changed_ |= 1;
  }
}

void StateStream::SerializeBool(bool& value) {
  if (nextBaseline_ == nullptr) {
    if (reading_) {
      if (!stream_->ReadBit(&value)) ok_ = 0;
    } else {
      stream_->WriteBit(value);
      changed_ |= 1;
    }
    return;
  }
  uint8_t previous;
  ReadBaseline(&previous, 1);
  if (reading_) {
    // A missing bit keeps the baseline's value, as every other type does.
    bool read = previous != 0;
    if (!stream_->ReadBit(&read)) ok_ = 0;
    value = read;
  } else {
    // A change flag would cost as much as the value, so the bit itself is sent every time, and
    // changed_ is set only when it differs from the baseline.
    stream_->WriteBit(value);
    if (static_cast<uint8_t>(value ? 1 : 0) != previous) changed_ |= 1;
  }
  uint8_t stored = value ? 1 : 0;
  AppendBaseline(&stored, 1);
}

void StateStream::SerializeChar(uint8_t& value) { SerializePlain(value); }
void StateStream::SerializeShort(int16_t& value) { SerializePlain(value); }
void StateStream::SerializeInt(int32_t& value) { SerializePlain(value); }

void StateStream::SerializeFloat(float& value, float maximumDifference) {
  if (nextBaseline_ == nullptr) {
    SerializePlain(value);
    return;
  }
  float previous;
  ReadBaseline(&previous, 4);
  if (reading_) {
    if (ReadChangedFlag()) {
      if (!ReadFull(stream_, &value)) ok_ = 0;
    } else {
      value = previous;
    }
    AppendBaseline(&value, 4);
    return;
  }
  float difference = static_cast<float>(std::fabs(static_cast<double>(value) - static_cast<double>(previous)));
  // With a limit of 0.1 and a baseline of 1.0, a value of 1.06 is held back and 1.12 is sent. A
  // limit of 0 sends any difference, and a NaN is sent too because the comparison fails.
  if (difference <= maximumDifference) {
    // The last value sent stays the baseline, so small drifts add up until they pass the limit.
    stream_->WriteBit(false);
    AppendBaseline(&previous, 4);
  } else {
    stream_->WriteBit(true);
    stream_->WriteFloat(value);
    AppendBaseline(&value, 4);
    changed_ |= 1;
  }
}

// Each component has its own flag, so a move along one axis costs 3 flag bits and one 32-bit
// float.
void StateStream::SerializeVector3(float* xyz, float maximumDifference) {
  for (int i = 0; i < 3; ++i) SerializeFloat(xyz[i], maximumDifference);
}

// Components are compared one by one, so the receiver may combine new and older ones; nothing here
// normalizes the result.
void StateStream::SerializeQuaternion(float* xyzw, float maximumDifference) {
  for (int i = 0; i < 4; ++i) SerializeFloat(xyzw[i], maximumDifference);
}

// The baseline keeps the identifier's 12 raw bytes, while the stream uses the form of
// WriteSyncObjectId. An identifier that cannot be written clears writable_, not ok_.
void StateStream::SerializeIdentifier(SyncObjectId& value) {
  auto write = [this](const SyncObjectId& id) {
    if (!WriteSyncObjectId(id, stream_)) writable_ = false;
  };
  if (nextBaseline_ == nullptr) {
    if (reading_) {
      if (!ReadSyncObjectId(&value, stream_)) ok_ = 0;
    } else {
      write(value);
      changed_ |= 1;
    }
    return;
  }
  SyncObjectId previous;
  ReadBaseline(&previous, 12);
  if (reading_) {
    if (ReadChangedFlag()) {
      if (!ReadSyncObjectId(&value, stream_)) ok_ = 0;
    } else {
      value = previous;
    }
    AppendBaseline(&value, 12);
    return;
  }
  if (value == previous) {
    stream_->WriteBit(false);
    AppendBaseline(&previous, 12);
  } else {
    stream_->WriteBit(true);
    write(value);
    AppendBaseline(&value, 12);
    changed_ |= 1;
  }
}

void StateStream::SerializeText(CoreString& value) {
  char decoded[kStateStreamMaxTextCharacters];
  if (nextBaseline_ == nullptr) {
    if (reading_) {
      if (DecodeCompressedString(decoded, kStateStreamMaxTextCharacters, stream_)) {
        value.Assign(decoded);
      } else {
        value.Assign("", 0);
      }
    } else {
      EncodeCompressedString(value.CStr(), kStateStreamMaxTextCharacters, stream_);
      changed_ |= 1;
    }
    return;
  }
  // The baseline entry: 32-bit length and the bytes.
  const char* previous = "";
  int32_t previousLength = 0;
  if (baselineReadPosition_ >= 0 && static_cast<int64_t>(baselineReadPosition_) + 4 <= previousSize_) {
    int32_t stored;
    std::memcpy(&stored, previousBaseline_ + baselineReadPosition_, 4);
    // With the position at 10 and a stored length of 5, the text is at 14 to 18 and the next field
    // at 19. A length that runs past the end gives an empty previous text, but the position still
    // moves on by it.
    int64_t end = static_cast<int64_t>(baselineReadPosition_) + 4 + (stored > 0 ? stored : 0);
    if (stored > 0 && end <= previousSize_) {
      previous = reinterpret_cast<const char*>(previousBaseline_ + baselineReadPosition_ + 4);
      previousLength = stored;
    }
    baselineReadPosition_ = static_cast<int32_t>(end < INT32_MAX ? end : INT32_MAX);
  }
  auto appendText = [this](const char* chars, int32_t length) {
    if (!AppendBaseline(&length, 4)) return;
    AppendBaseline(chars, length);
  };
  if (reading_) {
    bool flag = false;
    if (stream_->ReadBit(&flag) && flag &&
        DecodeCompressedString(decoded, kStateStreamMaxTextCharacters, stream_)) {
      value.Assign(decoded);
    } else {
      value.Assign(previous, static_cast<size_t>(previousLength));
    }
    // The receiver stores the text it now holds, whether decoded or taken from the baseline, as
    // the sender does with the text it sent.
    appendText(value.CStr(), static_cast<int32_t>(value.Size()));
    return;
  }
  // Only the part that would travel is compared, so a difference behind the first zero or the
  // limit is no change.
  int32_t length = static_cast<int32_t>(SentTextLength(value));
  if (length == previousLength && std::memcmp(value.CStr(), previous, static_cast<size_t>(length)) == 0) {
    stream_->WriteBit(false);
    appendText(previous, previousLength);
  } else {
    stream_->WriteBit(true);
    // The limit passed to the encoder counts the closing zero, hence one more than the length.
    EncodeCompressedString(value.CStr(), static_cast<uint32_t>(length) + 1, stream_);
    appendText(value.CStr(), length);
    changed_ |= 1;
  }
}

// Raw bytes use neither flag nor baseline, so both ends must already agree on the length, and a
// write always counts as a change.
void StateStream::SerializeBytes(uint8_t* data, int32_t length) {
  if (length <= 0) return;
  if (reading_) {
    // Whole unread bytes are counted first: 20 bits left allow 2 bytes, and a request for 3 fails
    // without touching the data.
    if (static_cast<size_t>(length) > stream_->GetNumberOfUnreadBits() / 8 || !stream_->ReadBytes(data, static_cast<size_t>(length))) {
      ok_ = 0;
    }
    return;
  }
  stream_->WriteBytes(data, static_cast<size_t>(length));
  changed_ |= 1;
}
