// The records whose payload is their own: each writer of the threaded device beside the worker's
// reader that mirrors it.
#include <cstring>

#include "app/window/renderer_kinds.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_surface.h"
#include "graphics/device/texture_size_rules.h"
#include "graphics/device/threaded/render_worker.h"
#include "graphics/device/threaded/threaded_device_records.h"
#include "graphics/device/threaded/threaded_render_device.h"
#include "graphics/device/threaded/wait_pumping_messages.h"

namespace {
// More streams than a vertex layout has channels are never drawn.
constexpr int32_t kMaxDrawBufferStreams = 16;

// Appends count values to the ring as one contiguous block. A count of zero or less writes nothing
// and still succeeds; false means that the ring gave no room. The count is not stored here, so the
// reader needs it from an earlier word of the record or from a constant that both sides share.
template <typename Value>
bool WriteArray(ThreadedRingBuffer& ring, const Value* values, int32_t count) {
  if (count <= 0) return true;
  // Size and alignment come from the element type alone, and ReadArray repeats the same
  // expression: four floats take 16 bytes at alignment 4, while a type holding 8-byte members is
  // placed at alignment 8. If the two sides differed, whatever follows in the stream would be read
  // from the wrong place.
  void* room = ring.ReserveWrite(static_cast<uint32_t>(sizeof(Value) * count), alignof(Value) > 4 ? 8 : 4);
  if (room == nullptr) return false;
  if (values != nullptr) {
    std::memcpy(room, values, sizeof(Value) * count);
  } else {
    // A null source still takes up its full room, because the reader knows the count but not that
    // the pointer was null. It is therefore replayed as zeroed elements, not as a null array.
    std::memset(room, 0, sizeof(Value) * count);
  }
  return true;
}
// Gives a pointer into the ring itself, not a copy, so the elements have to be used before the
// record's read is published. A count of zero or less yields null and consumes nothing, which
// matches WriteArray writing nothing.
template <typename Value>
const Value* ReadArray(ThreadedRingBuffer& ring, int32_t count) {
  if (count <= 0) return nullptr;
  return static_cast<const Value*>(
      ring.ReserveRead(static_cast<uint32_t>(sizeof(Value) * count), alignof(Value) > 4 ? 8 : 4));
}
// Turns a signed byte count into a block length, with negative values becoming 0. A plain cast
// would turn -1 into 4294967295 bytes. Writers and readers both go through it, so they agree on
// the length even for a bad argument.
uint32_t BlockSize(int32_t size) { return size > 0 ? static_cast<uint32_t>(size) : 0; }

// Names: the caller's pointer, the byte count with the terminating zero, the characters.
void WriteName(ThreadedRingBuffer& ring, const char* name) {
  WriteCommandItem(ring, name);
  // "Rock" gives 4 + 1 = 5. A null name gives 0, which no real string can produce because the
  // terminator is counted, so the reader can tell the two apart.
  const uint32_t length = name != nullptr ? static_cast<uint32_t>(std::strlen(name)) + 1 : 0;
  WriteCommandItem(ring, length);
  if (length > 0) {
    if (void* room = ring.ReserveWrite(length, 4)) std::memcpy(room, name, length);
  }
}
const char* ReadName(ThreadedRingBuffer& ring) {
  // The caller's pointer is read and dropped: its text may be gone by now, but the word must still
  // be consumed to reach the length behind it.
  ReadCommandItem<const char*>(ring);
  const uint32_t length = ReadCommandItem<uint32_t>(ring);
  if (length == 0) return nullptr;
  const auto* text = static_cast<const char*>(ring.ReserveRead(length, 4));
  // The last byte has to be the terminator; otherwise the name is replaced by null, so that the
  // back-end does not run past the end of the block looking for one.
  return text != nullptr && text[length - 1] == '\0' ? text : nullptr;
}
}  // namespace

// Clear: flags, the colour as four floats, depth, stencil.
void ThreadedRenderDevice::WriteClear(uint32_t flags, const float* color, float depth, int32_t stencil) {
  if (!BeginRecord(kDeviceCommandClear)) return;
  WriteCommandItem(*ring_, flags);
  // The 4 is not recorded; ReplayClear repeats it as a constant, so the two must change together.
  // A null colour travels as four zeroes.
  WriteArray(*ring_, color, 4);
  WriteCommandItem(*ring_, depth);
  WriteCommandItem(*ring_, stencil);
  EndRecord(true);
}
void RenderWorker::ReplayClear(ThreadedRingBuffer& ring) {
  const auto flags = ReadCommandItem<uint32_t>(ring);
  float color[4];
  std::memcpy(color, ReadArray<float>(ring, 4), sizeof(color));
  const auto depth = ReadCommandItem<float>(ring);
  const auto stencil = ReadCommandItem<int32_t>(ring);
  backend_->Clear(flags, color, depth, stencil);
}

// The record holds exactly two rectangles and no count, so the reader's 2 has to match this one. A
// null pointer arrives at the back-end as two zeroed rectangles.
void ThreadedRenderDevice::WriteSetStereoEyeScissorRects(const RectInt* rects) {
  if (!BeginRecord(kDeviceCommandSetStereoEyeScissorRects)) return;
  WriteArray(*ring_, rects, 2);
}
void RenderWorker::ReplaySetStereoEyeScissorRects(ThreadedRingBuffer& ring) {
  RectInt rects[2];
  std::memcpy(rects, ReadArray<RectInt>(ring, 2), sizeof(rects));
  backend_->SetStereoEyeScissorRects(rects);
}

// The viewport and the scissor are answered on the recording thread: callers save and restore them
// between records, before the worker has seen any of them.
void ThreadedRenderDevice::WriteSetViewport(const RectInt& rect) {
  // Stored before the record is begun, so GetViewport gives the new rectangle at once, even when
  // BeginRecord refuses.
  viewport_ = rect;
  if (!BeginRecord(kDeviceCommandSetViewport)) return;
  WriteCommandItem(*ring_, rect);
}
void RenderWorker::ReplaySetViewport(ThreadedRingBuffer& ring) { backend_->SetViewport(ReadCommandItem<RectInt>(ring)); }
RectInt* ThreadedRenderDevice::GetViewport(RectInt* out) {
  // A null out is accepted: nothing is copied and null is returned.
  if (out != nullptr) *out = viewport_;
  return out;
}
// Gives the rectangle that was set last, whether or not the scissor is still enabled, because
// WriteDisableScissor leaves scissor_ as it is.
RectInt* ThreadedRenderDevice::GetScissorRect(RectInt* out) {
  if (out != nullptr) *out = scissor_;
  return out;
}

void ThreadedRenderDevice::WriteSetScissorRect(const RectInt& rect) {
  // The flag and the rectangle are the recording thread's own copy of the state; they are updated
  // before the record so that they do not depend on the worker's progress.
  scissorEnabled_ = true;
  scissor_ = rect;
  if (!BeginRecord(kDeviceCommandSetScissorRect)) return;
  WriteCommandItem(*ring_, rect);
}
void RenderWorker::ReplaySetScissorRect(ThreadedRingBuffer& ring) {
  backend_->SetScissorRect(ReadCommandItem<RectInt>(ring));
}
void ThreadedRenderDevice::WriteDisableScissor() {
  scissorEnabled_ = false;
  BeginRecord(kDeviceCommandDisableScissor);
}
void RenderWorker::ReplayDisableScissor(ThreadedRingBuffer&) { backend_->DisableScissor(); }

// The count goes ahead of the entries because the reader needs it to know how many to take. With a
// count of zero or less no entries are written.
void ThreadedRenderDevice::WriteSetTextures(int32_t stage, int32_t count, const TextureBinding* entries) {
  if (!BeginRecord(kDeviceCommandSetTextures)) return;
  WriteCommandItem(*ring_, stage);
  WriteCommandItem(*ring_, count);
  WriteArray(*ring_, entries, count);
}
void RenderWorker::ReplaySetTextures(ThreadedRingBuffer& ring) {
  const auto stage = ReadCommandItem<int32_t>(ring);
  const auto count = ReadCommandItem<int32_t>(ring);
  // The entries are handed over in place, straight from the ring. For a count of zero or less the
  // back-end receives a null pointer together with that count.
  backend_->SetTextures(stage, count, ReadArray<TextureBinding>(ring, count));
}

// Uploads: the arguments without the data pointer, then the block; bit 0 of the upload flags says
// the caller's data is shared and stays valid until its release record, so only the pointer travels.
void ThreadedRenderDevice::WriteUploadTexture2D(TextureId texture, int32_t dimension, const void* data,
                                                int32_t dataSize, int32_t width, int32_t height, int32_t format,
                                                int32_t mipCount, uint32_t uploadFlags, int32_t usageMode,
                                                int32_t colorSpace) {
  if (!BeginRecord(kDeviceCommandUploadTexture2D)) return;
  // The order here fixes the indices in the replay: dataSize is the third word and so becomes
  // words[2]. Adding or moving an argument means changing the array length and the indices on the
  // other side as well.
  for (int32_t word : {texture, dimension, dataSize, width, height, format, mipCount}) WriteCommandItem(*ring_, word);
  WriteCommandItem(*ring_, uploadFlags);
  WriteCommandItem(*ring_, usageMode);
  WriteCommandItem(*ring_, colorSpace);
  // The block comes last because its form depends on values before it: the reader needs both the
  // size and bit 0 of the flags before it can fetch the data.
  data_.Write(*ring_, data, BlockSize(dataSize), (uploadFlags & 1u) != 0);
  EndRecord(true);
}
void RenderWorker::ReplayUploadTexture2D(ThreadedRingBuffer& ring) {
  int32_t words[7];
  for (int32_t& word : words) word = ReadCommandItem<int32_t>(ring);
  const auto uploadFlags = ReadCommandItem<uint32_t>(ring);
  const auto usageMode = ReadCommandItem<int32_t>(ring);
  const auto colorSpace = ReadCommandItem<int32_t>(ring);
  // The length and the shared bit must be worked out exactly as the writer did. Taking a shared
  // pointer for a copied block, or the reverse, would misread the data and lose the position in
  // the stream.
  const void* data = data_.Read(ring, BlockSize(words[2]), (uploadFlags & 1u) != 0);
  // The data pointer returns to its place as the third argument, between words[1] and words[2],
  // although it was recorded behind the other arguments.
  backend_->UploadTexture2D(words[0], words[1], data, words[2], words[3], words[4], words[5], words[6], uploadFlags,
                            usageMode, colorSpace);
}

void ThreadedRenderDevice::WriteUpdateTextureRegion(TextureId texture, int32_t mip, int32_t x, int32_t y,
                                                    int32_t width, int32_t height, int32_t format, const void* data,
                                                    int32_t dataSize, int32_t colorSpace) {
  if (!BeginRecord(kDeviceCommandUpdateTextureRegion)) return;
  for (int32_t word : {texture, mip, x, y, width, height, format, dataSize, colorSpace}) {
    WriteCommandItem(*ring_, word);
  }
  // A region update has no upload flags, so the shared form is not offered: the pixels themselves
  // travel, and the reader passes the same false.
  data_.Write(*ring_, data, BlockSize(dataSize), false);
  EndRecord(true);
}
void RenderWorker::ReplayUpdateTextureRegion(ThreadedRingBuffer& ring) {
  int32_t words[9];
  for (int32_t& word : words) word = ReadCommandItem<int32_t>(ring);
  // words[7] is dataSize and words[8] the colour space. The size is passed on to the back-end as
  // recorded, while the block is fetched with negative values taken as 0.
  const void* data = data_.Read(ring, BlockSize(words[7]), false);
  backend_->UpdateTextureRegion(words[0], words[1], words[2], words[3], words[4], words[5], words[6], data, words[7],
                                words[8]);
}

void ThreadedRenderDevice::WriteUploadTextureCube(TextureId texture, const void* data, int32_t faceDataSize,
                                                  int32_t dataSize, int32_t size, int32_t format, int32_t mipCount,
                                                  uint32_t uploadFlags, int32_t colorSpace) {
  if (!BeginRecord(kDeviceCommandUploadTextureCube)) return;
  // Two sizes travel: that of one face as words[1] and that of the whole data as words[2].
  for (int32_t word : {texture, faceDataSize, dataSize, size, format, mipCount}) WriteCommandItem(*ring_, word);
  WriteCommandItem(*ring_, uploadFlags);
  WriteCommandItem(*ring_, colorSpace);
  data_.Write(*ring_, data, BlockSize(dataSize), (uploadFlags & 1u) != 0);
  EndRecord(true);
}
void RenderWorker::ReplayUploadTextureCube(ThreadedRingBuffer& ring) {
  int32_t words[6];
  for (int32_t& word : words) word = ReadCommandItem<int32_t>(ring);
  const auto uploadFlags = ReadCommandItem<uint32_t>(ring);
  const auto colorSpace = ReadCommandItem<int32_t>(ring);
  // The block is measured by the total in words[2]; it is not derived from the face size, which is
  // merely passed on.
  const void* data = data_.Read(ring, BlockSize(words[2]), (uploadFlags & 1u) != 0);
  backend_->UploadTextureCube(words[0], data, words[1], words[2], words[3], words[4], words[5], uploadFlags,
                              colorSpace);
}

void ThreadedRenderDevice::WriteUploadTexture3D(TextureId texture, const void* data, int32_t dataSize, int32_t width,
                                                int32_t height, int32_t depth, int32_t format, int32_t mipCount,
                                                uint32_t uploadFlags) {
  if (!BeginRecord(kDeviceCommandUploadTexture3D)) return;
  for (int32_t word : {texture, dataSize, width, height, depth, format, mipCount}) WriteCommandItem(*ring_, word);
  WriteCommandItem(*ring_, uploadFlags);
  data_.Write(*ring_, data, BlockSize(dataSize), (uploadFlags & 1u) != 0);
  EndRecord(true);
}
void RenderWorker::ReplayUploadTexture3D(ThreadedRingBuffer& ring) {
  int32_t words[7];
  for (int32_t& word : words) word = ReadCommandItem<int32_t>(ring);
  const auto uploadFlags = ReadCommandItem<uint32_t>(ring);
  // Here dataSize follows the texture directly, so it is words[1], not words[2] as in the 2D
  // upload.
  const void* data = data_.Read(ring, BlockSize(words[1]), (uploadFlags & 1u) != 0);
  backend_->UploadTexture3D(words[0], data, words[1], words[2], words[3], words[4], words[5], words[6], uploadFlags);
}

// Arrays of slices or cubes: one block of every slice (or every face of every cube) of the chain.
void ThreadedRenderDevice::WriteUploadTexture2DArray(TextureId texture, const void* data, int32_t sliceDataSize,
                                                     int32_t width, int32_t height, int32_t sliceCount,
                                                     int32_t format, int32_t mipCount, uint32_t uploadFlags,
                                                     int32_t colorSpace) {
  if (!BeginRecord(kDeviceCommandUploadTexture2DArray)) return;
  for (int32_t word : {texture, sliceDataSize, width, height, sliceCount, format, mipCount}) {
    WriteCommandItem(*ring_, word);
  }
  WriteCommandItem(*ring_, uploadFlags);
  WriteCommandItem(*ring_, colorSpace);
  // Multiplied in 64 bits, where two non-negative 32-bit sizes cannot overflow. Slices of 1048576
  // bytes times 4096 make 4294967296, one more than a 32-bit length can hold, and the block is
  // then written with length 0 instead of a wrapped one.
  const uint64_t size = uint64_t{BlockSize(sliceDataSize)} * BlockSize(sliceCount);
  data_.Write(*ring_, data, size <= UINT32_MAX ? static_cast<uint32_t>(size) : 0, (uploadFlags & 1u) != 0);
  EndRecord(true);
}
void RenderWorker::ReplayUploadTexture2DArray(ThreadedRingBuffer& ring) {
  int32_t words[7];
  for (int32_t& word : words) word = ReadCommandItem<int32_t>(ring);
  const auto uploadFlags = ReadCommandItem<uint32_t>(ring);
  const auto colorSpace = ReadCommandItem<int32_t>(ring);
  // The total is not in the record. It is computed again from the slice size in words[1] and the
  // slice count in words[4], with the same limit, so a change to the formula has to be made on
  // both sides.
  const uint64_t size = uint64_t{BlockSize(words[1])} * BlockSize(words[4]);
  const void* data =
      data_.Read(ring, size <= UINT32_MAX ? static_cast<uint32_t>(size) : 0, (uploadFlags & 1u) != 0);
  backend_->UploadTexture2DArray(words[0], data, words[1], words[2], words[3], words[4], words[5], words[6],
                                 uploadFlags, colorSpace);
}

void ThreadedRenderDevice::WriteUploadTextureCubeArray(TextureId texture, const void* data, int32_t faceDataSize,
                                                       int32_t size, int32_t cubeCount, int32_t format,
                                                       int32_t mipCount, uint32_t uploadFlags, int32_t colorSpace) {
  // The copy below takes face size x 6 x cube count bytes from the caller on the face size's word.
  if (!CheckCubeArrayFaceBytes(texture, faceDataSize, size, format, mipCount)) return;
  if (!BeginRecord(kDeviceCommandUploadTextureCubeArray)) return;
  for (int32_t word : {texture, faceDataSize, size, cubeCount, format, mipCount}) WriteCommandItem(*ring_, word);
  WriteCommandItem(*ring_, uploadFlags);
  WriteCommandItem(*ring_, colorSpace);
  // The face size covers one face, so each cube counts six times: 65536 bytes and 10 cubes give
  // 3932160. A total above UINT32_MAX is written as length 0.
  const uint64_t bytes = uint64_t{BlockSize(faceDataSize)} * BlockSize(cubeCount) * 6;
  data_.Write(*ring_, data, bytes <= UINT32_MAX ? static_cast<uint32_t>(bytes) : 0, (uploadFlags & 1u) != 0);
  EndRecord(true);
}
void RenderWorker::ReplayUploadTextureCubeArray(ThreadedRingBuffer& ring) {
  int32_t words[6];
  for (int32_t& word : words) word = ReadCommandItem<int32_t>(ring);
  const auto uploadFlags = ReadCommandItem<uint32_t>(ring);
  const auto colorSpace = ReadCommandItem<int32_t>(ring);
  // Repeats the writer's formula, with the face size in words[1] and the cube count in words[3].
  // The unmultiplied values are what the back-end gets.
  const uint64_t bytes = uint64_t{BlockSize(words[1])} * BlockSize(words[3]) * 6;
  const void* data =
      data_.Read(ring, bytes <= UINT32_MAX ? static_cast<uint32_t>(bytes) : 0, (uploadFlags & 1u) != 0);
  backend_->UploadTextureCubeArray(words[0], data, words[1], words[2], words[3], words[4], words[5], uploadFlags,
                                   colorSpace);
}

// The tile size comes back in the caller's cell.
TileSize ThreadedRenderDevice::WriteCreateSparseTexture(TextureId texture, int32_t width, int32_t height,
                                                        int32_t format, int32_t mipCount, int32_t colorSpace) {
  TileSize result{0, 0};
  if (!BeginRecord(kDeviceCommandCreateSparseTexture)) return result;
  // The address of a local travels in the record, so this call has to wait until the worker has
  // written through it; returning earlier would leave the worker with a dead address.
  WriteCommandItem(*ring_, &result);
  for (int32_t word : {texture, width, height, format, mipCount, colorSpace}) WriteCommandItem(*ring_, word);
  EndRecord(true);
  // Without a worker, or when the wait fails, the caller gets a zero tile size and the cell is not
  // looked at.
  if (worker_ == nullptr || !WaitForDone()) return TileSize{0, 0};
  return result;
}
void RenderWorker::ReplayCreateSparseTexture(ThreadedRingBuffer& ring) {
  auto* result = ReadCommandItem<TileSize*>(ring);
  int32_t words[6];
  for (int32_t& word : words) word = ReadCommandItem<int32_t>(ring);
  const TileSize tile = backend_->CreateSparseTexture(words[0], words[1], words[2], words[3], words[4], words[5]);
  // The answer is stored before the signal. Once signalled, the recording thread may read its cell
  // and return, after which the address no longer belongs to anyone.
  if (result != nullptr) *result = tile;
  Signal(commandDone_);
}

// A tile without pixels carries size 0 and no block.
void ThreadedRenderDevice::WriteUpdateSparseTextureTile(TextureId texture, int32_t x, int32_t y, int32_t mip,
                                                        const void* pixels, int32_t dataSize, int32_t rowPitch) {
  if (!BeginRecord(kDeviceCommandUpdateSparseTextureTile)) return;
  // One size word also serves as the "has pixels" mark: null pixels with a dataSize of 4096 are
  // recorded as 0, and so are pixels with a negative dataSize.
  const int32_t size = pixels != nullptr ? static_cast<int32_t>(BlockSize(dataSize)) : 0;
  for (int32_t word : {texture, x, y, mip, size, rowPitch}) WriteCommandItem(*ring_, word);
  if (size != 0) data_.Write(*ring_, pixels, static_cast<uint32_t>(size), false);
  EndRecord(true);
}
void RenderWorker::ReplayUpdateSparseTextureTile(ThreadedRingBuffer& ring) {
  int32_t words[6];
  for (int32_t& word : words) word = ReadCommandItem<int32_t>(ring);
  // Tests the same word as the writer, so the stream is not asked for a block that was not
  // written. If the read gives null, the size passed on drops to 0 too, and the back-end does not
  // see a length without data.
  const void* pixels = words[4] != 0 ? data_.Read(ring, BlockSize(words[4]), false) : nullptr;
  backend_->UpdateSparseTextureTile(words[0], words[1], words[2], words[3], pixels, pixels != nullptr ? words[4] : 0,
                                    words[5]);
}

// The 8-byte value travels in the record; the replay passes its address.
int32_t ThreadedRenderDevice::WriteWaitForTextureUpload(int32_t first, int32_t item, const uint64_t* value,
                                                        int32_t last) {
  if (!BeginRecord(kDeviceCommandWaitForTextureUpload)) return 0;
  WriteCommandItem(*ring_, first);
  WriteCommandItem(*ring_, item);
  // Both the flag and the eight bytes are written even for a null value, which keeps the record's
  // layout the same in both cases; the reader consumes the value first and decides afterwards
  // whether to use it.
  WriteCommandItem(*ring_, value != nullptr);
  WriteCommandItem(*ring_, value != nullptr ? *value : uint64_t{0});
  WriteCommandItem(*ring_, last);
  EndRecord(true);
  // Nothing is awaited here and the back-end's answer is not fetched; the recording side returns 0
  // whether or not the record was made.
  return 0;
}
void RenderWorker::ReplayWaitForTextureUpload(ThreadedRingBuffer& ring) {
  const auto first = ReadCommandItem<int32_t>(ring);
  const auto item = ReadCommandItem<int32_t>(ring);
  const bool hasValue = ReadCommandItem<bool>(ring);
  const auto value = ReadCommandItem<uint64_t>(ring);
  const auto last = ReadCommandItem<int32_t>(ring);
  // The address is that of a local of this function, so it holds just for the duration of the
  // call.
  backend_->WaitForTextureUpload(first, item, hasValue ? &value : nullptr, last);
}

// Draws: the index buffer, the counts, the layout and the channel mask, then the streams and ranges.
void ThreadedRenderDevice::WriteDrawBuffers(DeviceBuffer* indexBuffer, const VertexStream* streams,
                                            int32_t streamCount, const DrawRange* ranges, int32_t rangeCount,
                                            VertexLayoutEntry* layout, uint32_t channelMask) {
  if (!BeginRecord(kDeviceCommandDrawBuffers)) return;
  // The client record is written, not the buffer behind it: backendBuffer belongs to the replay,
  // and the worker may not have filled it in yet when the draw is recorded.
  WriteCommandItem(*ring_, indexBuffer);
  WriteCommandItem(*ring_, streamCount);
  WriteCommandItem(*ring_, rangeCount);
  // The layout travels as a bare pointer, without its contents, so it must still exist when the
  // worker replays the draw.
  WriteCommandItem(*ring_, layout);
  WriteCommandItem(*ring_, channelMask);
  WriteArray(*ring_, streams, streamCount);
  WriteArray(*ring_, ranges, rangeCount);
  EndRecord(true);
}
void RenderWorker::ReplayDrawBuffers(ThreadedRingBuffer& ring) {
  auto* indexBuffer = ReadCommandItem<DeviceBuffer*>(ring);
  const auto streamCount = ReadCommandItem<int32_t>(ring);
  const auto rangeCount = ReadCommandItem<int32_t>(ring);
  auto* layout = ReadCommandItem<VertexLayoutEntry*>(ring);
  const auto channelMask = ReadCommandItem<uint32_t>(ring);
  // The full recorded count is read, even beyond what can be drawn, because the ranges start right
  // behind the last stream. Of 20 streams, 20 are consumed and the first 16 used.
  const VertexStream* recorded = ReadArray<VertexStream>(ring, streamCount);
  const DrawRange* ranges = ReadArray<DrawRange>(ring, rangeCount);
  // The streams name the caller's buffer records; the back-end draws its own buffers behind them.
  VertexStream streams[kMaxDrawBufferStreams];
  const int32_t count = streamCount < kMaxDrawBufferStreams ? streamCount : kMaxDrawBufferStreams;
  if (streamCount > kMaxDrawBufferStreams) {
    ENGINE_ERROR("render worker: a draw of %d streams; the first %d are drawn", streamCount, kMaxDrawBufferStreams);
  }
  // The resolved buffers go into a local copy, since the elements in the ring are read through a
  // const pointer.
  for (int32_t i = 0; recorded != nullptr && i < count; ++i) {
    streams[i] = recorded[i];
    streams[i].buffer = BackendBufferOf(recorded[i].buffer);
  }
  // If no streams were recorded, the back-end gets a null stream pointer and not the unfilled
  // local array.
  backend_->DrawBuffers(BackendBufferOf(indexBuffer), recorded != nullptr ? streams : nullptr, count, ranges,
                        rangeCount, layout, channelMask);
}

// Render targets: the whole set-up; empty entries become the back-end's back buffer.
void ThreadedRenderDevice::WriteApplyRenderTargets(const RenderTargetSetup* setup) {
  if (setup == nullptr) return;
  // The recording thread keeps its own note of the active surfaces, in client records, and does so
  // before BeginRecord. Slots past colorCount are cleared, so with one colour surface
  // activeColor_[0] is set and the others are null.
  activeColorCount_ = setup->colorCount;
  for (int32_t i = 0; i < kMaxColorSurfaces; ++i) activeColor_[i] = i < setup->colorCount ? setup->color[i] : nullptr;
  activeDepth_ = setup->depth;
  RenderSurface* first = activeColor_[0];
  // Compares the first colour surface with the depth surface; a surface marked as back buffer is
  // exempt. A mismatch, such as 1024x1024 against 512x512, is only reported: the set-up is
  // recorded all the same.
  if (first != nullptr && first->backBuffer == 0 && activeDepth_ != nullptr &&
      (first->width != activeDepth_->width || first->height != activeDepth_->height)) {
    ENGINE_ERROR("ApplyRenderTargets: the colour surface is %dx%d but the depth surface %dx%d", first->width,
                 first->height, activeDepth_->width, activeDepth_->height);
  }
  if (!BeginRecord(kDeviceCommandApplyRenderTargets)) return;
  // The structure is copied whole, so the caller may change or drop its own at once. The surface
  // pointers inside still name client records, which the replay translates.
  WriteArray(*ring_, setup, 1);
  EndRecord(true);
}
void RenderWorker::ReplayApplyRenderTargets(ThreadedRingBuffer& ring) {
  const RenderTargetSetup* recorded = ReadArray<RenderTargetSetup>(ring, 1);
  if (recorded == nullptr) return;
  RenderTargetSetup setup = *recorded;
  // Bounded by the array as well as by the recorded count. Slots past colorCount are left as they
  // were recorded and are not replaced by the back buffer.
  for (int32_t i = 0; i < setup.colorCount && i < kMaxColorSurfaces; ++i) {
    setup.color[i] = BackendSurfaceOf(setup.color[i]);
    if (setup.color[i] == nullptr) backend_->GetBackBufferColorSurface(&setup.color[i]);
  }
  setup.depth = BackendSurfaceOf(setup.depth);
  if (setup.depth == nullptr) backend_->GetBackBufferDepthSurface(&setup.depth);
  backend_->SetRenderTargets(setup);
}

// Frames: only the first present after a wait asks the worker for the present signal, and the next
// frame's start waits for it once, so the recording thread runs at most one frame ahead.
void ThreadedRenderDevice::WriteBeginFrame() {
  // Cleared before the wait, so one requested signal is waited for once, and the next present is
  // free to ask for another.
  if (presentSignalPending_) {
    presentSignalPending_ = false;
    if (worker_ != nullptr) {
      // The present being waited for may still sit in the ring unpublished. Without this step the
      // worker might not reach it, and the wait below would have nothing to end it.
      ring_->SubmitWrites();
      // The Direct3D 11 and 12 presents may need the window's messages answered before they return.
      if (rendererKind == kRendererDirect3D11 || rendererKind == kRendererDirect3D12) {
        WaitPumpingMessages(worker_, RenderWorker::kPresentEvent);
      } else {
        worker_->WaitForPresent();
      }
    }
  }
  BeginRecord(kDeviceCommandBeginFrame);
}
void RenderWorker::ReplayBeginFrame(ThreadedRingBuffer&) { backend_->BeginFrame(); }

void ThreadedRenderDevice::WritePresentFrame(const int32_t* argument) {
  if (!BeginRecord(kDeviceCommandPresentFrame)) return;
  // Two independent marks share this word: 0x100 says that an argument word follows, and bit 0
  // asks for the present signal. A first present with an argument records 0x101; a second one
  // before the next WriteBeginFrame records 0x100, as the signal is already pending.
  uint32_t flags = argument != nullptr ? 0x100u : 0u;
  // A present made on this thread has happened when the call returns: there is nothing to wait for.
  if (!presentSignalPending_ && !ownedDirect_) {
    flags |= 1u;
    presentSignalPending_ = true;
  }
  WriteCommandItem(*ring_, flags);
  // The number travels with the present and is what the worker stores in lastPresented_
  // afterwards, so the recording side can compare it with its own count.
  WriteCommandItem(*ring_, ++presentCount_);
  if (argument != nullptr) WriteCommandItem(*ring_, *argument);
  EndRecord(true);
}
void RenderWorker::ReplayPresentFrame(ThreadedRingBuffer& ring) {
  const auto flags = ReadCommandItem<uint32_t>(ring);
  const auto count = ReadCommandItem<uint32_t>(ring);
  // Mirrors the writer's condition: the extra word is read just when it was written. A value of
  // 0x101 takes this branch and also raises the signal below.
  if ((flags & 0xFF00u) != 0) {
    // The argument's own word in the stream: it stays there until this record's read is published.
    backend_->PresentFrame(static_cast<const int32_t*>(ring.ReserveRead(sizeof(int32_t), 4)));
  } else {
    backend_->PresentFrameDefault();
  }
  if ((flags & 0xFFu) != 0) Signal(presentEvent_);
  // Released: a thread that reads this count (acquire) sees the present and what came before it.
  lastPresented_.store(count, std::memory_order_release);
}

// The back-end's figures of the frame so far, waited for so that they are this frame's, not an
// earlier one's. Inside a list, or on a pooled device, nothing answers until later: the figures
// fetched last serve.
void ThreadedRenderDevice::WriteFetchFrameStatistics() {
  // With no worker there are no fetched figures to copy, and currentStatistics keeps what it had.
  if (worker_ == nullptr) return;
  if (listDepth_ == 0 && pool_ == nullptr && BeginRecord(kDeviceCommandFetchFrameStatistics)) {
    EndRecord(true);
    // When the wait fails, currentStatistics is left unchanged.
    if (!WaitForDone()) return;
  }
  // The figures lie with whichever replayer ran the record: the direct one if this device is
  // direct and has one, otherwise the worker.
  RenderWorker* replayer = IsDirect() && DirectReplayer() != nullptr ? DirectReplayer() : worker_;
  replayer->CopyFetchedStatistics(currentStatistics);
}
void RenderWorker::ReplayFetchFrameStatistics(ThreadedRingBuffer&) {
  {
    // The recording thread may copy these figures at the same moment, since it also does so
    // without waiting; the lock keeps it from seeing half of an update.
    MutexLock lock(statisticsLock_);
    fetchedStatistics_ = backend_->currentStatistics;
  }
  // Raised after the lock's scope has closed, so the woken thread does not run into a lock still
  // held here.
  Signal(commandDone_);
}
void RenderWorker::CopyFetchedStatistics(FrameStatistics& out) {
  MutexLock lock(statisticsLock_);
  out = fetchedStatistics_;
}

// A frame's figures kept where the recording thread reads them without a wait. Published with the
// present that follows; a device that replays here runs the record before the call returns.
bool ThreadedRenderDevice::KeepFrameStatistics(uint64_t frame) {
  // Frame 0, an open list and a pooled device are turned down before anything is recorded; false
  // tells the caller that no figures will be kept for that frame.
  if (frame == 0 || listDepth_ > 0 || pool_ != nullptr) return false;
  OperationScope finish(this);
  if (!BeginRecord(kDeviceCommandKeepFrameStatistics)) return false;
  // The address of this device's own store goes along, so the replay can file the figures there
  // directly. The store therefore has to outlive the record.
  FinishedFrameStatistics* store = &finishedFrames_;
  if (!WriteCommandItem(*ring_, store) || !WriteCommandItem(*ring_, frame)) return false;
  EndRecord(IsDirect());
  return true;
}
void RenderWorker::ReplayKeepFrameStatistics(ThreadedRingBuffer& ring) {
  auto* store = ReadCommandItem<FinishedFrameStatistics*>(ring);
  const auto frame = ReadCommandItem<uint64_t>(ring);
  // No signal follows, unlike the fetch above: the recording side does not wait for this record.
  if (store != nullptr && backend_ != nullptr) store->Store(frame, backend_->currentStatistics);
}

// Fences: a 32-bit count that skips 0 on both sides.
uint32_t ThreadedRenderDevice::WriteInsertFence() {
  if (replaysHere_) {
    // Reaches the back-end at once (what was recorded before it runs first); there is no fence.
    if (BeginRecord(kDeviceCommandInsertFence)) EndRecord(true);
    return 0;
  }
  // The fence's value is not put in the record. The worker counts for itself, one step per
  // replayed fence, so the two counters agree as long as each value taken here is matched by one
  // step over there.
  fenceCounter_ = GetNextFenceValue();
  if (ownedDirect_) {
    // Everything called so far has run on this thread: the fence is reached as it is inserted. The
    // worker thread counts no fence while it has let the back-end go.
    ReplayRecorded();
    // No fence record is written on this path, so the worker's counter is set outright to stay
    // level with fenceCounter_. It comes after the replay of what was recorded, as the fence must
    // not appear reached before the work ahead of it has run.
    worker_->SetFenceValue(fenceCounter_);
    return fenceCounter_;
  }
  if (BeginRecord(kDeviceCommandInsertFence)) EndRecord(true);
  return fenceCounter_;
}
void RenderWorker::ReplayInsertFence(ThreadedRingBuffer& ring) {
  // The reads are given back before the fence value is published, so that a thread which sees the
  // fence does not find the space of the records before it still held.
  ring.ReleaseReads();
  uint32_t next = fenceValue_.load(std::memory_order_relaxed) + 1;
  // After 4294967295 the sum wraps to 0 and becomes 1. The recording side has to skip the same
  // value, or the two counts would be one apart from then on.
  if (next == 0) next = 1;
  // Stored before the event is raised, so a thread woken by it finds the new value; the release
  // order makes the earlier work visible to a thread that loads the value with acquire.
  fenceValue_.store(next, std::memory_order_release);
  Signal(fenceEvent_);
}

// A device that is not ready is reset by this thread while it owns the back-end: the worker lets
// it go once everything recorded before has been replayed, and takes it back afterwards.
bool ThreadedRenderDevice::WriteResetDeviceIfNeeded() {
  if (IsDeviceReady()) return true;
  RenderDevice* backend = backend_;
  if (backend == nullptr) return true;
  // Geometry jobs and an open frame are finished first, while the device still records in the
  // usual way; ownership is taken after that, so their records are among those the worker replays
  // before letting go.
  EndAllGeometryJobs();
  // Noted before EndFrame, so that a frame is reopened below only if one was open on entry.
  const bool frameOpen = inFrame;
  if (frameOpen) EndFrame();
  AcquireThreadOwnership();
  // Called directly on the back-end, which is allowed just between the two ownership calls;
  // outside them it belongs to the worker.
  const bool reset = backend->ResetDeviceIfNeeded();
  ReleaseThreadOwnership();
  // If the reset fails, the frame stays closed and the caller gets false, even if a frame was open
  // on entry.
  if (reset && frameOpen) BeginFrame();
  return reset;
}
void RenderWorker::ReplayResetDeviceIfNeeded(ThreadedRingBuffer& ring) {
  auto* result = ReadCommandItem<uint32_t*>(ring);
  const bool reset = backend_->ResetDeviceIfNeeded();
  // The result is written before the signal, since the cell belongs to a caller that may go on as
  // soon as it is signalled.
  if (result != nullptr) *result = reset ? 1 : 0;
  Signal(commandDone_);
}

int32_t ThreadedRenderDevice::WritePrepareShutdown() {
  if (!BeginRecord(kDeviceCommandPrepareShutdown)) return 0;
  EndRecord(true);
  // Holds the caller until the worker has run the back-end's PrepareShutdown. The outcome of the
  // wait is not passed on: the return value is 0 either way.
  WaitForDone();
  return 0;
}
void RenderWorker::ReplayPrepareShutdown(ThreadedRingBuffer&) {
  backend_->PrepareShutdown();
  Signal(commandDone_);
}

int32_t ThreadedRenderDevice::WriteImmediateBegin(int32_t topology, const int32_t* channelMask) {
  if (!BeginRecord(kDeviceCommandImmediateBegin)) return 0;
  WriteCommandItem(*ring_, topology);
  // The mask word follows only when this flag is true, so the reader has to branch on it before
  // reading further. WriteWaitForTextureUpload differs in writing its value in both cases.
  WriteCommandItem(*ring_, channelMask != nullptr);
  if (channelMask != nullptr) WriteCommandItem(*ring_, *channelMask);
  EndRecord(true);
  return 0;
}
void RenderWorker::ReplayImmediateBegin(ThreadedRingBuffer& ring) {
  const auto topology = ReadCommandItem<int32_t>(ring);
  const bool hasMask = ReadCommandItem<bool>(ring);
  int32_t mask = 0;
  if (hasMask) mask = ReadCommandItem<int32_t>(ring);
  // A missing mask is passed as null and not as a pointer to 0, which the back-end could not tell
  // from a real mask of 0.
  backend_->ImmediateBegin(topology, hasMask ? &mask : nullptr);
}

// Read-backs: the client waits for the worker's answer in its own cell.
template <typename Pixel>
bool ThreadedRenderDevice::WriteRectangleRead(int32_t command, int32_t x, int32_t y, int32_t width, int32_t height,
                                              Pixel* out) {
  // Starts at 0, so the read counts as failed unless the worker stores something else.
  uint32_t result = 0;
  if (!BeginRecord(command)) return false;
  for (int32_t word : {x, y, width, height}) WriteCommandItem(*ring_, word);
  // The caller's pixel memory and the local result are passed as raw addresses and written by the
  // worker. Both must stay in place until the wait below has ended.
  WriteCommandItem(*ring_, out);
  WriteCommandItem(*ring_, &result);
  EndRecord(true);
  if (worker_ == nullptr) return false;
  // The result is looked at only after a successful wait; before that the worker may not have
  // written it.
  return WaitForDone() && result != 0;
}
// One body for the read-backs that fill a plain pixel array: the member pointer selects the
// back-end's method, and its last parameter fixes the pixel type, which must be the one the writer
// used.
template <typename Pixel>
void RenderWorker::ReplayRectangleRead(ThreadedRingBuffer& ring,
                                       bool (RenderDevice::*read)(int32_t, int32_t, int32_t, int32_t, Pixel*)) {
  int32_t words[4];
  for (int32_t& word : words) word = ReadCommandItem<int32_t>(ring);
  auto* out = ReadCommandItem<Pixel*>(ring);
  auto* result = ReadCommandItem<uint32_t*>(ring);
  // Pixels first, then the result, then the signal: the signal is what allows the recording thread
  // to read the other two.
  const bool done = (backend_->*read)(words[0], words[1], words[2], words[3], out);
  if (result != nullptr) *result = done ? 1 : 0;
  Signal(commandDone_);
}

bool ThreadedRenderDevice::WriteReadPixelsRGBA32(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t* out) {
  return WriteRectangleRead(kDeviceCommandReadPixelsRGBA32, x, y, width, height, out);
}
void RenderWorker::ReplayReadPixelsRGBA32(ThreadedRingBuffer& ring) {
  ReplayRectangleRead(ring, &RenderDevice::ReadPixelsRGBA32);
}

bool ThreadedRenderDevice::WriteReadDepthPixels(int32_t x, int32_t y, int32_t width, int32_t height, float* out) {
  return WriteRectangleRead(kDeviceCommandReadDepthPixels, x, y, width, height, out);
}
void RenderWorker::ReplayReadDepthPixels(ThreadedRingBuffer& ring) {
  ReplayRectangleRead(ring, &RenderDevice::ReadDepthPixels);
}

// Follows the same pattern as WriteRectangleRead, but targets an ImageView at an offset, which
// adds two words and puts the destination first in the record. The view must remain valid until
// the wait ends.
bool ThreadedRenderDevice::WriteReadPixels(ImageView* destination, int32_t x, int32_t y, int32_t width,
                                           int32_t height, int32_t destinationX, int32_t destinationY) {
  uint32_t result = 0;
  if (!BeginRecord(kDeviceCommandReadPixels)) return false;
  WriteCommandItem(*ring_, destination);
  for (int32_t word : {x, y, width, height, destinationX, destinationY}) WriteCommandItem(*ring_, word);
  WriteCommandItem(*ring_, &result);
  EndRecord(true);
  if (worker_ == nullptr) return false;
  return WaitForDone() && result != 0;
}
void RenderWorker::ReplayReadPixels(ThreadedRingBuffer& ring) {
  auto* destination = ReadCommandItem<ImageView*>(ring);
  int32_t words[6];
  for (int32_t& word : words) word = ReadCommandItem<int32_t>(ring);
  auto* result = ReadCommandItem<uint32_t*>(ring);
  const bool done = backend_->ReadPixels(destination, words[0], words[1], words[2], words[3], words[4], words[5]);
  if (result != nullptr) *result = done ? 1 : 0;
  Signal(commandDone_);
}

// Generates the writer and the replay of one naming call, so their layouts cannot drift apart. The
// object is read in a statement of its own: as C++ leaves the order of argument evaluation open,
// two ring reads inside the call could happen the wrong way round.
#define ENGINE_THREADED_NAMED_OBJECT(name, Object)                                   \
  void ThreadedRenderDevice::Write##name(Object object, const char* text) {          \
    if (!BeginRecord(kDeviceCommand##name)) return;                                  \
    WriteCommandItem(*ring_, object);                                                \
    WriteName(*ring_, text);                                                         \
  }                                                                                  \
  void RenderWorker::Replay##name(ThreadedRingBuffer& ring) {                        \
    auto object = ReadCommandItem<Object>(ring);                                     \
    backend_->name(BackendObjectOf(object), ReadName(ring));                         \
  }
// A new entry needs a kDeviceCommand constant and a back-end method with the same name, plus a
// BackendObjectOf that accepts the type.
ENGINE_THREADED_NAMED_OBJECT(SetTextureName, TextureId)
ENGINE_THREADED_NAMED_OBJECT(SetSurfaceName, RenderSurface*)
ENGINE_THREADED_NAMED_OBJECT(SetBufferName, DeviceBuffer*)
ENGINE_THREADED_NAMED_OBJECT(SetObjectName, int32_t)
#undef ENGINE_THREADED_NAMED_OBJECT

// State objects: one record per distinct description, made here; the replay stores the back-end's
// state in it. The same description bytes give the same record and no second record.
template <typename Record, typename Desc>
const Record* ThreadedRenderDevice::FindStateRecord(std::map<std::string, void*>& cache, const Desc* desc, int32_t id,
                                                    bool* created) {
  *created = false;
  if (desc == nullptr) return nullptr;
  // The key is the raw memory of the description, including padding. Two descriptions that agree
  // in their fields but differ in padding bytes count as different and get a record each.
  std::string key(reinterpret_cast<const char*>(desc), sizeof(Desc));
  auto found = cache.find(key);
  // A hit leaves created false and records nothing, so repeated requests cost a lookup and no work
  // for the worker.
  if (found != cache.end()) return static_cast<const Record*>(found->second);
  // This is raw memory on which no constructor runs. The fields are assigned by hand below, so a
  // field added to a record type has to be given its value here too.
  auto* record = static_cast<Record*>(ENGINE_ALLOCATE(sizeof(Record), kMemoryTagDeviceObject));
  if (record == nullptr) return nullptr;
  record->desc = *desc;
  // Null until the worker has replayed the creation. The caller gets the record right away and can
  // use it in later records, which are replayed after this one.
  record->backendHandle = nullptr;
  cache.emplace(std::move(key), record);
  *created = true;
  if (BeginRecord(id)) {
    // Just the address travels: the replay reads the description out of the record and puts the
    // handle back into it, so the record must stay allocated.
    WriteCommandItem(*ring_, record);
    EndRecord(true);
  }
  return record;
}

// Generates the writer and the replay for one kind of state. The slot selects that kind's own map,
// and it must not be shared: the key holds no type, so equal bytes from two kinds would find each
// other's record and be cast to the wrong type.
#define ENGINE_THREADED_STATE(name, Record, Desc, slot)                                          \
  const Record* ThreadedRenderDevice::Write##name(const Desc* desc) {                             \
    bool created = false;                                                                          \
    return FindStateRecord<Record>(stateRecords_[slot], desc, kDeviceCommand##name, &created);    \
  }                                                                                                \
  void RenderWorker::Replay##name(ThreadedRingBuffer& ring) {                                      \
    auto* record = ReadCommandItem<Record*>(ring);                                                 \
    if (record == nullptr) return;                                                                 \
    record->backendHandle = const_cast<Record*>(backend_->name(&record->desc));                    \
  }
// The slots 0 to 3 index stateRecords_; a further kind needs a number of its own and room for it
// in that array.
ENGINE_THREADED_STATE(CreateBlendState, BlendState, BlendStateDesc, 0)
ENGINE_THREADED_STATE(CreateDepthState, DepthState, DepthStateDesc, 1)
ENGINE_THREADED_STATE(CreateStencilState, StencilState, StencilStateDesc, 2)
ENGINE_THREADED_STATE(CreateRasterState, RasterState, RasterStateDesc, 3)
#undef ENGINE_THREADED_STATE

