/*
 * Reduces a stream's 64-bit byte count to the 32-bit sizes playback reads, and ties each source to
 * one reference on the stream, taken in the constructor and dropped in the destructor. Both
 * factories turn a null stream away first, as the constructors call into it unchecked.
 */
#include "network/web/download_stream_source.h"

#include <cmath>
#include <new>

#include "foundation/memory/memory_manager.h"

uint32_t EstimateDownloadTotalSize(uint64_t received, float progress) {
  const uint32_t bytes = received > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(received);
  // Written as a negation so that a NaN progress also leaves here.
  if (!(progress > 0.0f)) return bytes;
  // 500 bytes at progress 0.25 give 2000; 300 bytes at 1.5 would give 200, so 300 is returned.
  const double quotient = static_cast<double>(bytes) / static_cast<double>(progress);
  // Never less than what arrived: a progress above 1 says nothing about the rest.
  if (!std::isfinite(quotient) || quotient > static_cast<double>(UINT32_MAX) || quotient < bytes) return bytes;
  return static_cast<uint32_t>(quotient);
}

DownloadStreamSource::DownloadStreamSource(StreamBase* stream) : stream_(stream) { stream_->AddReference(); }

DownloadStreamSource::~DownloadStreamSource() { stream_->Release(); }

// Callers hold Lock, as for the other reads of the received bytes.
uint32_t DownloadStreamSource::GetTotalSize() {
  return EstimateDownloadTotalSize(stream_->GetReceivedSize(), stream_->GetProgress());
}

namespace {

uint32_t ReceivedBytes(StreamBase* stream) {
  const uint64_t received = stream->GetReceivedSize();
  // A count past the 32-bit range stays at the maximum instead of wrapping to a small number.
  return received > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(received);
}

}  // namespace

uint32_t DownloadStreamSource::GetReceivedSize() { return ReceivedBytes(stream_); }

DownloadStreamSource* NewDownloadStreamSource(StreamBase* stream) {
  if (stream == nullptr) return nullptr;
  return NewTagged<DownloadStreamSource>(kDownloadStreamProviderMemoryTag, stream);
}

DownloadBufferSource::DownloadBufferSource(StreamBase* stream) : stream_(stream) { stream_->AddReference(); }

DownloadBufferSource::~DownloadBufferSource() { stream_->Release(); }

DownloadBufferSource* DownloadBufferSource::Create(StreamBase* stream) {
  if (stream == nullptr) return nullptr;
  return new (std::nothrow) DownloadBufferSource(stream);
}

void DownloadBufferSource::Release() {
  // The last release runs the destructor, which gives back the stream's reference.
  if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

uint32_t DownloadBufferSource::GetReceivedSize() { return ReceivedBytes(stream_); }
