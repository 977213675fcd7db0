// Constant buffers on the layer: records by name and size, the 64-bit key, uploads only of changed
// shadows through one discarding map, binds skipped when already in place, per-eye variants,
// writes outside a buffer refused, and a failed map that keeps the buffer for the next commit.
#include <cstring>

#include "foundation/tests/report_capture.h"
#include "foundation/math/matrix44.h"
#include "graphics/d3d11/tests/d3d11_layer_fixture.h"
#include "graphics/d3d11/tests/reference_matrices.h"

namespace {

// Drives the constant buffer manager on a test layer that logs its Direct3D calls. Data is written
// into a record's CPU shadow, Commit uploads the shadows marked dirty and binds the buffers to the
// slots set for their stages, and the tests then read the call log or the layer's own bytes. The
// log keeps growing, so a test that counts calls of one commit clears it just before. The camera
// tests reuse the fixture for the device's mono and stereo camera images, which are mirrored into
// the shadows of two such records.
class D3D11ConstantBuffers : public D3D11Test {
 protected:
  void SetUp() override {
    D3D11Test::SetUp();
    CreateDevice();
  }
  // Reads what the layer holds for the buffer, not the record's shadow, so a comparison with it
  // proves that an upload took place.
  std::vector<uint8_t> LayerBytes(ConstantBufferRecord* record) {
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    EXPECT_TRUE(control->GetSubresourceBytes(record->buffer, 0, &data, &size, nullptr));
    return std::vector<uint8_t>(data, data + size);
  }
  // The caller releases the list's storage: each test that builds one ends its use with
  // FreeStorage.
  DynamicArray<ConstantBufferRecord*> List(std::initializer_list<ConstantBufferRecord*> records) {
    DynamicArray<ConstantBufferRecord*> list;
    for (ConstantBufferRecord* record : records) list.PushBack(record);
    return list;
  }
  ConstantBufferManager& manager() { return device->constantBuffers; }
};

TEST_F(D3D11ConstantBuffers, RecordsAreKeyedByNameAndSize) {
  auto* small = static_cast<ConstantBufferRecord*>(device->GetConstantBuffer(7, 64, nullptr));
  auto* large = static_cast<ConstantBufferRecord*>(device->GetConstantBuffer(7, 128, nullptr));
  ASSERT_NE(small, nullptr);
  ASSERT_NE(large, nullptr);
  EXPECT_NE(small, large);
  EXPECT_EQ(device->GetConstantBuffer(7, 64, nullptr), small);
  // Three requests make two buffers, because the repeated request for 64 bytes finds the first
  // record again.
  EXPECT_EQ(control->CountCalls("CreateBuffer"), 2);
  // In Direct3D 11 terms: 64 bytes, dynamic usage (2), bound as a constant buffer (0x4), writable
  // by the CPU (0x10000). A discarding map needs this usage and access.
  EXPECT_EQ(Entry(control->FindCall("CreateBuffer", 0)), "CreateBuffer(64,2,0x4,0x10000,none)");
  // A new record starts dirty, so its first commit uploads the shadow even if nothing was written
  // to it.
  EXPECT_TRUE(small->dirty);
  // The largest buffer keeps its size in the key.
  EXPECT_EQ(MakeConstantBufferKey(7, 65536), 65536ull << 16 | 7);
  // 65536 does not fit in 16 bits, and 65536 << 16 does not fit in 32. A narrower key would wrap
  // to 7, the same as for size 0.
  EXPECT_NE(MakeConstantBufferKey(7, 65536), MakeConstantBufferKey(7, 0));
  auto* largest = static_cast<ConstantBufferRecord*>(device->GetConstantBuffer(7, 65536, nullptr));
  ASSERT_NE(largest, nullptr);
  EXPECT_EQ(manager().Find(MakeConstantBufferKey(7, 65536)), largest);
}

TEST_F(D3D11ConstantBuffers, OnlyChangedShadowsAreUploadedAndBindsAreNotRepeated) {
  auto* record = static_cast<ConstantBufferRecord*>(device->GetConstantBuffer(3, 64, nullptr));
  // The arguments are name, stage, slot and size. Stage 1 is the vertex shader and stage 2 the
  // pixel shader, as the slots 2 and 5 in the bind calls below show.
  ASSERT_NE(manager().SetStageSlot(3, 1, 2, 64), nullptr);
  manager().SetStageSlot(3, 2, 5, 64);
  const float values[4] = {1, 2, 3, 4};
  const uint64_t key = MakeConstantBufferKey(3, 64);
  auto list = List({record});
  // This commit takes care of the initial dirty state and both binds, so the log cleared after it
  // shows only what the later writes cause.
  manager().Commit(list, 2, false);
  control->ClearLog();
  EXPECT_TRUE(manager().UpdateRange(key, 16, values, 16));
  // Writing the same bytes again still returns true: the result tells whether the range was
  // accepted, not whether anything changed.
  EXPECT_TRUE(manager().UpdateRange(key, 16, values, 16));
  manager().Commit(list, 2, false);
  // The commit before this one cleared the dirty flag, so this one adds no second Map.
  manager().Commit(list, 2, false);
  EXPECT_EQ(control->CountCalls("Map"), 1);
  EXPECT_EQ(control->CountCalls("VSSetConstantBuffers"), 0);  // bound by the first commit
  // A discarding map loses the old contents, so the whole shadow has to be copied: bytes 16 to 31
  // hold the values and the other 48 must still arrive as zeros.
  std::vector<uint8_t> expected(64, 0);
  memcpy(expected.data() + 16, values, 16);
  EXPECT_EQ(LayerBytes(record), expected);
  // An equal range changes nothing; the bind is made again once the cache is forgotten.
  manager().UpdateRange(key, 16, values, 16);
  EXPECT_FALSE(record->dirty);
  manager().ForgetBindings();
  manager().Commit(list, 2, false);
  EXPECT_EQ(Entry(control->FindCall("VSSetConstantBuffers", 0)), "VSSetConstantBuffers(2,1," + Label("buf", record->buffer) + ")");
  EXPECT_EQ(Entry(control->FindCall("PSSetConstantBuffers", 0)), "PSSetConstantBuffers(5,1," + Label("buf", record->buffer) + ")");
  // Only the vertex stage is cleared. The mask goes from bits 1 and 2 (6) to bit 2 alone (4), and
  // the pixel slot stays usable.
  manager().ClearStageSlots(1);
  EXPECT_EQ(record->stageSlot[1], -1);
  EXPECT_EQ(record->stageMask, 1u << 2);
  list.FreeStorage();
}

TEST_F(D3D11ConstantBuffers, WritesOutsideABufferAreRefused) {
  auto* record = static_cast<ConstantBufferRecord*>(device->GetConstantBuffer(4, 32, nullptr));
  const uint64_t key = MakeConstantBufferKey(4, 32);
  const float values[8] = {};
  ReportCapture reports;
  // The buffer has 32 bytes. The cases start at its end, run to byte 36, wrap around and exceed it
  // by one byte. In the third, 0xFFFFFFF0 + 32 is 16 in 32 bits, so a check on the plain sum would
  // let it through.
  const struct {
    uint32_t offset;
    uint32_t length;
  } cases[] = {{32, 4}, {16, 20}, {0xFFFFFFF0u, 32}, {0, 33}};
  for (const auto& c : cases) EXPECT_FALSE(manager().UpdateRange(key, c.offset, values, c.length)) << c.offset;
  // Vectors are 16 bytes each, so two from offset 16 would end at 48. One ends exactly at 32 and
  // is accepted below.
  EXPECT_FALSE(record->WriteVectors(16, values, 2, true));
  // No record exists under name 5, which is refused and reported like a bad range.
  EXPECT_FALSE(manager().UpdateRange(MakeConstantBufferKey(5, 32), 0, values, 4));
  // Four ranges, one vector write and one unknown key give one report each.
  EXPECT_EQ(reports.Count(), 6u);
  EXPECT_TRUE(record->WriteVectors(16, values, 1, true));
}

TEST_F(D3D11ConstantBuffers, AFailedMapKeepsTheBufferDirtyAndIsLogged) {
  auto* record = static_cast<ConstantBufferRecord*>(device->GetConstantBuffer(6, 16, nullptr));
  manager().SetStageSlot(6, 1, 0, 16);
  auto list = List({record});
  LogLineCapture lines;
  control->FailMaps(1);
  // No write is needed before this commit, since the new record is dirty already.
  manager().Commit(list, 2, false);
  // The flag may be cleared only after a successful upload. Otherwise the next commit would skip
  // the record and its data would never reach the buffer.
  EXPECT_TRUE(record->dirty);
  EXPECT_EQ(lines.CountContaining("mapping a constant buffer"), 1u);
  manager().Commit(list, 2, false);
  EXPECT_FALSE(record->dirty);
  // The failed attempt is logged as a call too, so the failure and the retry make two.
  EXPECT_EQ(control->CountCalls("Map"), 2);
  list.FreeStorage();
}

TEST_F(D3D11ConstantBuffers, EyeVariantsStandInForTheirBuffer) {
  auto* mono = static_cast<ConstantBufferRecord*>(device->GetConstantBuffer(10, 16, nullptr));
  auto* left = static_cast<ConstantBufferRecord*>(device->GetConstantBuffer(11, 16, nullptr));
  auto* right = static_cast<ConstantBufferRecord*>(device->GetConstantBuffer(12, 16, nullptr));
  device->LinkConstantBufferVariants(11, 12, 10, 16);
  EXPECT_EQ(mono->variant[0], left);
  EXPECT_EQ(mono->variant[1], right);
  // Only the mono record gets a slot. A variant is bound through the slots of the buffer it
  // replaces.
  manager().SetStageSlot(10, 1, 1, 16);
  auto list = List({mono});
  control->ClearLog();
  // Variant 1 selects the right eye's buffer, and 2 in the commit below selects the mono buffer
  // itself.
  manager().Commit(list, 1, false);
  EXPECT_EQ(Entry(control->FindCall("VSSetConstantBuffers", 0)), "VSSetConstantBuffers(1,1," + Label("buf", right->buffer) + ")");
  manager().Commit(list, 2, false);
  // The log was not cleared between the two commits, so the search for the second bind starts just
  // after the first.
  const int32_t first = control->FindCall("VSSetConstantBuffers", 0);
  EXPECT_EQ(Entry(control->FindCall("VSSetConstantBuffers", first + 1)),
            "VSSetConstantBuffers(1,1," + Label("buf", mono->buffer) + ")");
  // Skipping shared buffers passes over one whose variants are equal.
  auto* plain = static_cast<ConstantBufferRecord*>(device->GetConstantBuffer(13, 16, nullptr));
  // With a slot set, an ordinary commit would bind this buffer, so the zero count below comes from
  // the last argument of Commit.
  manager().SetStageSlot(13, 1, 3, 16);
  auto shared = List({plain});
  control->ClearLog();
  manager().Commit(shared, 0, true);
  EXPECT_EQ(control->CountCalls("VSSetConstantBuffers"), 0);
  list.FreeStorage();
  shared.FreeStorage();
}

}  // namespace

namespace {

// An identity matrix with the offset in elements 12 to 14. Its inverse is the same matrix with the
// offset negated, which gives the tests an exact expected value.
Matrix44 Translation(float x, float y, float z) {
  Matrix44 m;
  memset(&m, 0, sizeof m);
  m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1.0f;
  m.m[12] = x;
  m.m[13] = y;
  m.m[14] = z;
  return m;
}

using D3D11CameraImagesTest = D3D11ConstantBuffers;

TEST_F(D3D11CameraImagesTest, AStereoViewWritesTheViewItsInverseAndTheViewProjectionOfItsEye) {
  Matrix44 projection;
  // The diagonal is 1 and the other elements run from 0.5 to 2 (element 1 is 0.5, element 4 is 2),
  // so a skipped or swapped multiplication shows in the product.
  for (int i = 0; i < 16; ++i) projection.m[i] = static_cast<float>(i % 5) * 0.5f + (i % 5 == 0 ? 1.0f : 0.0f);
  device->SetStereoMatrix(1, 0, projection);
  Matrix44 adjusted;
  // The image keeps two 64-byte matrices per kind, eye 0 first. Eye 1 is therefore at 64 for the
  // projection, 192 for the view, 320 for its inverse and 448 for the view-projection. The stored
  // projection is read back because the expected product must use it, not the matrix passed in.
  memcpy(&adjusted, device->cameraImages.stereo + 64, 64);
  const Matrix44 view = Translation(1.0f, 2.0f, 3.0f);
  device->SetStereoMatrix(1, 1, view);
  const uint8_t* image = device->cameraImages.stereo;
  EXPECT_EQ(memcmp(image + 192, &view, 64), 0);
  const Matrix44 inverse = Translation(-1.0f, -2.0f, -3.0f);
  Matrix44 storedInverse;
  memcpy(&storedInverse, image + 320, 64);
  // The inverse is computed, so it is compared as floats. The view is a plain copy and can be
  // compared byte by byte.
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(storedInverse.m[i], inverse.m[i]) << i;
  const Matrix44 product = Multiply(adjusted, view);
  Matrix44 stored;
  memcpy(&stored, image + 448, 64);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(stored.m[i], product.m[i], 1e-5f) << i;
  // Eye 0 and the mono image are untouched; the stereo record's shadow holds the same bytes.
  const std::vector<uint8_t> zero(64, 0);
  EXPECT_EQ(memcmp(image + 128, zero.data(), 64), 0);
  EXPECT_EQ(memcmp(device->cameraImages.mono + 128, zero.data(), 64), 0);
  EXPECT_EQ(memcmp(device->cameraImages.stereoRecord->shadow, image, kCameraImageSize), 0);
  // Kind 5 also writes the eye's translation vector.
  device->SetStereoMatrix(1, 5, Translation(4.0f, 5.0f, 6.0f));
  const float expected[4] = {4.0f, 5.0f, 6.0f, 1.0f};
  // The vectors of the two eyes are 16 bytes apart, so eye 1 is at 1024 + 16. It holds elements 12
  // to 14 of the matrix and a 1.
  EXPECT_EQ(memcmp(image + 1040, expected, 16), 0);
  // Saved and restored.
  device->SaveStereoCameraValues();
  // Overwrites the saved view, so that the restore has something to undo. It must bring back both
  // the image and the record's shadow, or the next upload would carry the wrong view.
  device->SetStereoMatrix(1, 1, Translation(9.0f, 9.0f, 9.0f));
  device->RestoreStereoCameraValues();
  EXPECT_EQ(memcmp(image + 192, &view, 64), 0);
  EXPECT_EQ(memcmp(device->cameraImages.stereoRecord->shadow + 192, &view, 64), 0);
}

TEST_F(D3D11CameraImagesTest, TheMonoCameraBufferIsDrawnPerEyeAsTheStereoOne) {
  ConstantBufferRecord* mono = device->cameraImages.monoRecord;
  ConstantBufferRecord* stereo = device->cameraImages.stereoRecord;
  ASSERT_NE(mono, nullptr);
  manager().SetStageSlot(kBuiltinBufferMonoCamera, 1, 4, kCameraImageSize);
  manager().SetStageSlot(kBuiltinBufferMonoCamera, 2, 6, kCameraImageSize);
  auto list = List({mono});
  // One stereo buffer holds both eyes, so variants 0 and 1 bind the same record and only a change
  // between mono and stereo causes a bind. The last case checks the way back.
  const struct {
    int32_t variant;
    ConstantBufferRecord* bound;
  } cases[] = {{2, mono}, {0, stereo}, {1, stereo}, {2, mono}};
  for (const auto& c : cases) {
    control->ClearLog();
    manager().Commit(list, c.variant, false);
    if (c.variant == 1) {  // the same stereo buffer as eye 0 is in place already
      EXPECT_EQ(control->CountCalls("VSSetConstantBuffers"), 0);
      continue;
    }
    EXPECT_EQ(Entry(control->FindCall("VSSetConstantBuffers", 0)),
              "VSSetConstantBuffers(4,1," + Label("buf", c.bound->buffer) + ")")
        << c.variant;
    EXPECT_EQ(Entry(control->FindCall("PSSetConstantBuffers", 0)),
              "PSSetConstantBuffers(6,1," + Label("buf", c.bound->buffer) + ")");
  }
  list.FreeStorage();
  // The view reaches the mono image at offset 128, with its inverse and the view-projection.
  device->SetViewMatrix(Translation(0.0f, 0.0f, 5.0f));
  const Matrix44 view = Translation(0.0f, 0.0f, 5.0f);
  EXPECT_EQ(memcmp(mono->shadow + 128, &view, 64), 0);
  // The commits above left the record clean, so the flag comes from SetViewMatrix. The upload
  // itself waits for the next commit.
  EXPECT_TRUE(mono->dirty);
}

}  // namespace
