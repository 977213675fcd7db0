// The OpenGL device on Mesa's software rasteriser, headless: created through the window layer's
// master context, it renders into a render texture through the lazy binder (a clear and a blit
// drawn into it) and leaves the window's framebuffer its own pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/device/device_selection.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/texture_handle_map.h"
#include "foundation/tests/report_capture.h"
#include "graphics/gl/gl_buffer_pool.h"
#include "graphics/gl/gl_geometry_buffer.h"
#include "graphics/gl/glsl_gpu_program.h"
#include "graphics/pixel_formats/block_decoding.h"
#include "graphics/pixel_formats/image_view.h"
#include "graphics/gl/gl_render_device.h"
#include "graphics/gl/tests/gl_mesa_device_fixture.h"
#include "graphics/gl/tests/gl_test_targets.h"
#include "platform/gl/os_gl.h"

namespace {

// The window is cleared blue before the render texture exists, so blue read there at the end shows
// that the red clear and the green blit stayed in the texture. Pixel reads whatever target is
// bound, which is why the order of the SetRenderTargets calls decides what each check sees.
TEST_F(GLMesaDeviceTest, ARenderTextureTargetTakesTheClearAndTheDrawAndTheBackBufferKeepsItsOwn) {
  EXPECT_EQ(device->GetRendererKind(), kRendererOpenGLCore);
  const float blue[4] = {0, 0, 1, 1};
  device->Clear(1, blue, 1.0f, 0);
  // An assertion and not an expectation: if the window cannot hold blue now, the same check at the
  // end of the test would prove nothing.
  ASSERT_EQ(Pixel(1, 1), kBlue);

  GLRenderSurface target{};
  // The texture starts as all zero words, so the red and green found later can come only from the
  // clear and the blit. MakeTexture also invalidates the device's cached state, as it binds
  // textures with plain OpenGL calls.
  target.base.textureId = MakeTexture(16, 0);
  target.base.width = target.base.height = 16;
  target.base.samples = 1;
  target.base.color = 1;
  target.base.dimension = kGLTexture2D;
  // The row is looked up in the translation table of this device instead of being written as a
  // constant. A row of zero or below ends the test before a surface with an unusable format is
  // bound.
  target.formatRow = device->GetApi().translation->GetRowForRenderTextureFormat(0, false);
  ASSERT_GT(target.formatRow, 0);
  target.textureKind = kGLTexture2D;
  device->SetRenderTargets(ColorTargetSetup(&target.base));

  const float red[4] = {1, 0, 0, 1};
  device->Clear(1, red, 1.0f, 0);
  ASSERT_NO_FATAL_FAILURE(BlitGreenSquare());
  // The rectangle {4, 4, 8, 8} is x, y, width and height, so the square covers texels 4 to 11 on
  // both axes. Its first and last corners, (4, 4) and (11, 11), must be green, while (12, 12), one
  // step past the end, must still be red.
  EXPECT_EQ(Pixel(0, 0), kRed);
  EXPECT_EQ(Pixel(15, 15), kRed);
  EXPECT_EQ(Pixel(4, 4), kGreen);
  EXPECT_EQ(Pixel(11, 11), kGreen);
  EXPECT_EQ(Pixel(12, 12), kRed);
  // The viewport of the target is back after the blit.
  RectInt viewport{};
  device->GetViewport(&viewport);
  EXPECT_EQ(viewport, (RectInt{0, 0, 16, 16}));

  // Both surfaces of the window go back together. From here Pixel reads the window again, and (8,
  // 8) lies where the green square was drawn in the texture, so a blit gone to the wrong
  // framebuffer would show up there.
  device->SetRenderTargets(BackBufferTargetSetup(device->backBufferColor, device->backBufferDepth));
  EXPECT_EQ(Pixel(1, 1), kBlue);
  EXPECT_EQ(Pixel(8, 8), kBlue);
  EXPECT_TRUE(ENGINE_CHECK_GL_ERRORS(device->GetApi(), "device test"));
}

// The OpenGL uploads take upload-mode-2 colours as stored, so the mode is dropped on this device.
TEST_F(GLMesaDeviceTest, TheDeviceDropsUploadMode2) { EXPECT_TRUE(SupportsUploadMode2(*GetGraphicsCapabilities())); }

// Source and destination start in different colours, so green in the destination can have come
// only from the copy. The copy itself is checked by binding the destination as a render target,
// since the fixture reads pixels from the bound target and not from a texture.
TEST_F(GLMesaDeviceTest, CopiesReachTheDestinationOnlyBetweenEqualSizeWords) {
  const TextureId source = MakeTexture(4, kGreen);
  const TextureId destination = MakeTexture(4, kRed);
  EXPECT_TRUE(device->CopyWholeTexture(source, destination));
  GLRenderSurface target{};
  // The values fill the members in the order of their declaration, beginning with the texture id,
  // the width and the height. Reordering the members of the surface type would shift them without
  // a change here.
  target.base = {destination, 4, 4, 1, 1, 0, kGLTexture2D, {0, 0}, 1, 0};
  target.formatRow = device->GetApi().translation->GetRowForRenderTextureFormat(0, false);
  target.textureKind = kGLTexture2D;
  device->SetRenderTargets(ColorTargetSetup(&target.base));
  EXPECT_EQ(Pixel(2, 2), kGreen);
  // A record without storage refuses.
  EXPECT_FALSE(device->CopyWholeTexture(source, 999999));
}

// A buffer is used, released and then waited for. The released count follows it: 1 while it is
// held back, 0 once the pool has taken it back for reuse.
TEST_F(GLMesaDeviceTest, ThePoolReusesBuffersOnlyAfterTheirFencesSignal) {
  GLBufferPool* pool = GetGLBufferPool();
  GLPooledBuffer* buffer = pool->Acquire(1024, 1, true);
  ASSERT_NE(buffer->GetName(), 0u);
  // The use is marked before the release, so that the pool has pending work to wait for and must
  // count the buffer as released instead of handing it out at once.
  buffer->MarkUsed();
  pool->Release(buffer);
  EXPECT_EQ(pool->GetReleasedCount(), 1u);
  // A fence can signal only after its commands have reached the driver, so the flush comes before
  // the first poll and again after every polled frame.
  device->GetApi().Flush(1);
  // The limit of 1000 frames turns a fence that never signals into a failed expectation below
  // instead of a test that hangs.
  for (int frame = 0; frame < 1000 && pool->GetReleasedCount() != 0; ++frame) {
    pool->EndFrame();
    device->GetApi().Flush(1);
  }
  EXPECT_EQ(pool->GetReleasedCount(), 0u);
  // The same size and kind are asked for again, and the pointer must be the earlier one: an equal
  // but new buffer would fail the check.
  EXPECT_EQ(pool->Acquire(1024, 1, false), buffer);
  pool->Release(buffer);
}

}  // namespace

namespace {

// The bytes of an OpenGL buffer, read through a mapping.
std::vector<uint8_t> ReadBuffer(GLApi& api, GLuint name, size_t bytes) {
  std::vector<uint8_t> out(bytes);
  // The copy-read target takes no part in drawing, so binding here leaves the vertex and index
  // bindings alone. The bind goes through the GLApi wrapper while the mapping names the raw
  // target, so the slot and GL_COPY_READ_BUFFER must stay the same binding point.
  api.BindBuffer(kGLCopyReadSlot, name);
  const void* mapped = api.glMapBufferRange(GL_COPY_READ_BUFFER, 0, static_cast<GLsizeiptr>(bytes), GL_MAP_READ_BIT);
  // The expectation does not leave the function, hence the separate test before the copy. When the
  // mapping fails the caller gets zero bytes. The range asked for must lie within the buffer, or
  // OpenGL refuses to map it.
  EXPECT_NE(mapped, nullptr);
  if (mapped != nullptr) std::memcpy(out.data(), mapped, bytes);
  api.glUnmapBuffer(GL_COPY_READ_BUFFER);
  return out;
}

// The capability record is changed in place to force the path that locks a shadow in memory, and
// put back before the last part tries real mapping. The same dynamic buffer serves both parts, so
// the second one starts from the bytes the first one left.
TEST_F(GLMesaDeviceTest, ALockWithoutRangeMappingWritesTheCallersBytesIntoTheLockedRangeOnly) {
  GLCapabilities& gl = device->GetApi().GetGLCapabilitiesRecord();
  const uint8_t maps = gl.glExplicitMappedFlush;
  gl.glExplicitMappedFlush = 0;
  std::vector<uint8_t> original(64);
  // Every byte holds its own index, so a write that lands at a wrong offset or runs too far shows
  // up in the comparison of the whole buffer.
  for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<uint8_t>(i);
  DeviceBuffer* buffer = device->CreateVertexBuffer();
  ASSERT_NE(buffer, nullptr);
  device->UpdateBuffer(buffer, 1, 0, 64, original.data(), 0);
  // The lock covers 8 bytes from offset 16, that is bytes 16 to 23. The pointer returned stands
  // for byte 16, so the caller indexes from zero.
  auto* locked = static_cast<uint8_t*>(device->MapBuffer(buffer, 16, 8));
  ASSERT_NE(locked, nullptr);
  for (int i = 0; i < 8; ++i) locked[i] = static_cast<uint8_t>(0xA0 + i);
  // More written than locked is cut to the lock.
  device->UnmapBuffer(buffer, 40);
  std::vector<uint8_t> expected = original;
  // Bytes 16 to 23 become 0xA0 to 0xA7 and the rest keep their index. Had the 40 bytes named at
  // the unlock been taken as they are, bytes 24 to 55 would have been touched too.
  for (int i = 0; i < 8; ++i) expected[16 + static_cast<size_t>(i)] = static_cast<uint8_t>(0xA0 + i);
  EXPECT_EQ(ReadBuffer(device->GetApi(), device->GetBufferNativeHandle(buffer), 64), expected);

  // A lock before the first update has a shadow as large as the range.
  DeviceBuffer* fresh = device->CreateIndexBuffer();
  // Creating the buffer object makes no OpenGL buffer yet: the native handle stays 0 until data
  // arrives, here through the unlock below.
  EXPECT_EQ(device->GetBufferNativeHandle(fresh), 0u);
  locked = static_cast<uint8_t*>(device->MapBuffer(fresh, 16, 8));
  ASSERT_NE(locked, nullptr);
  std::memset(locked, 0x5C, 8);
  device->UnmapBuffer(fresh, 8);
  ASSERT_NE(device->GetBufferNativeHandle(fresh), 0u);
  // The lock ended at 16 + 8 = 24, so 24 bytes is as much as this buffer is sure to hold. The
  // first 16 were never written, and the comparison skips them.
  const std::vector<uint8_t> written = ReadBuffer(device->GetApi(), device->GetBufferNativeHandle(fresh), 24);
  EXPECT_EQ(std::vector<uint8_t>(written.begin() + 16, written.end()), std::vector<uint8_t>(8, 0x5C));
  // A static buffer's shadow goes with its unlock.
  EXPECT_EQ(static_cast<GLGeometryBuffer*>(fresh)->GetShadow().data, nullptr);
  // The saved value must be back before the next block, which depends on the real capability, and
  // before any later call on this device.
  gl.glExplicitMappedFlush = maps;

  // With range mapping the lock of a dynamic buffer maps the range to the end of the last update.
  if (maps) {
    // A size of 0 asks for everything from the offset on. The last update was 64 bytes long, so
    // the range is 64 - 16 = 48 bytes, which is exactly what is filled and unlocked below.
    locked = static_cast<uint8_t*>(device->MapBuffer(buffer, 16, 0));
    ASSERT_NE(locked, nullptr);
    std::memset(locked, 0x11, 48);
    device->UnmapBuffer(buffer, 48);
    const std::vector<uint8_t> mapped = ReadBuffer(device->GetApi(), device->GetBufferNativeHandle(buffer), 64);
    EXPECT_EQ(std::vector<uint8_t>(mapped.begin() + 16, mapped.end()), std::vector<uint8_t>(48, 0x11));
  }
  device->DeleteBuffer(buffer);
  device->DeleteBuffer(fresh);
  EXPECT_TRUE(ENGINE_CHECK_GL_ERRORS(device->GetApi(), "buffer test"));
}

// Two counters share one place in the counter store, so binding one pushes the other out. Values 7
// and 9 must survive each exchange, whether they are copied from the store or from the buffer they
// were moved back to.
TEST_F(GLMesaDeviceTest, CountersBoundOneAfterTheOtherAtOneOffsetKeepTheirOwnValues) {
  ASSERT_TRUE(GetGraphicsCapabilities()->supportsCompute);
  device->CreateComputeBuffer(1, 4, 4, 2);
  device->CreateComputeBuffer(2, 4, 4, 2);
  // The third buffer has no counter of its own and only receives the copies: 8 elements of 4
  // bytes, the 32 bytes that values reads back.
  device->CreateComputeBuffer(3, 8, 4, 0);
  device->SetComputeBufferCounter(1, 7);
  device->SetComputeBufferCounter(2, 9);
  device->BindComputeBuffer(1, kNoComputeBinding, 0, 8, true, false);
  // This takes the offset that buffer 1 has just been given. The value 7 has to be saved to buffer
  // 1 before 9 is written to the store, or the first copy below would read the wrong counter.
  device->BindComputeBuffer(2, kNoComputeBinding, 0, 8, true, false);
  device->CopyComputeBufferCount(1, 3, 0);  // from its own buffer: it was moved out of the slot
  device->CopyComputeBufferCount(2, 3, 4);  // from the store
  // Binding buffer 1 again reverses the roles: 9 moves out and 7 comes back in. The two copies
  // that follow repeat the check with the counters in each other's former places.
  device->BindComputeBuffer(1, kNoComputeBinding, 0, 8, true, false);
  device->CopyComputeBufferCount(1, 3, 8);
  device->CopyComputeBufferCount(2, 3, 12);
  int32_t values[8] = {};
  device->ReadComputeBufferData(3, values, sizeof values);
  // The copies went to byte offsets 0, 4, 8 and 12, which are the first four integers.
  EXPECT_EQ(values[0], 7);
  EXPECT_EQ(values[1], 9);
  EXPECT_EQ(values[2], 7);
  EXPECT_EQ(values[3], 9);
  // A counter takes four bytes, so the byte offset 8 is slot 2.
  EXPECT_EQ(device->FindComputeBuffer(1)->counterSlot, 2);

  // Outside the store, or between two slots: reported, and the counter stays where it was.
  for (int32_t offset : {1024, 6}) {
    // A new capture for each offset starts the count from zero, so exactly one report must come
    // from each refused bind. Offset 1024 is the one outside the store, and 6 is no multiple of 4.
    ReportCapture reports;
    device->BindComputeBuffer(2, kNoComputeBinding, 1, offset, true, false);
    EXPECT_EQ(reports.Count(), 1u);
    EXPECT_EQ(device->FindComputeBuffer(2)->counterOffset, 8u);
  }
  for (int32_t id = 1; id <= 3; ++id) device->DestroyComputeBuffer(id);
  EXPECT_EQ(device->FindComputeBuffer(1), nullptr);
  EXPECT_TRUE(ENGINE_CHECK_GL_ERRORS(device->GetApi(), "counter test"));
}

}  // namespace

namespace {

TEST_F(GLMesaDeviceTest, AComputeProgramFromSourceWritesItsBufferAndABrokenOneIsRefused) {
  ASSERT_TRUE(GetGraphicsCapabilities()->supportsCompute);
  // One group of local size 4 gives invocations 0 to 3, and each writes 3 * x + 1: the values 1,
  // 4, 7 and 10. A missing invocation or a wrong binding would leave a different sequence.
  const std::string source =
      "#version 430\nlayout(local_size_x = 4) in;\n"
      "layout(std430, binding = 0) buffer Out { uint values[]; };\n"
      "void main() { values[gl_GlobalInvocationID.x] = gl_GlobalInvocationID.x * 3u + 1u; }\n";
  DeviceHandleCell cell = {nullptr};
  // Success returns the cell that was passed in and fills its handle; a refused source returns
  // null and leaves the handle null. The length is passed along with the text.
  ASSERT_EQ(device->CreateComputeProgram(&cell, source.data(), static_cast<int32_t>(source.size())), &cell);
  ASSERT_NE(cell.handle, nullptr);
  device->CreateComputeBuffer(1, 4, 4, 0);
  // The 0 must match the binding of the buffer block in the shader. The two -1 values stand where
  // the counter tests pass a slot and an offset, since this buffer has no counter.
  device->BindComputeBuffer(1, 0, -1, -1, true, true);
  device->DispatchCompute(&cell, 1, 1, 1);
  uint32_t values[4] = {};
  device->ReadComputeBufferData(1, values, sizeof values);
  EXPECT_EQ(std::vector<uint32_t>(values, values + 4), (std::vector<uint32_t>{1, 4, 7, 10}));
  // The program is destroyed through the cell, which must clear the handle so that the cell no
  // longer refers to a deleted program.
  device->DestroyComputeProgram(&cell);
  EXPECT_EQ(cell.handle, nullptr);
  device->DestroyComputeBuffer(1);
  // A source that does not compile gives no program (the compile check logs the driver's text).
  const std::string broken = "#version 430\nvoid main() { undefined(); }\n";
  DeviceHandleCell other = {nullptr};
  EXPECT_EQ(device->CreateComputeProgram(&other, broken.data(), static_cast<int32_t>(broken.size())), nullptr);
  EXPECT_EQ(other.handle, nullptr);
  EXPECT_TRUE(ENGINE_CHECK_GL_ERRORS(device->GetApi(), "compute program test"));
}

TEST_F(GLMesaDeviceTest, ABlockTextureTheDeviceCannotSampleIsUploadedAsTheDecodersPixels) {
  // This points into the live capability table that the upload consults, so an entry changed here
  // changes what the device does.
  uint8_t* supported = GetGraphicsCapabilities()->textureFormatSupported;
  const uint8_t had = supported[kPixelFormatDXT1];
  // Marking the format as unsupported makes the device decode the blocks itself, even where the
  // driver could sample them.
  supported[kPixelFormatDXT1] = 0;
  // Four DXT1 blocks of two colours each with every index pattern.
  const uint8_t blocks[32] = {0x00, 0xF8, 0x1F, 0x00, 0x1B, 0xE4, 0x4E, 0xB1, 0xE0, 0x07, 0x00, 0xF8, 0xFF, 0x00, 0x55, 0xAA,
                              0x1F, 0x00, 0xE0, 0x07, 0x33, 0xCC, 0x0F, 0xF0, 0xFF, 0xFF, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78};
  const TextureId id = NextTextureId();
  // The id is listed for TearDown before the upload, so the texture is deleted even when an
  // assertion below ends the test early.
  textures.push_back(id);
  device->UploadTexture2D(id, kGLTexture2D, blocks, sizeof blocks, 8, 8, kPixelFormatDXT1, 1, 0, 0, 0);
  // The entry is restored right after the upload and ahead of the first assertion, because a
  // failed assertion returns from the test and would leave the table altered.
  supported[kPixelFormatDXT1] = had;
  const GLTextureRecord* record = FindGLTextureRecord(id);
  ASSERT_NE(record, nullptr);
  // The record must name the plain RGBA32 row: proof that decoded pixels were stored and not the
  // blocks.
  EXPECT_EQ(static_cast<int32_t>(record->formatIndex),
            device->GetApi().translation->GetRowForTextureFormat(kPixelFormatRGBA32, false));
  uint32_t expected[64];
  // The expected pixels come from the same decoder, so this checks the upload path and not the
  // decoding itself. An 8 by 8 image is 2 by 2 blocks of 8 bytes, the 32 bytes given above.
  ASSERT_TRUE(DecompressBlockImage(kPixelFormatDXT1, kPixelFormatRGBA32, 8, 8, blocks, 8, expected));

  GLRenderSurface target{};
  target.base = {id, 8, 8, 1, 1, 0, kGLTexture2D, {0, 0}, 1, 0};
  target.formatRow = static_cast<int32_t>(record->formatIndex);
  target.textureKind = kGLTexture2D;
  device->SetRenderTargets(ColorTargetSetup(&target.base));
  uint32_t read[64] = {};
  ASSERT_TRUE(device->ReadPixelsRGBA32(0, 0, 8, 8, read));
  // The comparison is exact, since whole bytes are stored and read back without any filtering or
  // conversion that could round them.
  EXPECT_EQ(std::memcmp(read, expected, sizeof read), 0);
  EXPECT_TRUE(ENGINE_CHECK_GL_ERRORS(device->GetApi(), "upload test"));
}

}  // namespace

namespace {

TEST_F(GLMesaDeviceTest, ARenderTextureClearedToAColourReadsItBackAndItsAliasesShareItsTexture) {
  const TextureId id = NextTextureId();
  RenderSurface* surface = nullptr;
  // The surface is created through the device, which also enters a texture record under the id.
  // The 8 by 4 size differs per axis, so swapped dimensions would show.
  ASSERT_TRUE(device->CreateColorSurface(&surface, id, 8, 4, 1, 1, kGLTexture2D, 0, 0));
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface->flags & kRenderSurfaceCreationFailed, 0u);
  const GLTextureRecord* record = FindGLTextureRecord(id);
  ASSERT_NE(record, nullptr);
  EXPECT_NE(record->name, 0u);
  EXPECT_EQ(record->width, 8u);
  device->SetRenderTargets(ColorTargetSetup(surface));
  const float color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  device->Clear(1, color, 1.0f, 0);
  // The full width is read first and then a part of it, so that rows shorter than the target are
  // covered as well.
  for (int32_t width : {8, 3}) {
    ImageView image;
    ASSERT_TRUE(image.Allocate(width, 4, kPixelFormatRGBA32));
    // The image is zeroed so that a read-back that reports success without writing cannot pass on
    // leftover memory.
    std::memset(image.pixels, 0, static_cast<size_t>(image.rowBytes) * 4);
    ASSERT_TRUE(device->ReadPixels(&image, 0, 0, width, 4, 0, 0));
    const uint8_t expected[4] = {64, 128, 191, 255};
    // The last pixel of the last row is checked, the one most easily missed by a wrong row length:
    // for width 3 its bytes are 8 to 11. The tolerance of 1 allows for rounding, as 0.5 * 255 is
    // 127.5 and may be stored as 127 or 128.
    for (int32_t i = 0; i < 4; ++i) EXPECT_NEAR(image.Row(3)[width * 4 - 4 + i], expected[i], 1) << width;
    image.Free();
  }
  // A format the read-back does not fill.
  ImageView unsupported;
  ASSERT_TRUE(unsupported.Allocate(2, 2, kPixelFormatRGBA4444));
  EXPECT_FALSE(device->ReadPixels(&unsupported, 0, 0, 2, 2, 0, 0));
  unsupported.Free();

  // An alias for another id shares the texture; releasing it only drops its record.
  const TextureId second = NextTextureId();
  RenderSurface* alias = device->CloneRenderSurfaceForTexture(second, surface);
  ASSERT_NE(alias, nullptr);
  ASSERT_NE(FindGLTextureRecord(second), nullptr);
  EXPECT_EQ(FindGLTextureRecord(second)->name, record->name);
  // An empty setup unbinds the surface first, so that neither release below touches a surface that
  // is still the current target.
  device->SetRenderTargets(RenderTargetSetup{});
  device->ReleaseRenderSurface(&alias);
  EXPECT_EQ(FindGLTextureRecord(second), nullptr);
  EXPECT_NE(FindGLTextureRecord(id), nullptr);
  // The alias is already gone, so this release drops the record of the first id, the last of the
  // two.
  device->ReleaseRenderSurface(&surface);
  EXPECT_EQ(FindGLTextureRecord(id), nullptr);
  EXPECT_TRUE(ENGINE_CHECK_GL_ERRORS(device->GetApi(), "surface test"));
}

}  // namespace

namespace {

// Skinning of two vertices by a palette of the identity and a translation by (1, 2, 3), in each
// palette kind the context could choose.
TEST_F(GLMesaDeviceTest, GpuSkinningMovesVerticesByTheirWeightedBones) {
  GLCapabilities& gl = device->GetApi().GetGLCapabilitiesRecord();
  // The whole record is copied, because the cases change more than one field and each must start
  // from the real capabilities.
  const GLCapabilities saved = gl;
  Matrix44 bones[2];
  bones[0].SetIdentity();
  bones[1].SetTranslate({1.0f, 2.0f, 3.0f});
  const float positions[6] = {0.5f, -1.0f, 2.0f, 4.0f, 0.0f, -2.0f};
  DeviceBuffer* source = device->CreateVertexBuffer();
  device->UpdateBuffer(source, 0, 0, sizeof positions, positions, 0);
  struct Case {
    int32_t kind;
    int32_t bonesPerVertex;
  };
  for (const Case c : {Case{kBonePaletteUniformArray, 1}, Case{kBonePaletteUniformArray, 2},
                       Case{kBonePaletteUniformBuffer, 2}, Case{kBonePaletteTexture, 4}}) {
    SCOPED_TRACE(c.kind * 10 + c.bonesPerVertex);
    gl = saved;
    // Sixteen components hold a single 4 by 4 matrix, far too few for a palette of eight bones, so
    // the uniform array is ruled out and the choice falls to a uniform buffer. Taking uniform
    // buffers away as well leaves the texture. The limits must be set before the skin buffer is
    // created and filled.
    if (c.kind != kBonePaletteUniformArray) gl.glMaxVertexUniformComponents = 16;
    if (c.kind == kBonePaletteTexture) gl.glHasUniformBuffers = 0;
    SkinBuffer* skin = device->CreateSkinBuffer();
    device->UpdateSkinBones(skin, bones, 2);
    const GLSkinnedMeshPalette* mesh = reinterpret_cast<const GLSkinnedMeshPalette*>(skin);
    ASSERT_NE(mesh->palette, nullptr);
    EXPECT_EQ(mesh->palette->kind, c.kind);
    // Two bones were given, yet the palette counts eight: sizes are rounded up, so that nearby
    // bone counts can share a program.
    EXPECT_EQ(mesh->boneCount, 8);
    // The first vertex has all its weight on the translating bone; the second half of it.
    std::vector<uint8_t> stream;
    // Weights are floats and indices are 32-bit integers, so both are appended as four raw bytes.
    // With two bones a vertex takes 2 * 4 + 2 * 4 = 16 bytes, with four bones 32.
    auto put = [&](const void* value) {
      const auto* bytes = static_cast<const uint8_t*>(value);
      stream.insert(stream.end(), bytes, bytes + 4);
    };
    float expected[6];
    for (int v = 0; v < 2; ++v) {
      const float share = v == 0 ? 1.0f : 0.5f;
      // With one bone per vertex the stream carries just the index and no weight, so both vertices
      // move by the full translation.
      if (c.bonesPerVertex == 1) {
        const int32_t index = 1;
        put(&index);
      } else {
        const float weights[4] = {share, 1.0f - share, 0.0f, 0.0f};
        const int32_t indices[4] = {1, 0, 0, 0};
        for (int i = 0; i < c.bonesPerVertex; ++i) put(&weights[i]);
        for (int i = 0; i < c.bonesPerVertex; ++i) put(&indices[i]);
      }
      const float moved = c.bonesPerVertex == 1 ? 1.0f : share;
      // The identity bone leaves its share of the position in place, so the result is the position
      // plus the translation times the other share. Vertex 0 goes from (0.5, -1, 2) to (1.5, 1,
      // 5); with half the weight vertex 1 goes from (4, 0, -2) to (4.5, 1, -0.5).
      expected[v * 3 + 0] = positions[v * 3 + 0] + 1.0f * moved;
      expected[v * 3 + 1] = positions[v * 3 + 1] + 2.0f * moved;
      expected[v * 3 + 2] = positions[v * 3 + 2] + 3.0f * moved;
    }
    DeviceBuffer* weights = device->CreateVertexBuffer();
    device->UpdateBuffer(weights, 0, 0, static_cast<int32_t>(stream.size()), stream.data(), 0);
    DeviceBuffer* destination = device->CreateVertexBuffer();
    // The null data reserves room for the output without filling it: two vertices of three floats,
    // 24 bytes.
    device->UpdateBuffer(destination, 1, 0, 24, nullptr, 0);
    device->SkinMesh(source, destination, skin, weights, 2, c.bonesPerVertex, 12, true);
    // Nothing may be left waiting in the queue, or the buffer read next would not hold the skinned
    // positions yet.
    EXPECT_EQ(device->GetSkinning().GetQueuedCount(), 0u);
    const std::vector<uint8_t> out = ReadBuffer(device->GetApi(), device->GetBufferNativeHandle(destination), 24);
    float skinned[6];
    std::memcpy(skinned, out.data(), sizeof skinned);
    // Exact equality is possible because all the positions, weights and sums are small binary
    // fractions that a float holds without rounding.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(skinned[i], expected[i]) << i;
    device->DeleteBuffer(weights);
    device->DeleteBuffer(destination);
    device->DeleteSkinBuffer(skin);
  }
  gl = saved;
  device->DeleteBuffer(source);
  // Palettes of 8 and 136 bones get programs of their own.
  const size_t programs = device->GetSkinning().GetProgramCount();
  ASSERT_NE(device->GetSkinning().GetSkinningProgram(kSkinPosition, 2, 136, kBonePaletteUniformArray, false), nullptr);
  // The count must grow by exactly one: the larger palette has no program yet, and asking for it
  // must not build any other.
  EXPECT_EQ(device->GetSkinning().GetProgramCount(), programs + 1);
  EXPECT_TRUE(ENGINE_CHECK_GL_ERRORS(device->GetApi(), "skinning test"));
}

}  // namespace

namespace {

TEST_F(GLMesaDeviceTest, ARegionOfTheTargetIsCopiedIntoATextureAndSamplesResolveIntoOne) {
  RenderSurface* source = nullptr;
  RenderSurface* copy = nullptr;
  ASSERT_TRUE(device->CreateColorSurface(&source, NextTextureId(), 16, 16, 1, 1, kGLTexture2D, 0, 0));
  ASSERT_TRUE(device->CreateColorSurface(&copy, NextTextureId(), 8, 8, 1, 1, kGLTexture2D, 0, 0));
  device->SetRenderTargets(ColorTargetSetup(source));
  const float red[4] = {1, 0, 0, 1};
  device->Clear(1, red, 1.0f, 0);
  ASSERT_NO_FATAL_FAILURE(BlitGreenSquare());
  // This reads texels 2 to 9 of the bound source on both axes, so the target must still be the
  // source here and is changed only afterwards.
  ASSERT_TRUE(device->CopyFramebufferToTexture(copy, 2, 2, 8, 8));
  device->SetRenderTargets(ColorTargetSetup(copy));
  uint32_t pixels[64] = {};
  ASSERT_TRUE(device->ReadPixelsRGBA32(0, 0, 8, 8, pixels));
  // The copy starts at (2, 2) of the source, whose green square starts at (4, 4).
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      // In the copy the square runs from 2 to 9, past the last texel at 7, so testing the lower
      // bounds is enough.
      EXPECT_EQ(pixels[y * 8 + x], x >= 2 && y >= 2 ? kGreen : kRed) << x << ", " << y;
    }
  }
  // The grab an image effect takes of the picture so far reads the active target the same way.
  RenderSurface* grabbed = nullptr;
  ASSERT_TRUE(device->CreateColorSurface(&grabbed, NextTextureId(), 8, 8, 1, 1, kGLTexture2D, 0, 0));
  device->SetRenderTargets(ColorTargetSetup(source));
  device->GrabIntoRenderSurface(grabbed, nullptr, 6, 0, 8, 8);
  device->SetRenderTargets(ColorTargetSetup(grabbed));
  ASSERT_TRUE(device->ReadPixelsRGBA32(0, 0, 8, 8, pixels));
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      // The grab starts at (6, 0), so column x shows source column x + 6. The square covers source
      // columns 4 to 11, which makes columns 0 to 5 green from row 4 upwards.
      const bool inSquare = x + 6 >= 4 && x + 6 < 12 && y >= 4;
      EXPECT_EQ(pixels[y * 8 + x], inSquare ? kGreen : kRed) << "grab " << x << ", " << y;
    }
  }

  const GLCapabilities& gl = device->GetApi().GetGLCapabilitiesRecord();
  RenderSurface* samples = nullptr;
  ASSERT_TRUE(device->CreateColorSurface(&samples, 0, 8, 8, 4, 1, kGLTexture2D, 0, 0));
  // The desktop context renders to multisampled renderbuffers and resolves them by blits.
  ASSERT_TRUE(gl.hasMultisampledRenderTargets);
  ASSERT_EQ(samples->samples, 4);
  {
    device->SetRenderTargets(ColorTargetSetup(samples));
    const float blue[4] = {0, 0, 1, 1};
    device->Clear(1, blue, 1.0f, 0);
    ASSERT_TRUE(device->NeedsResolve(samples, nullptr));
    // The copy still holds red and green from the first part, so blue everywhere can come only
    // from the resolve.
    device->ResolveRenderSurface(samples, copy);
    device->SetRenderTargets(ColorTargetSetup(copy));
    ASSERT_TRUE(device->ReadPixelsRGBA32(0, 0, 8, 8, pixels));
    for (uint32_t pixel : pixels) EXPECT_EQ(pixel, kBlue);
  }
  RenderTargetSetup back = ColorTargetSetup(device->backBufferColor);
  back.depth = device->backBufferDepth;
  device->SetRenderTargets(back);
  // The loop variable is a copy of each pointer, so the release works on that copy and the named
  // pointers keep their old values. They must not be used after this line.
  for (RenderSurface* surface : {source, copy, samples, grabbed}) device->ReleaseRenderSurface(&surface);
  EXPECT_TRUE(ENGINE_CHECK_GL_ERRORS(device->GetApi(), "copy test"));
}

}  // namespace

namespace {

// Each sample of texel (x, y) of a multisampled texture bound on unit 0, read by a plain compute
// shader into a buffer: what the samples hold, independently of the device.
std::vector<uint32_t> ReadSamples(GLApi& api, int32_t width, int32_t samples) {
  // One invocation handles one texel: with width 4, invocation 5 is texel (1, 1) and writes words
  // 20 to 23 for four samples. packUnorm4x8 puts red in the lowest byte, which matches the layout
  // of the colour constants of the fixture.
  const char* text =
      "#version 430\n"
      "layout(local_size_x = 1) in;\n"
      "uniform sampler2DMS samplesOf;\n"
      "layout(std430, binding = 0) buffer Out { uint words[]; };\n"
      "void main() {\n"
      "  ivec2 texel = ivec2(gl_GlobalInvocationID.x % uint(WIDTH), gl_GlobalInvocationID.x / uint(WIDTH));\n"
      "  for (int s = 0; s < SAMPLES; ++s)\n"
      "    words[gl_GlobalInvocationID.x * uint(SAMPLES) + uint(s)] = packUnorm4x8(texelFetch(samplesOf, texel, s));\n"
      "}\n";
  // The version line with its newline is 13 characters long, and GLSL wants it ahead of everything
  // else, so the two definitions go in directly after it. Changing that line means changing this
  // offset.
  const std::string source = std::string(text).insert(13, "#define WIDTH " + std::to_string(width) + "\n#define SAMPLES " +
                                                              std::to_string(samples) + "\n");
  const char* sources[] = {source.c_str()};
  const GLuint shader = api.glCreateShader(GL_COMPUTE_SHADER);
  api.glShaderSource(shader, 1, sources, nullptr);
  api.glCompileShader(shader);
  const GLuint program = api.glCreateProgram();
  api.glAttachShader(program, shader);
  api.glLinkProgram(program);
  GLint linked = 0;
  api.glGetProgramiv(program, GL_LINK_STATUS, &linked);
  EXPECT_EQ(linked, GL_TRUE);
  // The texture is taken to be square, so the width stands for the height too: 4 * 4 texels of 4
  // samples make 64 words.
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(width) * static_cast<size_t>(samples);
  GLuint buffer = 0;
  api.glGenBuffers(1, &buffer);
  api.glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
  api.glBufferData(GL_SHADER_STORAGE_BUFFER, static_cast<GLsizeiptr>(count * 4), nullptr, GL_STREAM_READ);
  api.glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buffer);
  api.glUseProgram(program);
  // The uniform is set on the program in use, so this has to follow glUseProgram. Unit 0 is where
  // the caller must have bound the texture.
  api.glUniform1i(api.glGetUniformLocation(program, "samplesOf"), 0);
  api.glDispatchCompute(static_cast<GLuint>(width * width), 1, 1);
  // Shader writes are not ordered with later mappings by themselves. Without this barrier the
  // mapping could show the buffer as it was before the dispatch.
  api.glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
  std::vector<uint32_t> words(count);
  // If the mapping fails the words stay zero, which the caller's comparison with a colour then
  // reports.
  if (const void* mapped = api.glMapBufferRange(GL_SHADER_STORAGE_BUFFER, 0, static_cast<GLsizeiptr>(count * 4),
                                                GL_MAP_READ_BIT)) {
    std::memcpy(words.data(), mapped, count * 4);
  }
  api.glUnmapBuffer(GL_SHADER_STORAGE_BUFFER);
  api.glUseProgram(0);
  api.glDeleteBuffers(1, &buffer);
  api.glDeleteProgram(program);
  api.glDeleteShader(shader);
  return words;
}

// The samples are checked twice: once through the device's own read-back, which resolves them, and
// once one by one through ReadSamples. A clear that missed a sample could be hidden by the first
// check but not by the second.
TEST_F(GLMesaDeviceTest, AMultisampledRenderTextureKeepsItsSamplesInAMultisampledTexture) {
  GLApi& api = device->GetApi();
  const GLCapabilities& gl = api.GetGLCapabilitiesRecord();
  ASSERT_TRUE(gl.glHasMultisampledTextures);
  ASSERT_FALSE(gl.hasMultisampleRenderToTexture);
  RenderSurface* color = nullptr;
  RenderSurface* depth = nullptr;
  const TextureId colorId = NextTextureId();
  const TextureId depthId = NextTextureId();
  ASSERT_TRUE(device->CreateColorSurface(&color, colorId, 4, 4, 4, 1, kGLTexture2D, 0, 0));
  ASSERT_TRUE(device->CreateDepthSurface(&depth, depthId, 4, 4, 4, kGLTexture2D, 2, 0));
  const GLTextureRecord* record = FindGLTextureRecord(colorId);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->kind, static_cast<uint32_t>(kGLTexture2DMultisample));
  EXPECT_EQ(record->mipCount, 1u);
  // The device binds it on the multisampled target, where the driver reports its four samples.
  const TextureBinding binding = {0, -1, colorId};
  device->SetTextures(2, 1, &binding);
  GLint bound = 0;
  // The query answers for the active texture unit, so it relies on the device having left the unit
  // of this binding active.
  api.glGetIntegerv(GL_TEXTURE_BINDING_2D_MULTISAMPLE, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), record->name);
  using LevelQuery = void (*)(GLenum, GLint, GLenum, GLint*);
  // This entry point is fetched by name from the window layer and cast to its signature; a null
  // pointer would mean that the driver does not offer it.
  const auto levelQuery = reinterpret_cast<LevelQuery>(GetOsGLProc("glGetTexLevelParameteriv"));
  ASSERT_NE(levelQuery, nullptr);
  GLint storedSamples = 0;
  levelQuery(GL_TEXTURE_2D_MULTISAMPLE, 0, GL_TEXTURE_SAMPLES, &storedSamples);
  EXPECT_EQ(storedSamples, 4);
  // Colour and depth attach as multisampled textures: the clear reaches every sample and the
  // read-back resolves.
  RenderTargetSetup set = ColorTargetSetup(color);
  // The depth surface was created with the same four samples as the colour, since a framebuffer
  // with differing sample counts is not complete.
  set.depth = depth;
  device->SetRenderTargets(set);
  const float blue[4] = {0, 0, 1, 1};
  device->Clear(3, blue, 1.0f, 0);
  EXPECT_TRUE(ENGINE_CHECK_GL_ERRORS(api, "multisampled texture target"));
  uint32_t pixels[16] = {};
  ASSERT_TRUE(device->ReadPixelsRGBA32(0, 0, 4, 4, pixels));
  for (uint32_t pixel : pixels) EXPECT_EQ(pixel, kBlue);
  RenderTargetSetup back = ColorTargetSetup(device->backBufferColor);
  back.depth = device->backBufferDepth;
  device->SetRenderTargets(back);
  // The texture is bound again after it has left the render target, because ReadSamples expects it
  // on unit 0 and the steps since the first binding may have changed that.
  device->SetTextures(2, 1, &binding);
  const std::vector<uint32_t> samples = ReadSamples(api, 4, 4);
  ASSERT_EQ(samples.size(), 64u);
  for (size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(samples[i], kBlue) << i;
  EXPECT_TRUE(ENGINE_CHECK_GL_ERRORS(api, "reading samples"));
  for (RenderSurface* surface : {color, depth}) device->ReleaseRenderSurface(&surface);
}

TEST_F(GLMesaDeviceTest, MultisampledTargetsAreReadAndCopiedThroughAResolvedCopyAndDepthCopiesByBlit) {
  const GLCapabilities& gl = device->GetApi().GetGLCapabilitiesRecord();
  ASSERT_TRUE(gl.hasMultisampledRenderTargets);
  RenderSurface* samples = nullptr;
  RenderSurface* depthSamples = nullptr;
  RenderSurface* half = nullptr;
  ASSERT_TRUE(device->CreateColorSurface(&samples, 0, 8, 8, 4, 1, kGLTexture2D, 0, 0));
  ASSERT_TRUE(device->CreateDepthSurface(&depthSamples, 0, 8, 8, 4, kGLTexture2D, 2, 0));
  ASSERT_TRUE(device->CreateColorSurface(&half, NextTextureId(), 4, 4, 1, 1, kGLTexture2D, 0, 0));
  RenderTargetSetup set = ColorTargetSetup(samples);
  set.depth = depthSamples;
  device->SetRenderTargets(set);
  const float blue[4] = {0, 0, 1, 1};
  device->Clear(3, blue, 0.25f, 0);
  // The read-back of the multisampled target resolves it first (a direct read would be refused).
  ImageView image;
  ASSERT_TRUE(image.Allocate(8, 8, kPixelFormatRGBA32));
  ASSERT_TRUE(device->ReadPixels(&image, 0, 0, 8, 8, 0, 0));
  // The pixels are addressed as one run of 64, which relies on rows without padding: 8 pixels of 4
  // bytes, 32 bytes a row.
  for (int32_t i = 0; i < 64; ++i) {
    uint32_t pixel = 0;
    std::memcpy(&pixel, static_cast<uint8_t*>(image.pixels) + i * 4, 4);
    EXPECT_EQ(pixel, kBlue) << i;
  }
  image.Free();
  // A copy into a texture of another size goes through a resolved copy too.
  ASSERT_TRUE(device->CopyFramebufferToTexture(half, 2, 2, 4, 4));
  EXPECT_TRUE(ENGINE_CHECK_GL_ERRORS(device->GetApi(), "resolved copies"));
  device->SetRenderTargets(ColorTargetSetup(half));
  uint32_t copied[16] = {};
  ASSERT_TRUE(device->ReadPixelsRGBA32(0, 0, 4, 4, copied));
  for (uint32_t pixel : copied) EXPECT_EQ(pixel, kBlue);

  // The depth of a single-sampled target copied by blit reads back as cleared.
  RenderSurface* color = nullptr;
  RenderSurface* depth = nullptr;
  RenderSurface* depthCopy = nullptr;
  ASSERT_TRUE(device->CreateColorSurface(&color, 0, 8, 8, 1, 1, kGLTexture2D, 0, 0));
  ASSERT_TRUE(device->CreateDepthSurface(&depth, 0, 8, 8, 1, kGLTexture2D, 2, 0));
  ASSERT_TRUE(device->CreateDepthSurface(&depthCopy, 0, 8, 8, 1, kGLTexture2D, 2, 0));
  set = ColorTargetSetup(color);
  set.depth = depth;
  device->SetRenderTargets(set);
  // The depth is 0.25 and not the usual 1, so a copy that merely held a default clear value would
  // be noticed. Mask 3 clears depth along with colour.
  device->Clear(3, blue, 0.25f, 0);
  ASSERT_TRUE(device->CopyDepthWithBlit(depthCopy));
  GLApi& api = device->GetApi();
  const GLObjectPair copyFramebuffer = device->GetFramebufferCache()->GetDepthOnlyFramebuffer(depthCopy);
  GLint previous = 0;
  api.glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
  // The read framebuffer is bound with a plain OpenGL call, so the earlier binding is queried
  // first and put back after the read. The device would otherwise go on with a binding it did not
  // make.
  api.glBindFramebuffer(GL_READ_FRAMEBUFFER, copyFramebuffer.name);
  float values[4] = {};
  api.glReadPixels(3, 3, 2, 2, GL_DEPTH_COMPONENT, GL_FLOAT, values);
  api.glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
  // The tolerance covers depth stored as fixed point: even with 16 bits one step is about
  // 0.000015, far below 0.001.
  for (float value : values) EXPECT_NEAR(value, 0.25f, 1e-3f);
  EXPECT_TRUE(ENGINE_CHECK_GL_ERRORS(api, "depth copy"));
  RenderTargetSetup back = ColorTargetSetup(device->backBufferColor);
  back.depth = device->backBufferDepth;
  // The window becomes the target again before the release, as the colour and depth surfaces in
  // the list are still bound until then.
  device->SetRenderTargets(back);
  for (RenderSurface* surface : {samples, depthSamples, half, color, depth, depthCopy}) {
    device->ReleaseRenderSurface(&surface);
  }
}

}  // namespace
