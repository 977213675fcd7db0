// Resources made on the recording thread and the records that carry their own payloads: the replay
// must hand the back-end its own objects, the exact bytes, and free the caller's records.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/plugins/native_plugin_loader.h"
#include "app/services/shell_graphics_device.h"
#include "foundation/memory/ref_counted.h"
#include "foundation/tests/report_capture.h"
#include "graphics/device/compute_resource_tables.h"
#include "graphics/device/cpu_device_buffer.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/programs/gpu_programs.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/render_surface.h"
#include "graphics/device/shell_device_layer.h"
#include "graphics/device/shader_value_sheet_flat.h"
#include "graphics/device/tests/support/threaded_ring_fixture.h"
#include "graphics/device/threaded/threaded_device_records.h"
#include "graphics/device/threaded/threaded_dynamic_vertex_buffer.h"
#include "graphics/pixel_formats/texture_format.h"

namespace {

// Takes plain ints so that callers can list literals without casts; each value is cut to its low
// eight bits, so 300 would become 44.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int value : values) out.push_back(static_cast<uint8_t>(value));
  return out;
}

// Everything up to Replay is recording: checks made before that call see only the caller's
// records, and checks after it see what the back-end was handed.
TEST(ThreadedRecords, BuffersAreTheCallersRecordsAndTheBackEndDrawsItsOwnBuffersWithTheMappedBytes) {
  RingFixture fixture(true);
  DeviceBuffer* vertices = fixture.device.CreateVertexBuffer();
  DeviceBuffer* indices = fixture.device.CreateIndexBuffer();
  ASSERT_NE(vertices, nullptr);
  ASSERT_NE(indices, nullptr);
  EXPECT_EQ(indices->kind, kDeviceBufferIndex);
  // Twelve bytes at the stream's stride of 4, given below, are the three vertices that the
  // triangle's indices 0, 1 and 2 name.
  const std::vector<uint8_t> first = Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  fixture.device.UpdateBuffer(vertices, 0, 3, 12, first.data(), 0);
  const uint16_t triangle[3] = {0, 1, 2};
  fixture.device.UpdateBuffer(indices, 0, 0, 6, triangle, 0);
  // Nothing has been replayed yet, so this size was written into the caller's record by
  // UpdateBuffer itself, on the recording side.
  EXPECT_EQ(vertices->size, 12);
  // Offset and size 0 map the whole buffer; the unmap sends what was written there.
  auto* mapped = static_cast<uint8_t*>(fixture.device.MapBuffer(vertices, 0, 0));
  ASSERT_NE(mapped, nullptr);
  // The new values run from 100 to 111 and share none with the first upload's 1 to 12, so the
  // bytes seen by the draw tell which of the two writes it got.
  for (int i = 0; i < 12; ++i) mapped[i] = static_cast<uint8_t>(100 + i);
  fixture.device.UnmapBuffer(vertices, 12);
  const VertexStream streams[1] = {{vertices, 4}};
  const DrawRange ranges[1] = {{0, 0, 3, 0, 0, 3, 1, 0}};
  fixture.device.DrawBuffers(indices, streams, 1, ranges, 1, nullptr, 1);
  // The deletes are recorded after the draw, so the draw replays first and still finds its
  // buffers. After Replay both pointers dangle: below, the old index pointer is compared as an
  // address and not read through.
  fixture.device.DeleteBuffer(vertices);
  fixture.device.DeleteBuffer(indices);
  fixture.Replay();

  auto draws = fixture.backend.Only(kRenderDeviceOperationDrawBuffers);
  ASSERT_EQ(draws.size(), 1u);
  // The first pointer of the draw is the index buffer it was given. It has to be the back-end's
  // own object, not the record that the recording side returned.
  EXPECT_NE(draws[0].pointers[0], static_cast<const void*>(indices));
  // The 16-bit indices are compared as little-endian bytes, so index 1 appears as 1, 0 and index 2
  // as 2, 0.
  EXPECT_EQ(draws[0].indexBytes, Bytes({0, 0, 1, 0, 2, 0}));
  ASSERT_EQ(draws[0].streamBytes.size(), 1u);
  EXPECT_EQ(draws[0].streamBytes[0], Bytes({100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111}));
  auto updates = fixture.backend.Only(kRenderDeviceOperationUpdateBuffer);
  ASSERT_EQ(updates.size(), 2u);
  // These are the arguments that followed the buffer in the first UpdateBuffer call, in the same
  // order and unchanged by the trip through the stream.
  EXPECT_EQ(updates[0].numbers, (std::vector<double>{0, 3, 12, 0}));
  // The back-end's buffers go at the deletes; the records are freed by the replay (the leak check).
  auto deletes = fixture.backend.Only(kRenderDeviceOperationDeleteBuffer);
  ASSERT_EQ(deletes.size(), 2u);
  // Deletes replay in the order they were recorded, so the second is the index buffer's and must
  // name the same back-end object the draw used.
  EXPECT_EQ(deletes[1].pointers[0], draws[0].pointers[0]);
}

TEST(ThreadedRecords, AMappedUpdatePastTheBufferIsRefusedWithAReport) {
  RingFixture fixture(true);
  DeviceBuffer* buffer = fixture.device.CreateVertexBuffer();
  const std::vector<uint8_t> bytes(8, 7);
  fixture.device.UpdateBuffer(buffer, 0, 0, 8, bytes.data(), 0);
  // The record says 16 bytes, the back-end's buffer holds 8.
  buffer->size = 16;
  // Offset 4 plus 12 bytes ends at 16, which fits the enlarged record, so the recording side
  // grants the mapping. Only the replay, where the back-end's buffer of 8 bytes is known, can find
  // the mismatch.
  void* mapped = fixture.device.MapBuffer(buffer, 4, 12);
  ASSERT_NE(mapped, nullptr);
  std::memset(mapped, 9, 12);
  fixture.device.UnmapBuffer(buffer, 12);
  fixture.device.DeleteBuffer(buffer);
  // The capture begins after all recording is done, so the single report counted below comes from
  // the replay.
  ReportCapture capture;
  fixture.Replay();
  ASSERT_EQ(capture.Count(), 1u);
  EXPECT_NE(capture.Last().find("does not fit"), std::string::npos) << capture.Last();
  // The refusal comes before the back-end is asked to map, so no byte of the oversized range is
  // written there.
  EXPECT_EQ(fixture.backend.Count(kRenderDeviceOperationMapBuffer), 0u);
}

TEST(ThreadedRecords, ACubeArrayFaceSizeOtherThanAFacesChainIsRefusedBeforeTheCopy) {
  RingFixture fixture(true);
  // One cube of 4 x 4 RGBA faces, one level: 64 bytes a face and not a byte more in all, so that a
  // copy of more is caught.
  const std::vector<uint8_t> faces(6 * 64, 9);
  // A 4 x 4 face at 4 bytes a pixel takes 64 bytes. The loop tries double that and one byte too
  // few, so both a larger and a smaller size have to be refused.
  for (const int32_t faceBytes : {128, 63}) {
    ReportCapture capture;
    fixture.device.UploadTextureCubeArray(7, faces.data(), faceBytes, 4, 1, kPixelFormatRGBA32, 1, 0, 0);
    // No replay has run at this point: the size is checked in the upload call itself, and the
    // report names the 64 bytes it expected.
    ASSERT_EQ(capture.Count(), 1u) << faceBytes;
    EXPECT_NE(capture.Last().find("64 bytes"), std::string::npos) << capture.Last();
  }
  // Six faces of 64 bytes use the 384 bytes of the vector exactly, so this upload is accepted.
  fixture.device.UploadTextureCubeArray(7, faces.data(), 64, 4, 1, kPixelFormatRGBA32, 1, 0, 0);
  fixture.Replay();
  const auto uploads = fixture.backend.Only(kRenderDeviceOperationUploadTextureCubeArray);
  ASSERT_EQ(uploads.size(), 1u) << "only the upload of whole faces reaches the back-end";
  // Stops the test before the next line indexes a list that is too short.
  ASSERT_GE(uploads[0].numbers.size(), 3u);
  EXPECT_EQ(uploads[0].numbers[1], 64.0);
}

// Releases surfaces of another fixture's device through a second stream, as a later frame would.
void ReleaseThroughAnotherStream(std::initializer_list<RenderSurface*> surfaces) {
  // The surface tests still read their records after their own replay, so the release cannot be
  // part of that first stream. It gets a stream of its own here.
  RingFixture later(true);
  // ReleaseRenderSurface takes the address of a pointer, and here that is the loop's copy. The
  // caller's own variables keep their old value and must not be used once this helper has
  // returned.
  for (RenderSurface* surface : surfaces) later.device.ReleaseRenderSurface(&surface);
  later.Replay();
  // One destroy is expected for each surface, although another fixture's device created them.
  EXPECT_EQ(later.backend.Count(kRenderDeviceOperationDestroyRenderSurface), surfaces.size());
}

TEST(ThreadedRecords, SurfacesCarryTheirDescriptionToTheBackEndAndEmptyTargetsAreTheBackBuffer) {
  RingFixture fixture(true);
  RenderSurface* color = nullptr;
  ASSERT_TRUE(fixture.device.CreateColorSurface(&color, 5, 64, 32, 1, 1, 2, 0, 0));
  ASSERT_NE(color, nullptr);
  // Value initialisation leaves the depth target empty. The end of the test checks that this empty
  // target comes out as the back-end's back buffer depth.
  RenderTargetSetup setup{};
  setup.color[0] = color;
  setup.colorCount = 1;
  fixture.device.SetRenderTargets(setup);
  RenderSurface* active = nullptr;
  fixture.device.GetActiveColorSurface(&active, 0);
  // Asked before any replay, the recording device answers from what it recorded: the caller's own
  // surface, and that surface's width of 64.
  EXPECT_EQ(active, color);
  EXPECT_EQ(fixture.device.GetActiveTargetWidth(), 64);
  fixture.Replay();

  auto resources = fixture.backend.Only(kRenderDeviceOperationCreateColorSurfaceResource);
  ASSERT_EQ(resources.size(), 1u);
  // Leads from the caller's record to the surface the back-end works with. The checks below
  // compare it with the one whose resource was created and the one that was bound.
  const RenderSurface* backend = BackendSurfaceOf(color);
  ASSERT_NE(backend, nullptr);
  EXPECT_EQ(resources[0].pointers[0], static_cast<const void*>(backend));
  EXPECT_EQ(backend->width, 64);
  EXPECT_EQ(backend->height, 32);
  EXPECT_EQ(backend->textureId, 5);
  // The caller's record would carry this flag if the replay had failed to make the surface, so it
  // is read only after Replay.
  EXPECT_EQ(color->flags & kRenderSurfaceCreationFailed, 0u);
  RenderSurface* bound = nullptr;
  fixture.backend.GetActiveColorSurface(&bound, 0);
  EXPECT_EQ(bound, backend);
  RenderSurface* depth = nullptr;
  RenderSurface* backBufferDepth = nullptr;
  fixture.backend.GetActiveDepthSurface(&depth);
  fixture.backend.GetBackBufferDepthSurface(&backBufferDepth);
  // The setup named no depth surface, and the back-end has its own back buffer depth bound in that
  // place.
  EXPECT_EQ(depth, backBufferDepth);
  ReleaseThroughAnotherStream({color});
}

TEST(ThreadedRecords, RenderTargetSurfaceOperationsReachTheBackEndWithItsOwnSurfaces) {
  RingFixture fixture(true);
  GraphicsCapabilities* caps = GetGraphicsCapabilities();
  // The capabilities are reached through a shared pointer, so the limit is saved here and put back
  // right after the two size checks. Those checks are EXPECTs, not ASSERTs, so a failure cannot
  // leave the test before the old limit is restored.
  const int32_t savedLimit = caps->maxRenderTextureSize;
  caps->maxRenderTextureSize = 512;
  // The size check is answered on the recording thread from the capabilities: no record.
  EXPECT_TRUE(fixture.device.CanCreateRenderTarget(512, 256, 0, 2));
  // 1024 is over the limit of 512 set above, while the 512 wide target of the previous check sits
  // exactly on it and is allowed.
  EXPECT_FALSE(fixture.device.CanCreateRenderTarget(1024, 256, 0, 2));
  caps->maxRenderTextureSize = savedLimit;
  RenderSurface* color = nullptr;
  RenderSurface* depth = nullptr;
  ASSERT_TRUE(fixture.device.CreateColorSurface(&color, 5, 64, 32, 1, 1, 2, 0, 0));
  ASSERT_TRUE(fixture.device.CreateDepthSurface(&depth, 0, 64, 32, 1, 2, 2, 0));
  // The negative argument shows that signed values come through the stream unchanged.
  fixture.device.SetRenderSurfaceMode(color, 2, -4);
  fixture.device.DiscardRenderSurface(depth);
  fixture.device.MarkRenderSurfaceRestoreExpected(nullptr);
  fixture.device.MarkRenderSurfaceRestoreExpected(color);
  fixture.device.GrabIntoRenderSurface(color, depth, 1, 2, 30, 20);
  fixture.Replay();

  const RenderSurface* backendColor = BackendSurfaceOf(color);
  const RenderSurface* backendDepth = BackendSurfaceOf(depth);
  ASSERT_NE(backendColor, nullptr);
  ASSERT_NE(backendDepth, nullptr);
  // The two size questions left no trace in the stream, so the back-end was not asked.
  EXPECT_EQ(fixture.backend.Count(kRenderDeviceOperationCanCreateRenderTarget), 0u);
  const auto modes = fixture.backend.Only(kRenderDeviceOperationSetRenderSurfaceMode);
  ASSERT_EQ(modes.size(), 1u);
  EXPECT_EQ(modes[0].pointers[0], static_cast<const void*>(backendColor));
  EXPECT_EQ(modes[0].numbers, (std::vector<double>{2, -4}));
  const auto discards = fixture.backend.Only(kRenderDeviceOperationDiscardRenderSurface);
  ASSERT_EQ(discards.size(), 1u);
  EXPECT_EQ(discards[0].pointers[0], static_cast<const void*>(backendDepth));
  const auto marks = fixture.backend.Only(kRenderDeviceOperationMarkRenderSurfaceRestoreExpected);
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0].pointers[0], nullptr) << "a null handle travels as null";
  EXPECT_EQ(marks[1].pointers[0], static_cast<const void*>(backendColor));
  const auto grabs = fixture.backend.Only(kRenderDeviceOperationGrabIntoRenderSurface);
  ASSERT_EQ(grabs.size(), 1u);
  // Source and destination keep the order of the call, and each has been exchanged for the
  // back-end's own surface. The four numbers below pass as they were given.
  EXPECT_EQ(grabs[0].pointers, (std::vector<const void*>{backendColor, backendDepth}));
  EXPECT_EQ(grabs[0].numbers, (std::vector<double>{1, 2, 30, 20}));
  // The records had to stay alive for the checks above, so they are released only now.
  ReleaseThroughAnotherStream({color, depth});
}

TEST(ThreadedRecords, ASurfaceTheBackEndCannotMakeIsMarkedInBothRecords) {
  RingFixture fixture(true);
  // Makes the back-end answer 0 when the replay asks it for the depth resource, which is the
  // failure this test needs.
  fixture.backend.SetAnswer(kRenderDeviceOperationCreateDepthSurfaceResource, 0);
  RenderSurface* depth = nullptr;
  // The recording side cannot know yet: it answers that the surface exists.
  ASSERT_TRUE(fixture.device.CreateDepthSurface(&depth, 0, 16, 16, 1, 2, 0, 0));
  EXPECT_EQ(depth->flags & kRenderSurfaceCreationFailed, 0u);
  fixture.Replay();
  // The replay writes the failure into the caller's record as well as the back-end's. Code on the
  // recording side can therefore learn of it only after the creation has replayed.
  EXPECT_EQ(depth->flags & kRenderSurfaceCreationFailed, kRenderSurfaceCreationFailed);
  EXPECT_EQ(BackendSurfaceOf(depth)->flags & kRenderSurfaceCreationFailed, kRenderSurfaceCreationFailed);
  // A surface whose creation failed is still released like any other, and the helper expects its
  // destroy to reach the back-end.
  ReleaseThroughAnotherStream({depth});
}

// A back-end with skin buffers of its own.
class SkinDevice final : public NullRenderDevice {
 public:
  // The address of the member serves as an opaque handle. The overrides compare or store it and do
  // not read through it as a SkinBuffer.
  SkinBuffer* CreateSkinBuffer() override { return reinterpret_cast<SkinBuffer*>(&ownSkin); }
  void UpdateSkinBones(SkinBuffer* skin, const Matrix44* matrices, int32_t count) override {
    updatedSkin = skin;
    // Keeps only element 15 of each matrix, which is enough to show that the last value of every
    // matrix arrived.
    for (int32_t i = 0; i < count; ++i) lastValues.push_back(matrices[i].m[15]);
  }
  // Only remembers the pointer: the skin is a member of this device, so there is nothing to free.
  void DeleteSkinBuffer(SkinBuffer* skin) override { deletedSkin = skin; }
  void ResolveComputeKernel(DeviceHandleCell* program, ComputeKernel* kernel,
                            DynamicArray<ComputeConstantBuffer, 8>* constantBuffers,
                            DynamicArray<ComputeUniformEntry, 4>* uniformEntries, uint8_t deviceFlag) override {
    // The test reads this list by index, so the order program, kernel, constant buffers, uniform
    // entries has to stay.
    resolved = {program, kernel, constantBuffers, uniformEntries};
    resolvedFlag = deviceFlag;
  }
  int ownSkin = 0;
  std::vector<const void*> resolved;
  uint8_t resolvedFlag = 0;
  SkinBuffer* updatedSkin = nullptr;
  SkinBuffer* deletedSkin = nullptr;
  std::vector<float> lastValues;
};

TEST(ThreadedRecords, SkinBuffersAndComputeCellsAreFilledByTheReplay) {
  // No worker reads while this test records, so the ring is a growable one that can take the whole
  // stream before the replay starts.
  ThreadedRingBuffer ring(ThreadedRingBuffer::kGrowable, 0);
  ThreadedRenderDevice device(&ring);
  SkinBuffer* skin = device.CreateSkinBuffer();
  ASSERT_NE(skin, nullptr);
  Matrix44 bones[2];
  // i / 16 picks the matrix and i % 16 the element: i = 15 lands in bones[0].m[15] and i = 31 in
  // bones[1].m[15], the two values expected back.
  for (int i = 0; i < 32; ++i) bones[i / 16].m[i % 16] = static_cast<float>(i);
  device.UpdateSkinBones(skin, bones, 2);
  device.DeleteSkinBuffer(skin);
  const std::vector<uint8_t> program = Bytes({9, 8, 7, 6, 5});
  DeviceHandleCell* cell = device.CreateComputeProgram(nullptr, program.data(), 5);
  ASSERT_NE(cell, nullptr);
  // The kernel description and its lists are the caller's: the replay hands the same records on.
  int kernelStandIns[3] = {};
  auto* kernel = reinterpret_cast<ComputeKernel*>(&kernelStandIns[0]);
  auto* buffers = reinterpret_cast<DynamicArray<ComputeConstantBuffer, 8>*>(&kernelStandIns[1]);
  auto* entries = reinterpret_cast<DynamicArray<ComputeUniformEntry, 4>*>(&kernelStandIns[2]);
  device.ResolveComputeKernel(cell, kernel, buffers, entries, 1);
  // The list holds a null beside the real cell, so the destruction has to cope with empty entries.
  DeviceHandleCell* released[2] = {cell, nullptr};
  device.DestroyComputeConstantBuffers(2, released);
  // ReplayUntilQuit runs until it meets this record, so it has to be the last one written.
  device.WriteQuit();
  SkinDevice backend;
  RenderWorker worker;
  ThreadedRingBuffer view;
  // The buffer and its size are taken at this moment, so every call that is to be replayed has to
  // be recorded before this line.
  view.AttachExternalBuffer(ring.GetBuffer(), ring.GetDataSize());
  worker.ReplayUntilQuit(view, &backend, true);

  const auto* own = reinterpret_cast<SkinBuffer*>(&backend.ownSkin);
  EXPECT_EQ(backend.updatedSkin, own);
  EXPECT_EQ(backend.deletedSkin, own);
  // These are element 15 of the two matrices, in the order they were passed.
  EXPECT_EQ(backend.lastValues, (std::vector<float>{15, 31}));
  ASSERT_EQ(backend.resolved.size(), 4u);
  EXPECT_NE(backend.resolved[0], nullptr);
  EXPECT_EQ(backend.resolved[1], kernel);
  EXPECT_EQ(backend.resolved[2], buffers);
  EXPECT_EQ(backend.resolved[3], entries);
  EXPECT_EQ(backend.resolvedFlag, 1);
  // The program cell was made by the device for a caller that gave none; the caller frees it once
  // the release has been replayed (the leak check).
  ENGINE_FREE(cell, kMemoryTagDeviceObject);
}

// A back-end that keeps the compute binding records it is given.
class ComputeTableDevice final : public NullRenderDevice {
 public:
  // Copies the entry and the value bytes during the call, so the checks after the replay do not
  // depend on how long the stream's memory lasts.
  void SetComputeUniform(DeviceHandleCell* program, const ComputeUniformEntry* entry, int32_t size,
                         const void* data) override {
    uniformProgram = program;
    // Copies 24 bytes, six 32-bit words, so the entry must be at least that large; the test fills
    // words 0 to 5.
    std::memcpy(uniformWords, entry, sizeof uniformWords);
    uniformBytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  }
  void SetComputeConstantBuffers(int32_t count, DeviceHandleCell* const* cells, uint32_t dirtyMask, int32_t dataSize,
                                 const void* data, const int32_t* sizes, const int32_t* offsets,
                                 const int32_t* bindPoints) override {
    constantCells.assign(cells, cells + count);
    mask = dirtyMask;
    constantBytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + dataSize);
    // One row for each buffer: size, offset, bind point. The expected table in the test is written
    // in the same order.
    for (int32_t i = 0; i < count; ++i) constantShape.push_back({sizes[i], offsets[i], bindPoints[i]});
  }
  void SetComputeResources(const ComputeResourceTables* tables) override {
    for (int32_t i = 0; i < tables->bufferCount; ++i) {
      // bufferAux holds two values for each buffer, so buffer i owns elements 2i and 2i + 1: the
      // second buffer reads elements 2 and 3, which are 4 and 16 in the test.
      buffers.push_back({static_cast<int32_t>(tables->bufferHandles[i]), tables->bufferBindPoints[i],
                         tables->bufferAux[2 * i], tables->bufferAux[2 * i + 1]});
    }
    for (int32_t i = 0; i < tables->outputCount; ++i) {
      // The unsigned bind point is cast to fit a signed row. One with the top bit set turns
      // negative, so the expected value in the test goes through the same cast.
      outputs.push_back({static_cast<int32_t>(tables->outputBindPoints[i]), tables->outputTextureIds[i]});
    }
    samplers.assign(tables->samplerWords, tables->samplerWords + tables->samplerCount);
  }
  DeviceHandleCell* uniformProgram = nullptr;
  int32_t uniformWords[6] = {};
  std::vector<uint8_t> uniformBytes, constantBytes;
  std::vector<DeviceHandleCell*> constantCells;
  uint32_t mask = 0;
  std::vector<std::vector<int32_t>> constantShape, buffers, outputs;
  std::vector<uint32_t> samplers;
};

TEST(ThreadedRecords, ComputeValuesConstantBuffersAndBindingTablesTravelWhole) {
  ThreadedRingBuffer ring(ThreadedRingBuffer::kGrowable, 0);
  ThreadedRenderDevice device(&ring);
  // The cells belong to the caller and are compared by address after the replay, so they have to
  // outlive it.
  DeviceHandleCell program = {nullptr}, first = {nullptr}, second = {nullptr};
  ComputeUniformEntry entry;
  for (int i = 0; i < 6; ++i) entry.words[i] = 10 + i;
  float value[4] = {1, 2, 3, 4};
  // The 16 bytes are the four floats of value.
  device.SetComputeUniform(&program, &entry, 16, value);
  value[0] = 99;  // the record keeps its own copy
  const std::vector<uint8_t> constants = Bytes({1, 2, 3, 4, 5, 6, 7, 8});
  DeviceHandleCell* cells[2] = {&first, &second};
  const int32_t sizes[2] = {4, 4}, offsets[2] = {0, 4}, bindPoints[2] = {3, -1};
  // The dirty mask is 1, yet both cells and all eight bytes are expected at the back-end: the mask
  // travels beside the data and does not shorten it. The bind point of -1 must also arrive as it
  // is.
  device.SetComputeConstantBuffers(2, cells, 1u, 8, constants.data(), sizes, offsets, bindPoints);
  const uint32_t bufferIds[2] = {7, 8};
  const int32_t bufferBinds[2] = {1, 2}, bufferAux[4] = {4, 0, 4, 16};
  // The top bit is set so that a bind point altered on its way through the stream would show.
  const uint32_t outputBinds[1] = {0x80000005u};
  const uint32_t outputBuffers[1] = {0};
  const int32_t outputTextures[1] = {21}, outputDimensions[1] = {2}, outputAux[2] = {0, 0};
  const uint32_t samplerWords[1] = {0x00300002u};
  ComputeResourceTables tables;
  tables.samplerCount = 1;
  tables.samplerWords = samplerWords;
  tables.bufferCount = 2;
  tables.bufferHandles = bufferIds;
  tables.bufferBindPoints = bufferBinds;
  tables.bufferAux = bufferAux;
  tables.outputCount = 1;
  tables.outputBufferHandles = outputBuffers;
  tables.outputTextureIds = outputTextures;
  tables.outputTextureDimensions = outputDimensions;
  tables.outputBindPoints = outputBinds;
  tables.outputAux = outputAux;
  device.SetComputeResources(&tables);
  device.WriteQuit();
  ComputeTableDevice backend;
  RenderWorker worker;
  ThreadedRingBuffer view;
  view.AttachExternalBuffer(ring.GetBuffer(), ring.GetDataSize());
  worker.ReplayUntilQuit(view, &backend, true);

  EXPECT_EQ(backend.uniformProgram, &program);
  EXPECT_EQ(backend.uniformWords[5], 15);
  ASSERT_EQ(backend.uniformBytes.size(), 16u);
  float replayed[4];
  std::memcpy(replayed, backend.uniformBytes.data(), 16);
  // The value is the 1 from the time of the call, not the 99 written into the array afterwards.
  EXPECT_EQ(replayed[0], 1.0f);
  EXPECT_EQ(backend.constantCells, (std::vector<DeviceHandleCell*>{&first, &second}));
  EXPECT_EQ(backend.mask, 1u);
  EXPECT_EQ(backend.constantBytes, constants);
  EXPECT_EQ(backend.constantShape, (std::vector<std::vector<int32_t>>{{4, 0, 3}, {4, 4, -1}}));
  EXPECT_EQ(backend.buffers, (std::vector<std::vector<int32_t>>{{7, 1, 4, 0}, {8, 2, 4, 16}}));
  EXPECT_EQ(backend.outputs, (std::vector<std::vector<int32_t>>{{static_cast<int32_t>(0x80000005u), 21}}));
  EXPECT_EQ(backend.samplers, (std::vector<uint32_t>{0x00300002u}));
}

// A back-end that keeps the value blocks and sheets it is given.
class BlockKeepingDevice final : public NullRenderDevice {
 public:
  void ApplyGpuPrograms(GpuProgramBindings* const* programs, GpuProgramParameters* const*,
                        const uint8_t* const* valueBlocks) override {
    // Keeps one entry for each of the six stages, so the index is the stage. A block is read for
    // four bytes, the length WriteStream produces, and a null block is kept as an empty vector.
    for (int stage = 0; stage < 6; ++stage) {
      boundPrograms.push_back(programs[stage]);
      blocks.push_back(valueBlocks[stage] != nullptr ? std::vector<uint8_t>(valueBlocks[stage], valueBlocks[stage] + 4)
                                                     : std::vector<uint8_t>{});
    }
  }
  void SetShaderValues(const ShaderValueSheet* values) override {
    // The cast holds because NewView builds its sheets as byte vectors. The contents are copied,
    // so they stay readable after the view is deleted.
    sheets.push_back(*reinterpret_cast<const std::vector<uint8_t>*>(values));
  }
  std::vector<GpuProgramBindings*> boundPrograms;
  std::vector<std::vector<uint8_t>> blocks;
  std::vector<std::vector<uint8_t>> sheets;
};

// The test's sheets are byte vectors; their flat form is the bytes.
size_t FlatSize(const ShaderValueSheet* sheet) { return reinterpret_cast<const std::vector<uint8_t>*>(sheet)->size(); }
// Writes as many bytes as FlatSize reports for the same sheet, so the block has to offer at least
// that much room.
void WriteFlat(const ShaderValueSheet* sheet, void* block) {
  const auto* bytes = reinterpret_cast<const std::vector<uint8_t>*>(sheet);
  std::memcpy(block, bytes->data(), bytes->size());
}
// The view owns a copy of the block on the heap, so each one has to be given back through
// DeleteView, which casts to the same vector type before deleting.
ShaderValueSheet* NewView(const void* block, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(block);
  return reinterpret_cast<ShaderValueSheet*>(new std::vector<uint8_t>(bytes, bytes + size));
}
void DeleteView(ShaderValueSheet* sheet) { delete reinterpret_cast<std::vector<uint8_t>*>(sheet); }
// The stream of a stage: four bytes from the parameters' address and the sheet's first byte.
bool WriteStream(const GpuProgramParameters* parameters, const ShaderValueSheet* values, RenderDevice*,
                 DynamicArray<uint8_t>& out, bool* unresolved, CommandPatchTables*) {
  *unresolved = false;
  // The shift drops the lowest hex digit of the address, so parameters at 0x110 give the tag 0x11
  // and those at 0x150 give 0x15.
  const auto tag = static_cast<uint8_t>(reinterpret_cast<uintptr_t>(parameters) >> 4);
  // Without a sheet the byte is 0. With one, at(0) throws if the sheet is empty, so the test's
  // sheet must hold at least one byte.
  const uint8_t first = values != nullptr ? reinterpret_cast<const std::vector<uint8_t>*>(values)->at(0) : 0;
  // The two fixed bytes at the end show that the stream arrives whole and not only its first part.
  for (uint8_t byte : {tag, first, uint8_t{0xAB}, uint8_t{0xCD}}) out.PushBack(byte);
  return true;
}

TEST(ThreadedRecords, ProgramBindingsCarryAValueStreamPerBoundStageFromTheLastSheet) {
  ShaderValueSheetFlatHooks hooks;
  hooks.getFlatSize = &FlatSize;
  hooks.writeFlat = &WriteFlat;
  hooks.newFlatView = &NewView;
  hooks.deleteFlatView = &DeleteView;
  // The hooks are shared state, not part of the device. They are set before the first recorded
  // call and stay until the replay is over, since the back-end's sheet is a view made by them.
  SetShaderValueSheetFlatHooks(hooks);
  SetProgramValueStreamHooks(nullptr, &WriteStream);

  ThreadedRingBuffer ring(ThreadedRingBuffer::kGrowable, 0);
  ThreadedRenderDevice device(&ring);
  std::vector<uint8_t> sheet = {42, 1, 2, 3, 4, 5, 6};
  device.SetShaderValues(reinterpret_cast<const ShaderValueSheet*>(&sheet));
  // The stream holds its own copy of the sheet; the program values are taken at the binding.
  sheet[1] = 0;
  // Only stages 0 and 4 are bound. The addresses are made up for comparison and must not be read
  // through.
  GpuProgramBindings* programs[6] = {reinterpret_cast<GpuProgramBindings*>(0x1000), nullptr, nullptr, nullptr,
                                     reinterpret_cast<GpuProgramBindings*>(0x5000), nullptr};
  GpuProgramParameters* parameters[6] = {reinterpret_cast<GpuProgramParameters*>(0x110), nullptr, nullptr,
                                         nullptr, reinterpret_cast<GpuProgramParameters*>(0x150), nullptr};
  device.SetGpuPrograms(programs, parameters, 0);
  device.WriteQuit();
  BlockKeepingDevice backend;
  RenderWorker worker;
  ThreadedRingBuffer view;
  view.AttachExternalBuffer(ring.GetBuffer(), ring.GetDataSize());
  worker.ReplayUntilQuit(view, &backend, true);
  // Empty hooks go back before the first assertion, so a failing ASSERT cannot leave later tests
  // calling this test's functions.
  SetShaderValueSheetFlatHooks(ShaderValueSheetFlatHooks{});
  SetProgramValueStreamHooks(nullptr, nullptr);

  ASSERT_EQ(backend.sheets.size(), 1u);
  EXPECT_EQ(backend.sheets[0], (std::vector<uint8_t>{42, 1, 2, 3, 4, 5, 6}));
  ASSERT_EQ(backend.boundPrograms.size(), 6u);
  EXPECT_EQ(backend.boundPrograms[4], programs[4]);
  // 0x11 comes from the parameters' address, 42 is the first byte of the last sheet set, and the
  // rest is fixed. Stage 4 differs only in its tag, as both streams are made from the same sheet.
  EXPECT_EQ(backend.blocks[0], (std::vector<uint8_t>{0x11, 42, 0xAB, 0xCD}));
  // A stage without a program gets a null block, which the back-end kept as an empty vector.
  EXPECT_TRUE(backend.blocks[1].empty());
  EXPECT_EQ(backend.blocks[4], (std::vector<uint8_t>{0x15, 42, 0xAB, 0xCD}));
}

TEST(ThreadedDynamicVertexBuffer, ChunksTravelAsBytesIntoABackEndChunkAndEmptyOnesSendNothing) {
  RingFixture fixture(true);
  DynamicVertexBuffer* buffer = fixture.device.GetDynamicVertexBuffer();
  // The device must hand out the threaded kind of buffer, whose chunks are written on the
  // recording side and sent through the stream.
  ASSERT_NE(dynamic_cast<ThreadedDynamicVertexBuffer*>(buffer), nullptr);
  ChunkHandle chunk;
  const uint32_t channels = 1;
  // No vertices written, and indices reserved but none written: neither chunk travels nor draws.
  ASSERT_TRUE(buffer->AcquireChunk(8, 4, 0, kTopologyTriangles, &chunk));
  // Releasing with zero vertices and drawing the chunk afterwards is allowed, and both calls must
  // leave the back-end without a draw.
  buffer->ReleaseChunk(&chunk, 0, 0);
  buffer->DrawChunk(chunk, &channels, 1, nullptr, nullptr, 0);
  ASSERT_TRUE(buffer->AcquireChunk(8, 4, 6, kTopologyTriangles, &chunk));
  // Three vertices were released but none of the six reserved indices, which makes this chunk
  // count as empty too.
  buffer->ReleaseChunk(&chunk, 3, 0);
  ASSERT_TRUE(buffer->AcquireChunk(8, 3, 3, kTopologyTriangles, &chunk));
  // The chunk's memory is filled between AcquireChunk and ReleaseChunk, as the release fixes how
  // much of it counts as written.
  auto* vertices = static_cast<uint8_t*>(chunk.vertexPointer);
  // Three vertices of 8 bytes make 24 bytes, numbered from 1 so that a zero byte would show as a
  // missing write.
  for (int i = 0; i < 24; ++i) vertices[i] = static_cast<uint8_t>(i + 1);
  auto* indices = static_cast<uint16_t*>(chunk.indexPointer);
  // The indices run backwards, so a default order of 0, 1, 2 could not pass for the written ones.
  indices[0] = 2;
  indices[1] = 1;
  indices[2] = 0;
  buffer->ReleaseChunk(&chunk, 3, 3);
  // Without ranges the whole released chunk is drawn; a first range of no vertices draws nothing.
  buffer->DrawChunk(chunk, &channels, 1, nullptr, nullptr, 0);
  const ChunkSubRange empty{8, 0, 0, 0, 0};
  buffer->DrawChunk(chunk, &channels, 1, nullptr, &empty, 1);
  fixture.Replay();

  auto draws = fixture.backend.Only(kRenderDeviceOperationDrawBuffers);
  // DrawChunk was called three times, and only the call without ranges on the filled chunk becomes
  // a draw.
  ASSERT_EQ(draws.size(), 1u);
  ASSERT_EQ(draws[0].ranges.size(), 1u);
  EXPECT_EQ(draws[0].ranges[0].vertexCount, 3);
  EXPECT_EQ(draws[0].ranges[0].indexCount, 3);
  ASSERT_EQ(draws[0].streamBytes.size(), 1u);
  // The back-end's buffer may be larger than the chunk, so at least 24 bytes are asked for and
  // only the first 24 are compared.
  ASSERT_GE(draws[0].streamBytes[0].size(), 24u);
  const std::vector<uint8_t> drawn(draws[0].streamBytes[0].begin(), draws[0].streamBytes[0].begin() + 24);
  std::vector<uint8_t> written;
  for (int i = 0; i < 24; ++i) written.push_back(static_cast<uint8_t>(i + 1));
  EXPECT_EQ(drawn, written);
  // The index buffer may be larger too. Its first six bytes are the indices 2, 1, 0 as
  // little-endian 16-bit values.
  ASSERT_GE(draws[0].indexBytes.size(), 6u);
  EXPECT_EQ(std::vector<uint8_t>(draws[0].indexBytes.begin(), draws[0].indexBytes.begin() + 6),
            Bytes({2, 0, 1, 0, 0, 0}));
}

// A record that counts its destruction.
class CountedRecord final : public RefCounted {
 public:
  // The counter belongs to the test and must outlive the record, because the destructor writes to
  // it.
  explicit CountedRecord(int* destroyed) : destroyed_(destroyed) {}
  ~CountedRecord() override { ++*destroyed_; }

 private:
  int* destroyed_;
};

TEST(ThreadedRecords, ARecordHandedOverForReleaseGoesOnlyWhenTheWorkerReachesIt) {
  RingFixture fixture(true);
  int destroyed = 0;
  // The record starts with a single reference, and the hand-over passes that one on. The test
  // keeps a bare pointer, which must not be used after the replay.
  auto* record = NewTagged<CountedRecord>(kMemoryTagFrame, &destroyed);
  ASSERT_NE(record, nullptr);
  fixture.device.SetStencilReference(3);  // work recorded before the hand-over
  fixture.device.ReleaseWhenDone(record, kMemoryTagFrame);
  // A null record is accepted and still recorded, which is why two hand-overs are counted at the
  // back-end although one record is destroyed.
  fixture.device.ReleaseWhenDone(nullptr, kMemoryTagFrame);
  EXPECT_EQ(destroyed, 0);
  // The record is still alive with its one reference: the hand-over neither added one nor dropped
  // one while recording.
  EXPECT_EQ(record->GetReferenceCount(), 1);
  fixture.Replay();
  EXPECT_EQ(destroyed, 1);
  ASSERT_EQ(fixture.backend.Count(kRenderDeviceOperationReleaseWhenDone), 2u);
  // A direct device lets the record go at once.
  RecordingRenderDevice direct;
  direct.ReleaseWhenDone(NewTagged<CountedRecord>(kMemoryTagFrame, &destroyed), kMemoryTagFrame);
  // No replay is involved here: the count goes from 1 to 2 during the direct call.
  EXPECT_EQ(destroyed, 2);
}

// The plug-in export is a plain function pointer with no room for user data, so the events it
// receives are gathered in a global.
std::vector<int32_t> gPluginRenderEvents;
void RememberPluginRenderEvent(int eventId) { gPluginRenderEvents.push_back(eventId); }

// A command buffer's plug-in event is recorded on the main thread and runs when the worker replays
// it: each plug-in's render-event export receives the first word, once.
TEST(ThreadedRecords, ARecordedPluginEventReachesThePluginsWhenReplayed) {
  AddNativePlugin(nullptr, NativePluginRecord{nullptr, nullptr, &RememberPluginRenderEvent, nullptr, nullptr});
  SetShellGraphicsDevice(&GetDeviceLayerShellDevice());
  ThreadedRingBuffer ring(ThreadedRingBuffer::kGrowable, 0);
  ThreadedRenderDevice device(&ring);
  // The list is global and may hold events from an earlier run of this test, so it is emptied
  // before recording.
  gPluginRenderEvents.clear();
  // Two words are recorded, but the plug-in's export takes a single id: the 7 arrives and the 9
  // does not.
  device.RunRecordedEvent(7, 9);
  device.WriteQuit();
  NullRenderDevice backend;
  // The device is registered in both places before the replay runs the event. Both are set back to
  // null at the end, because the device is a local and the pointers would dangle after the test.
  SetMainRenderDevice(&backend);
  SetBackendRenderDevice(&backend);
  EXPECT_TRUE(gPluginRenderEvents.empty());  // recording alone runs nothing
  RenderWorker worker;
  ThreadedRingBuffer view;
  view.AttachExternalBuffer(ring.GetBuffer(), ring.GetDataSize());
  worker.ReplayUntilQuit(view, &backend, true);
  EXPECT_EQ(gPluginRenderEvents, (std::vector<int32_t>{7}));
  // A direct call of the operation reaches them too.
  backend.IssuePluginEvent(3);
  // The direct call adds its event at once, behind the replayed one, with no stream in between.
  EXPECT_EQ(gPluginRenderEvents, (std::vector<int32_t>{7, 3}));
  SetBackendRenderDevice(nullptr);
  SetMainRenderDevice(nullptr);
  SetShellGraphicsDevice(nullptr);
}

}  // namespace
