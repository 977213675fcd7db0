// Constant buffers, GPU programs with their layouts and descriptor sets on the software driver.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <fstream>
#include <iterator>

#include "foundation/reporting/report.h"
#include "graphics/vulkan/tests/vulkan_call_recorder.h"
#include "graphics/vulkan/tests/vulkan_log_capture.h"
#include "graphics/vulkan/tests/vulkan_lavapipe_fixture.h"
#include "graphics/vulkan/tests/vulkan_program_blob.h"
#include "graphics/device/programs/gpu_programs.h"
#include "graphics/vulkan/compact_spirv.h"
#include "graphics/vulkan/vulkan_constant_buffers.h"
#include "graphics/vulkan/vulkan_descriptor_binding.h"
#include "graphics/vulkan/vulkan_descriptor_pool_list.h"
#include "graphics/vulkan/vulkan_gpu_program.h"
#include "graphics/vulkan/vulkan_image.h"
#include "graphics/vulkan/vulkan_sampler.h"
#include "graphics/vulkan/vulkan_compute_buffer.h"
#include "graphics/vulkan/vulkan_image_manager.h"
#include "graphics/vulkan/vulkan_draw_state.h"
#include "graphics/vulkan/vulkan_state_tracker.h"
#include "graphics/vulkan/vulkan_texture.h"
#include "graphics/vulkan/vulkan_uniform_ring.h"
#include "graphics/device/programs/gpu_program_parameters.h"
#include "render/pipeline/shaders/gpu_program_blob.h"
#include "serialization/shader/shader_program_variant.h"
#include "tools/content/compact_spirv_encoder.h"
#include "tools/content/vulkan_programs.h"

// Drives constant buffers, program creation, parameter streams, descriptor pools and descriptor
// flushes against a live software driver, and judges them by entry-point counts, captured reports
// and the bytes in host memory. The fixtures stack: one adds a constant buffer manager to the
// shared device, the next adds programs, the last adds a bound program with images and a sampler,
// and teardown undoes them in reverse. A typical path builds a blob, makes a program of it,
// applies a parameter stream that fills constant buffer shadows, then flushes those bindings into
// sets. Several tests swap entries of the global function table or change global settings, so
// these have to be put back before other code runs.
VulkanContext* LavapipeResources::context_ = nullptr;

// A file that cannot be opened yields an empty vector, which MakeProgramBlob takes as an absent
// stage. A missing fixture therefore shows up later as a null module or a failed encode, not as a
// read error here.
std::vector<uint8_t> ReadFixture(const char* name) { return ReadSpirvFixture(SPIRV_FIXTURE_DIR, name); }

namespace {

// Pools that cannot be made, as a driver out of memory answers.
VkResult VKAPI_CALL RefusePool(VkDevice, const VkDescriptorPoolCreateInfo*, const VkAllocationCallbacks*,
                               VkDescriptorPool*) {
  // The output handle is left unwritten, so a caller has to go by the result code.
  return VK_ERROR_OUT_OF_DEVICE_MEMORY;
}
// Replaces the pool entry of the global table for the life of the object, so pool creation fails
// inside the code under test as well. Scope it tightly: whatever needs a new pool afterwards must
// run once the destructor has restored the entry.
class PoolsRefused {
 public:
  // Saves whatever is installed at this moment, which may itself be a replacement. Nested
  // replacements unwind properly as long as they are destroyed in reverse order.
  PoolsRefused() : saved_(gVulkan.vkCreateDescriptorPool) { gVulkan.vkCreateDescriptorPool = RefusePool; }
  ~PoolsRefused() { gVulkan.vkCreateDescriptorPool = saved_; }
  // A copy would write the saved pointer back a second time, at whatever moment it happened to
  // die.
  PoolsRefused(const PoolsRefused&) = delete;
  PoolsRefused& operator=(const PoolsRefused&) = delete;

 private:
  PFN_vkCreateDescriptorPool saved_;
};

// Adds a constant buffer manager to the device fixture. The manager is built from the base's
// factory, so it is made after the base's set-up and deleted before the base's teardown.
class LavapipeConstantBuffers : public LavapipeResources {
 protected:
  void SetUp() override {
    LavapipeResources::SetUp();
    buffers_ = new VulkanConstantBufferManager(factory_);
  }
  void TearDown() override {
    delete buffers_;
    LavapipeResources::TearDown();
  }
  // Length comes before offset, both in bytes. The context is closed even when the write is
  // refused, so a failed write leaves nothing open, and the result is that of the write alone.
  bool Write(VulkanConstantBuffer* record, const void* data, uint32_t length, uint32_t offset) {
    ConstantBufferWriteContext context = buffers_->OpenWriteContext(record, false);
    const bool written = buffers_->WriteValues(context, data, length, offset);
    buffers_->CloseWriteContext(context);
    return written;
  }
  // Adds the record's last placement to the ring's present host pointer. It is meaningful only
  // after GetBufferInfo has placed the record, and only while the ring still uses the buffer of
  // that placement; read it before further uploads can make the ring grow.
  const uint8_t* RingBytes(const VulkanConstantBuffer* record) const {
    return static_cast<const uint8_t*>(buffers_->GetRing()->hostPointer) + record->bufferInfo.offset;
  }
  VulkanConstantBufferManager* buffers_ = nullptr;
};

// Follows one record through write, upload, equal write and refused write. useCount rises per
// upload and bindCount per GetBufferInfo call, so two calls with one upload between them end at 1
// and 2.
TEST_F(LavapipeConstantBuffers, UnchangedWritesStayCleanAndUploadOnce) {
  VulkanConstantBuffer* record = buffers_->FindOrCreate(0x00020001, 64);
  ASSERT_NE(record, nullptr);
  // The same key gives back the existing record, so a caller need not remember whether it has made
  // it.
  EXPECT_EQ(buffers_->FindOrCreate(0x00020001, 64), record);
  const float values[2] = {1.5f, -2.0f};
  ASSERT_TRUE(Write(record, values, 8, 16));
  EXPECT_EQ(record->dirty, 1);
  const VkDescriptorBufferInfo first = buffers_->GetBufferInfo(record, Commands());
  EXPECT_EQ(record->dirty, 0);
  EXPECT_EQ(record->useCount, 1);
  // The descriptor covers the whole 64-byte record, not just the 8 bytes written at 16 to 23.
  EXPECT_EQ(first.range, 64u);
  EXPECT_EQ(std::memcmp(RingBytes(record) + 16, values, 8), 0);
  // The same eight bytes again: equal, so the record stays clean and the placement stays.
  ASSERT_TRUE(Write(record, values, 8, 16));
  EXPECT_EQ(record->dirty, 0);
  const VkDescriptorBufferInfo second = buffers_->GetBufferInfo(record, Commands());
  EXPECT_EQ(record->useCount, 1);
  EXPECT_EQ(second.offset, first.offset);
  EXPECT_EQ(record->bindCount, 2);
  // A range past the record is refused and changes nothing.
  EXPECT_FALSE(Write(record, values, 8, 60));
  // The refused range would have ended at 60 + 8 = 68, past the 64-byte end. It must not mark the
  // record either, or the next bind would pay for a needless upload.
  EXPECT_EQ(record->dirty, 0);
}

// The end of a frame marks the record dirty although its values did not change. The next
// GetBufferInfo uploads the same shadow again, so useCount goes from 1 to 2 and the offset
// differs.
TEST_F(LavapipeConstantBuffers, FrameEndUploadsAgainIntoANewPlacement) {
  // Null data still creates the 32-byte record under key 7; the values follow by Write.
  VulkanConstantBuffer* record = buffers_->SetData(7, nullptr, 32, false);
  ASSERT_NE(record, nullptr);
  const uint32_t pattern[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_TRUE(Write(record, pattern, sizeof pattern, 0));
  const uint64_t firstOffset = buffers_->GetBufferInfo(record, Commands()).offset;
  buffers_->EndFrame();
  EXPECT_EQ(record->dirty, 1);
  const VkDescriptorBufferInfo again = buffers_->GetBufferInfo(record, Commands());
  EXPECT_EQ(record->useCount, 2);
  EXPECT_NE(again.offset, firstOffset);
  EXPECT_EQ(std::memcmp(RingBytes(record), pattern, sizeof pattern), 0);
  uint64_t offset = 0;
  // The offset is usable only together with the buffer it lies in. The call answers true when the
  // record sits in the buffer the caller names, and false for another handle, here the null one.
  EXPECT_TRUE(buffers_->GetBufferOffsetIfSameBuffer(record, again.buffer, &offset, Commands()));
  EXPECT_EQ(offset, again.offset);
  EXPECT_FALSE(buffers_->GetBufferOffsetIfSameBuffer(record, VK_NULL_HANDLE, &offset, Commands()));
}

// Inserts keys out of order to exercise insertion in the middle of the index. 7919 leaves 919
// modulo 1000, which shares no factor with 1000, so the 300 keys are distinct; they begin -500,
// 419, 338.
TEST_F(LavapipeConstantBuffers, KeysStaySortedAndRecordsNeverMove) {
  std::vector<VulkanConstantBuffer*> made;
  for (int32_t k = 0; k < 300; ++k) {
    const int32_t key = (k * 7919) % 1000 - 500;
    VulkanConstantBuffer* record = buffers_->FindOrCreate(key, 16);
    ASSERT_NE(record, nullptr);
    made.push_back(record);
  }
  // Compares addresses, not contents: callers hold record pointers across later insertions, so
  // growth of the index must not relocate the records.
  for (int32_t k = 0; k < 300; ++k) EXPECT_EQ(buffers_->Find((k * 7919) % 1000 - 500), made[k]);
  const ConstantBufferKeyIndex* index = buffers_->GetKeyIndex();
  // Strictly less, so the check rules out duplicate keys as well as disorder. It starts at 1
  // because each entry is compared with the one before it.
  for (size_t i = 1; i < index->entries.size; ++i) EXPECT_LT(index->entries.data[i - 1].key, index->entries.data[i].key);
  EXPECT_EQ(buffers_->Find(100000), nullptr);
}

// A copied manager shares the shadow memory of its source until one side writes. The test checks
// that the writer is split off, that the copy keeps the old values, and that index and ring belong
// to each manager separately.
TEST_F(LavapipeConstantBuffers, SharedShadowsAreCopiedBeforeAWrite) {
  VulkanConstantBuffer* record = buffers_->FindOrCreate(3, 16);
  const uint32_t before[4] = {10, 20, 30, 40};
  ASSERT_TRUE(Write(record, before, 16, 0));
  VulkanConstantBufferManager recording;
  ASSERT_TRUE(recording.CopyFrom(*buffers_));
  VulkanConstantBuffer* copy = recording.Find(3);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->shadow, record->shadow);
  // One reference for the main record and one for the copy. A count above one is what tells a
  // write that it may not change the shadow in place.
  EXPECT_EQ(record->shadow->references.load(), 2);
  const uint32_t after[4] = {11, 21, 31, 41};
  // Writes through the main manager while the copy still shares the shadow. Written in place, the
  // new values would also appear in the copy, which must keep those of the moment it was taken.
  ASSERT_TRUE(Write(record, after, 16, 0));
  EXPECT_NE(copy->shadow, record->shadow);
  EXPECT_EQ(std::memcmp(copy->shadow->data, before, 16), 0);
  EXPECT_EQ(std::memcmp(record->shadow->data, after, 16), 0);
  // A key the copy adds goes into its own index; the main table's stays as it was.
  ASSERT_NE(recording.FindOrCreate(4, 16), nullptr);
  EXPECT_EQ(buffers_->Find(4), nullptr);
  // Adding key 4 must not have moved the record already handed out for key 3.
  EXPECT_EQ(recording.Find(3), copy);
  // The copy uploads into its own ring.
  EXPECT_NE(recording.GetBufferInfo(copy, Commands()).buffer, VK_NULL_HANDLE);
  EXPECT_EQ(std::memcmp(static_cast<const uint8_t*>(recording.GetRing()->hostPointer) + copy->bufferInfo.offset,
                        before, 16), 0);
}

// Both counters are divided by four in the same call. The use count ends at 10000 / 4 = 2500. The
// bind count ends at 8000 / 4 + 1 = 2001: this call's own bind is counted after the division,
// since 8001 / 4 would give 2000.
TEST_F(LavapipeConstantBuffers, CountersDecayByFourPastTheLimit) {
  VulkanConstantBuffer* record = buffers_->FindOrCreate(9, 16);
  record->useCount = 10000;
  record->bindCount = 8000;
  buffers_->GetBufferInfo(record, Commands());
  EXPECT_EQ(record->useCount, 2500);
  EXPECT_EQ(record->bindCount, 2001);
}

// Uploads 40 records of 8 KiB, 320 KiB in all, within one frame. The ring has to move to a new
// buffer on the way without disturbing placements already handed out.
TEST_F(LavapipeConstantBuffers, AFullRingGrowsAndKeepsEveryUpload) {
  std::vector<VulkanConstantBuffer*> records;
  for (int32_t k = 0; k < 40; ++k) records.push_back(buffers_->FindOrCreate(k, 8192));
  VkBuffer firstBuffer = VK_NULL_HANDLE;
  for (int32_t k = 0; k < 40; ++k) {
    // The record's number is part of its data, so a placement that overlaps another or reads stale
    // memory shows a wrong tag.
    const uint32_t tag[2] = {static_cast<uint32_t>(k), 0xC0FFEEu};
    ASSERT_TRUE(Write(records[k], tag, 8, 0));
    const VkDescriptorBufferInfo info = buffers_->GetBufferInfo(records[k], Commands());
    if (k == 0) firstBuffer = info.buffer;
    // Checked inside the loop because RingBytes reads through the ring's present host pointer;
    // after a later growth an earlier record's offset would be applied to the wrong memory.
    EXPECT_EQ(std::memcmp(RingBytes(records[k]), tag, 8), 0) << k;
  }
  // 40 x 8 KiB does not fit 256 KiB: the later records live in the ring's new buffer.
  EXPECT_NE(records[39]->bufferInfo.buffer, firstBuffer);
  // Growth does not re-place earlier records. Commands recorded before it may still name the first
  // buffer, so that handle has to stay in their descriptors.
  EXPECT_EQ(records[0]->bufferInfo.buffer, firstBuffer);
}


// Encodes plain SPIR-V bytes into the compact form. The bytes are copied into words first, as a
// byte vector gives no promise of word alignment, and a tail shorter than four bytes is dropped. A
// failed encode is reported and the function carries on, since a fatal assertion cannot be used in
// a function that returns a value.
std::vector<uint8_t> Compact(const std::vector<uint8_t>& plain) {
  std::vector<uint32_t> words(plain.size() / 4);
  std::memcpy(words.data(), plain.data(), words.size() * 4);
  std::vector<uint8_t> encoded;
  EXPECT_TRUE(EncodeCompactSpirv(words.data(), words.size(), encoded));
  return encoded;
}

// Adds the global shader device and a list that owns the programs made through Make. Teardown
// deletes the programs while that device is still set, because their modules and layouts must be
// destroyed before the device goes away.
class LavapipePrograms : public LavapipeConstantBuffers {
 protected:
  void SetUp() override {
    LavapipeConstantBuffers::SetUp();
    SetVulkanShaderDevice(Device());
  }
  void TearDown() override {
    for (VulkanGpuProgram* program : programs_) delete program;
    SetVulkanShaderDevice(VK_NULL_HANDLE);
    LavapipeConstantBuffers::TearDown();
  }
  // The fixture takes ownership, so tests must not delete the result. A null program is passed on
  // but not listed. The blob may be a temporary that dies right after the call, as in MakeLit, so
  // a program must not keep pointers into it.
  VulkanGpuProgram* Make(const std::vector<uint8_t>& blob) {
    VulkanGpuProgram* program = CreateVulkanGpuProgram(blob.data(), blob.size());
    if (program != nullptr) programs_.push_back(program);
    return program;
  }
  // A lit program: vertex plain, fragment compact.
  VulkanGpuProgram* MakeLit() {
    // Mixing the two encodings sends each creation through both the plain and the compact route.
    return Make(MakeProgramBlob({ReadFixture("lit.vert"), Compact(ReadFixture("lit.frag"))}));
  }
  std::vector<VulkanGpuProgram*> programs_;
};

TEST_F(LavapipePrograms, ModulesFromPlainAndCompactStages) {
  VulkanCallRecorder recorder;
  VulkanGpuProgram* program = MakeLit();
  ASSERT_NE(program, nullptr);
  // One module for each of the two stages present; the absent ones cost no driver call.
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkCreateShaderModule), 2u);
  EXPECT_NE(program->shaderModules[0], VK_NULL_HANDLE);
  EXPECT_NE(program->shaderModules[1], VK_NULL_HANDLE);
  EXPECT_EQ(program->shaderModules[2], VK_NULL_HANDLE);
  EXPECT_EQ(program->stageInfos[1].stage, VK_SHADER_STAGE_FRAGMENT_BIT);
  EXPECT_STREQ(program->stageInfos[1].pName, "main");
  // The first four bytes of the blob read as a little-endian word: 0x5A followed by three zero
  // bytes.
  EXPECT_EQ(program->blobHeader, 0x5Au);
  // Layouts depend on the parameters, so they wait for the first ApplyParameters.
  EXPECT_EQ(program->layoutsBuilt, 0);
}

// Pairs a good vertex stage with four kinds of broken second stage. Creation must fail as a whole:
// one report, no program, and the vertex module that was already made is given back.
TEST_F(LavapipePrograms, BadStageCodeFailsBeforeTheDriverSeesIt) {
  const std::vector<uint8_t> vertex = ReadFixture("lit.vert");
  std::vector<uint8_t> undecodable = Compact(ReadFixture("lit.frag"));
  // Cutting three bytes leaves a compact stream that ends before its code is complete.
  undecodable.resize(undecodable.size() - 3);
  std::vector<uint8_t> outside = MakeProgramBlob({vertex, vertex});
  // The second stage's record still states the full size, so its range now ends one byte past the
  // blob.
  outside.resize(outside.size() - 1);
  // Two bytes less leaves a length that is not a multiple of four, while SPIR-V consists of 32-bit
  // words.
  std::vector<uint8_t> plainCut(vertex.begin(), vertex.end() - 2);
  const std::vector<uint8_t> compactVertex = Compact(vertex);
  const std::vector<std::vector<uint8_t>> blobs = {
      MakeProgramBlob({vertex, undecodable}),
      outside,
      MakeProgramBlob({vertex, plainCut}),
      MakeProgramBlob({vertex, std::vector<uint8_t>(compactVertex.begin(), compactVertex.begin() + 23)}),
  };
  for (const std::vector<uint8_t>& blob : blobs) {
    // A new recorder and capture per blob, so the counts below belong to this blob alone.
    VulkanCallRecorder recorder;
    VulkanLogCapture capture;
    EXPECT_EQ(Make(blob), nullptr);
    EXPECT_EQ(capture.CountContaining("stage code of a program"), 1);
    // The vertex module made first is destroyed again; nothing else reaches the driver.
    EXPECT_EQ(recorder.Count(kVulkanEntry_vkCreateShaderModule), 1u);
    EXPECT_EQ(recorder.Count(kVulkanEntry_vkDestroyShaderModule), 1u);
  }
}

// 43 bytes is one short of the 44 that precede the first stage's code. Such a blob gives a valid
// object marked empty instead of null, and neither making nor deleting it may reach the driver.
TEST_F(LavapipePrograms, ShortBlobGivesAnEmptyProgramThatCallsNothing) {
  std::vector<uint8_t> blob(43, 0);
  VulkanCallRecorder recorder;
  // Created directly and not through Make, because the deletion must happen before the recorder is
  // examined; a listed program would live until teardown.
  VulkanGpuProgram* program = CreateVulkanGpuProgram(blob.data(), blob.size());
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(program->isEmpty, 1);
  for (VkShaderModule module : program->shaderModules) EXPECT_EQ(module, VK_NULL_HANDLE);
  delete program;
  EXPECT_TRUE(recorder.Sequence().empty());
}

// Parameters of a lit program: object values in set 0, light values in set 2, a texture in set 1.
struct LitParameters {
  GpuProgramParameters parameters;
  // Buffers come first because a value names its buffer by the index AddConstantBuffer returned,
  // and Finalize comes last. Finalize may settle the order of values, so code that needs a value's
  // index looks it up by name afterwards.
  LitParameters(bool withTexture) {
    const int32_t object = parameters.AddConstantBuffer(101, 128, 0);
    // A 4 x 4 matrix at byte 0 takes 64 of the buffer's 128 bytes.
    parameters.AddValueEx(201, 0, 1, 0, 4, 4, object, kValueParameterMatrix, nullptr);
    // The binding word takes binding, set and stage in that order. LavapipeDescriptors binds its
    // resources with the same words, so a change here must be made there too.
    parameters.SetConstantBufferBindIndex(object, static_cast<int32_t>(MakeBindingWord(0, 0, kEngineStageVertex)));
    const int32_t light = parameters.AddConstantBuffer(102, 96, 0);
    parameters.AddValueEx(202, 0, 1, 0, 1, 4, light, 0, nullptr);    // direction
    parameters.AddValueEx(203, 48, 3, 0, 1, 1, light, 0, nullptr);   // weights[3]
    parameters.AddValueEx(204, 92, 1, 0, 1, 1, light, 0, nullptr);   // a single float
    parameters.SetConstantBufferBindIndex(light, static_cast<int32_t>(MakeBindingWord(0, 2, kEngineStageFragment)));
    // Without the texture set 1 has no binding at all, which leaves a gap between sets 0 and 2.
    if (withTexture) parameters.AddTexture(301, static_cast<int32_t>(MakeBindingWord(0, 1, kEngineStageFragment)), 0, 1, nullptr);
    parameters.Finalize();
  }
};

// A pipeline layout lists its set layouts by set number, so the unused set 1 still needs a layout,
// one with zero bindings: three layouts for two used sets. The run is repeated for both vendor
// settings because they choose different uniform buffer types.
TEST_F(LavapipePrograms, LayoutsCoverSetGapsAndFollowTheVendor) {
  GraphicsCapabilities& capabilities = *GetGraphicsCapabilities();
  // The capabilities are global to the process, so the value found here is put back at the end for
  // the tests that follow.
  const uint8_t wasAmd = capabilities.backend.vulkan.isVendorAmd;
  for (uint8_t amd : {0, 1}) {
    capabilities.backend.vulkan.isVendorAmd = amd;
    LitParameters lit(false);
    VulkanGpuProgram* program = MakeLit();
    ASSERT_NE(program, nullptr);
    // The shortest stream for this program, five little-endian words: 0xFFFF ends the loose
    // values, two more end the two constant buffers' lists, 0 is the texture count and 0xFFFFFFFF
    // ends the buffer pairs.
    const uint8_t stream[] = {0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    VulkanCallRecorder recorder;
    EXPECT_TRUE(program->ApplyParameters(*device_, *buffers_, lit.parameters, stream, sizeof stream));
    EXPECT_EQ(recorder.Count(kVulkanEntry_vkCreateDescriptorSetLayout), 3u);
    EXPECT_EQ(recorder.Count(kVulkanEntry_vkCreatePipelineLayout), 1u);
    EXPECT_EQ(program->setCount, 3u);
    for (int set = 0; set < 3; ++set) EXPECT_NE(program->setLayouts[set], VK_NULL_HANDLE) << set;
    EXPECT_EQ(program->setLayouts[3], VK_NULL_HANDLE);
    EXPECT_EQ(program->bindingCounts[0], 1u);
    EXPECT_EQ(program->bindingCounts[1], 0u);
    EXPECT_EQ(program->bindingCounts[2], 1u);
    EXPECT_NE(program->pipelineLayout, VK_NULL_HANDLE);
    // With the AMD flag the offset is part of the written descriptor; otherwise the type is
    // dynamic and the offset is given when the set is bound.
    const uint32_t type = amd != 0 ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER : VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
    EXPECT_EQ(program->bindingTypes[0][0], type);
    EXPECT_EQ(program->bindingTypes[2][0], type);
    EXPECT_EQ(program->descriptorCounts[2][type], 1u);
    // A second application builds nothing.
    recorder.Reset();
    // The layouts stay with the program after the first application, so applying parameters per
    // draw creates no more of them.
    EXPECT_TRUE(program->ApplyParameters(*device_, *buffers_, lit.parameters, stream, sizeof stream));
    EXPECT_EQ(recorder.Count(kVulkanEntry_vkCreateDescriptorSetLayout), 0u);
  }
  capabilities.backend.vulkan.isVendorAmd = wasAmd;
}

// Appends one stream entry.
void PutEntry(std::vector<uint8_t>& stream, uint32_t index, uint32_t count, const std::vector<float>& values) {
  // Index in the low 16 bits, count in the high 16: index 2 with count 3 gives 0x00030002. A low
  // half of 0xFFFF ends a list, so no entry may use that index.
  const uint32_t header = index | count << 16;
  // Kept as an offset and not a pointer, since the resize may move the bytes.
  const size_t at = stream.size();
  stream.resize(at + 4 + values.size() * 4);
  std::memcpy(stream.data() + at, &header, 4);
  std::memcpy(stream.data() + at + 4, values.data(), values.size() * 4);
}
void PutWord(std::vector<uint8_t>& stream, uint32_t word) {
  const size_t at = stream.size();
  stream.resize(at + 4);
  std::memcpy(stream.data() + at, &word, 4);
}

// Sends a matrix, a vector, a float array and a lone float through one stream and checks where
// they land in the shadows. Array elements are packed in the stream but start a 16-byte row each
// in the buffer, and bytes that no value covers must survive.
TEST_F(LavapipePrograms, ValuesLandInRowsOfTheirConstantBuffers) {
  LitParameters lit(false);
  VulkanGpuProgram* program = MakeLit();
  ASSERT_NE(program, nullptr);
  const ValueParameterList& lights = lit.parameters.GetConstantBufferList(1);
  // Stream entries name a value by its position in the finalized list, which need not be the order
  // of adding, so the positions are looked up by name.
  uint32_t direction = 0, weights = 0, single = 0;
  for (uint32_t k = 0; k < lights.values.size; ++k) {
    if (lights.values[k].name == 202) direction = k;
    if (lights.values[k].name == 203) weights = k;
    if (lights.values[k].name == 204) single = k;
  }
  // Every byte of the light buffer starts as 0xAB, so the untouched ones show.
  VulkanConstantBuffer* record = buffers_->FindOrCreate(ConstantBufferKey(102, 96), 96);
  std::vector<uint8_t> fill(96, 0xAB);
  // The record is made and filled beforehand under the key the program will use, so
  // ApplyParameters finds this record and writes over the pattern.
  ASSERT_TRUE(Write(record, fill.data(), 96, 0));
  std::vector<uint8_t> stream;
  PutWord(stream, 0xFFFF);  // loose values
  std::vector<float> matrix(16);
  for (int k = 0; k < 16; ++k) matrix[k] = static_cast<float>(k);
  PutEntry(stream, 0, 1, matrix);
  PutWord(stream, 0xFFFF);
  PutEntry(stream, direction, 1, {0.f, 1.f, 0.f, 0.f});
  // The stream carries 12 bytes here; in the buffer they spread over rows 48, 64 and 80, and the
  // last element ends at 84.
  PutEntry(stream, weights, 3, {0.5f, 0.25f, 0.125f});
  PutEntry(stream, single, 1, {9.f});
  PutWord(stream, 0xFFFF);
  PutWord(stream, 0);           // no textures
  PutWord(stream, 0xFFFFFFFFu); // no buffers
  ASSERT_TRUE(program->ApplyParameters(*device_, *buffers_, lit.parameters, stream.data(), stream.size()));
  EXPECT_EQ(record->dirty, 1);
  // The shadow is read, not the ring: applying parameters just marks the record dirty, and the
  // upload waits for a bind.
  const uint8_t* bytes = record->shadow->data;
  auto floatAt = [&](size_t offset) {
    float value;
    std::memcpy(&value, bytes + offset, 4);
    return value;
  };
  EXPECT_EQ(floatAt(4), 1.f);
  // Three rows: each value at the start of its row, the rest of the first two rows zero, 36 bytes.
  EXPECT_EQ(floatAt(48), 0.5f);
  EXPECT_EQ(floatAt(64), 0.25f);
  EXPECT_EQ(floatAt(80), 0.125f);
  for (size_t k = 52; k < 64; ++k) EXPECT_EQ(bytes[k], 0) << k;
  for (size_t k = 68; k < 80; ++k) EXPECT_EQ(bytes[k], 0) << k;
  // The array write stops at byte 84, right after the third element. Padding the last row would
  // run over the float at 92, which shares that row.
  for (size_t k = 84; k < 92; ++k) EXPECT_EQ(bytes[k], 0xAB) << k;
  // The single float takes four bytes.
  EXPECT_EQ(floatAt(92), 9.f);
  // Between the vector's end at 16 and the array's start at 48 no value lies, so the pattern
  // stays.
  for (size_t k = 16; k < 48; ++k) EXPECT_EQ(bytes[k], 0xAB) << k;
  VulkanConstantBuffer* object = buffers_->Find(ConstantBufferKey(101, 128));
  ASSERT_NE(object, nullptr);
  // The matrix arrives as the same 64 bytes, without being transposed.
  EXPECT_EQ(std::memcmp(object->shadow->data, matrix.data(), 64), 0);
  // A cut stream is refused.
  EXPECT_FALSE(program->ApplyParameters(*device_, *buffers_, lit.parameters, stream.data(), 30));
}

// The record key has to depend on the whole name and on the size. If it took just the low 16 bits
// of the name, the first two buffers, both 0x0005 there, would share one record and overwrite each
// other's values.
TEST_F(LavapipePrograms, BuffersOfOneSizeWhoseNamesShareTheirLowBitsKeepOwnRecords) {
  // Two names that agree in their low 16 bits, and a third buffer of the same name but another size.
  GpuProgramParameters parameters;
  const int32_t names[3] = {0x00010005, 0x00020005, 0x00010005};
  const int32_t sizes[3] = {64, 64, 80};
  for (int b = 0; b < 3; ++b) {
    const int32_t buffer = parameters.AddConstantBuffer(names[b], sizes[b], 0);
    parameters.AddValueEx(400 + b, 0, 1, 0, 1, 4, buffer, 0, nullptr);
  }
  parameters.Finalize();
  VulkanGpuProgram* program = MakeLit();
  ASSERT_NE(program, nullptr);
  std::vector<uint8_t> stream;
  PutWord(stream, 0xFFFF);
  for (int b = 0; b < 3; ++b) {
    // The first float is 1, 2 or 3 by buffer, so a value that landed in another buffer's record is
    // recognised.
    PutEntry(stream, 0, 1, {1.0f + b, 2.0f + b, 3.0f + b, 4.0f + b});
    PutWord(stream, 0xFFFF);
  }
  PutWord(stream, 0);
  PutWord(stream, 0xFFFFFFFFu);
  ASSERT_TRUE(program->ApplyParameters(*device_, *buffers_, parameters, stream.data(), stream.size()));
  VulkanConstantBuffer* records[3];
  for (int b = 0; b < 3; ++b) {
    records[b] = buffers_->Find(ConstantBufferKey(names[b], sizes[b]));
    ASSERT_NE(records[b], nullptr) << b;
    ASSERT_EQ(records[b]->shadow->size, static_cast<uint32_t>(sizes[b])) << b;
    float first;
    std::memcpy(&first, records[b]->shadow->data, 4);
    EXPECT_EQ(first, 1.0f + b) << b;
  }
  // The first pair differs by name at equal size, the second by size at equal name.
  EXPECT_NE(records[0], records[1]);
  EXPECT_NE(records[0], records[2]);
}

// Covers the last section of the stream: pairs of parameter index and compute buffer id, ended by
// 0xFFFFFFFF. The parameter's binding word decides where the buffer goes in the tracker's
// requested bindings.
TEST_F(LavapipePrograms, ComputeBufferPairsBindAsStorageAtTheirParametersBindingWords) {
  GpuProgramParameters parameters;
  parameters.AddBuffer(600, static_cast<int32_t>(MakeBindingWord(3, 1, kEngineStageFragment)), 0, 0, nullptr);
  parameters.AddBuffer(601, static_cast<int32_t>(MakeBindingWord(4, 1, kEngineStageFragment)), 0, 0, nullptr);
  parameters.Finalize();
  VulkanGpuProgram* program = MakeLit();
  ASSERT_NE(program, nullptr);
  device_->CreateComputeBuffer(17, 16, 4, 0);
  const VulkanComputeBuffer* buffer = manager_->FindComputeBuffer(17);
  ASSERT_NE(buffer, nullptr);
  // ApplyParameters puts its bindings into the device's own tracker, so the result is read from
  // there and not from the program.
  VulkanStateTracker& tracker = device_->stateTracker;
  auto stream = [](std::vector<uint32_t> pairs) {
    std::vector<uint8_t> bytes;
    PutWord(bytes, 0xFFFF);  // loose values; no constant buffers
    PutWord(bytes, 0);       // no textures
    for (uint32_t word : pairs) PutWord(bytes, word);
    return bytes;
  };
  // The second buffer parameter names compute buffer 17; an unknown id binds nothing.
  std::vector<uint8_t> bytes = stream({1, 17, 0, 999, 0xFFFFFFFFu});
  EXPECT_TRUE(program->ApplyParameters(*device_, *buffers_, parameters, bytes.data(), bytes.size()));
  const DescriptorSetBlock& set = tracker.requested.bindings.sets[1];
  // Bit 4 alone: the first parameter's id 999 was unknown, so its binding 3 stays clear while the
  // application still succeeds.
  EXPECT_EQ(set.bindingMask, 1u << 4);
  EXPECT_EQ(set.bindings[4].type, static_cast<uint32_t>(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER));
  EXPECT_EQ(set.bindings[4].object, buffer);
  EXPECT_EQ(set.bindings[4].writtenBuffer, buffer->buffer->buffer);
  EXPECT_EQ(set.bindings[4].range, buffer->size);
  // A parameter the program lacks, and a pair cut short, are refused.
  for (const std::vector<uint32_t>& bad : {std::vector<uint32_t>{2, 17, 0xFFFFFFFFu}, std::vector<uint32_t>{1}}) {
    VulkanLogCapture capture;
    // The program has parameters 0 and 1, so index 2 is out of range; the second case ends after
    // an index, with no id to follow.
    bytes = stream(bad);
    EXPECT_FALSE(program->ApplyParameters(*device_, *buffers_, parameters, bytes.data(), bytes.size()));
  }
  device_->DestroyComputeBuffer(17);
}

// Random-write targets belong to the device, not to the parameter stream. The program merely
// records a binding word per target slot, and ApplyExtraBindings later joins those words with
// whatever targets the device has set.
TEST_F(LavapipePrograms, ARandomWriteBufferBindsAtItsTargetsBindingWord) {
  GpuProgramParameters parameters;
  parameters.AddBinding(700, static_cast<int32_t>(MakeBindingWord(5, 0, kEngineStageFragment)), kRandomWriteImage,
                        nullptr);
  parameters.AddBinding(701, static_cast<int32_t>(MakeBindingWord(6, 0, kEngineStageFragment)), kRandomWriteBuffer,
                        nullptr);
  parameters.Finalize();
  VulkanGpuProgram* program = MakeLit();
  ASSERT_NE(program, nullptr);
  std::vector<uint8_t> stream;
  PutWord(stream, 0xFFFF);
  PutWord(stream, 0);
  PutWord(stream, 0xFFFFFFFFu);
  ASSERT_TRUE(program->ApplyParameters(*device_, *buffers_, parameters, stream.data(), stream.size()));
  EXPECT_EQ(program->extraBindingSlots[0], static_cast<int32_t>(MakeBindingWord(5, 0, kEngineStageFragment)));
  EXPECT_EQ(program->extraBindingSlots[1], static_cast<int32_t>(MakeBindingWord(6, 0, kEngineStageFragment)));
  // A slot without a declared target stays 0, which binds nothing.
  EXPECT_EQ(program->extraBindingSlots[2], 0);
  // The device's random-write buffer 1 lands at the second target's binding when a draw applies it.
  device_->CreateComputeBuffer(21, 8, 4, 0);
  const VulkanComputeBuffer* buffer = manager_->FindComputeBuffer(21);
  ASSERT_NE(buffer, nullptr);
  VulkanStateTracker& tracker = device_->stateTracker;
  device_->SetRandomWriteBuffer(1, 21);
  EXPECT_TRUE(device_->HasRandomWriteTargets());
  ApplyExtraBindings(tracker.requested, program->extraBindingSlots);
  const DescriptorSetBlock& set = tracker.requested.bindings.sets[0];
  // Slot 0 has a binding word but no image was set for it, so binding 5 stays clear and the mask
  // holds bit 6 alone.
  EXPECT_EQ(set.bindingMask, 1u << 6);
  EXPECT_EQ(set.bindings[6].type, static_cast<uint32_t>(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER));
  EXPECT_EQ(set.bindings[6].object, buffer);
  // The target is cleared before its buffer is destroyed, so the device does not go on naming a
  // buffer that is gone.
  device_->ClearRandomWriteTargets();
  EXPECT_FALSE(device_->HasRandomWriteTargets());
  device_->DestroyComputeBuffer(21);
}

// Walks the pool list through its first pool, growth, reset and a refused creation. A new pool is
// sized from what the previous one handed out, with minimum sizes for types that were hardly used.
TEST_F(LavapipeResources, PoolsGrowFromWhatTheyHandedOut) {
  VkDescriptorSetLayoutBinding binding = {0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1, VK_SHADER_STAGE_VERTEX_BIT,
                                          nullptr};
  VkDescriptorSetLayoutCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
  info.bindingCount = 1;
  info.pBindings = &binding;
  VkDescriptorSetLayout layout = VK_NULL_HANDLE;
  ASSERT_EQ(gVulkan.vkCreateDescriptorSetLayout(Device(), &info, nullptr, &layout), VK_SUCCESS);
  // Indexed by descriptor type; it states how many descriptors of each type one set takes.
  uint32_t request[kVulkanPoolDescriptorTypeCount] = {};
  request[VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC] = 1;
  {
    // The inner scope destroys the list and its pools before the layout is released below.
    VulkanDescriptorPoolList list(Device());
    ASSERT_EQ(list.pools.size, 1u);
    EXPECT_EQ(list.pools[0]->maxSets, 256u);
    EXPECT_EQ(list.pools[0]->capacity[VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC], 1024u);
    // 255 sets fit the first pool and the 256th request already opens the second: a pool is left
    // before its last set is used.
    for (int k = 0; k < 255; ++k) ASSERT_NE(list.AllocateSet(layout, request), VK_NULL_HANDLE) << k;
    EXPECT_EQ(list.pools.size, 1u);
    ASSERT_NE(list.AllocateSet(layout, request), VK_NULL_HANDLE);
    ASSERT_EQ(list.pools.size, 2u);
    // Half as much again as the demand so far: (255 + 1) x 1.5 = 384.
    EXPECT_EQ(list.pools[1]->maxSets, 384u);
    EXPECT_EQ(list.current, 1u);
    // Rewinds to the first pool and keeps both, so the next frame allocates without creating
    // pools. Sets handed out earlier are void from here on.
    list.ResetPools();
    EXPECT_EQ(list.current, 0u);
    EXPECT_EQ(list.pools[0]->setsUsed, 0u);
    ASSERT_NE(list.AllocateSet(layout, request), VK_NULL_HANDLE);
    EXPECT_EQ(list.pools.size, 2u);

    // A stand-alone record with usage counters and no driver pool behind it, which is enough to
    // show how the next pool's size is derived.
    VulkanDescriptorPool used = {};
    used.used[VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC] = 1000;
    used.setsUsed = 10;
    uint32_t two[kVulkanPoolDescriptorTypeCount] = {};
    two[VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC] = 2;
    VulkanDescriptorPool* grown = list.CreatePool(&used, two, 1);
    ASSERT_NE(grown, nullptr);
    // The request is added before scaling: (1000 + 2) x 1.5 = 1503. The types below had no use at
    // all and get their minimums.
    EXPECT_EQ(grown->capacity[VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC], 1503u);
    EXPECT_EQ(grown->capacity[VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER], 256u);
    EXPECT_EQ(grown->capacity[VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER], 128u);
    EXPECT_EQ(grown->capacity[VK_DESCRIPTOR_TYPE_STORAGE_IMAGE], 8u);
    // (10 + 1) x 1.5 is about 16, yet the pool gets 64 sets, so a short history does not lead to
    // tiny pools.
    EXPECT_EQ(grown->maxSets, 64u);
    // A request the pools cannot serve while no pool can be made gives no set.
    uint32_t huge[kVulkanPoolDescriptorTypeCount] = {};
    huge[VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC] = 1u << 30;
    const size_t poolCount = list.pools.size;
    {
      // Scoped so that the real entry is back before the allocation after this block.
      PoolsRefused refused;
      VulkanLogCapture capture;
      EXPECT_EQ(list.AllocateSetOrFreshPool(layout, huge), VK_NULL_HANDLE);
    }
    // The failed attempt must leave no half-made pool in the list, and the list must go on serving
    // ordinary requests.
    EXPECT_EQ(list.pools.size, poolCount);
    EXPECT_NE(list.AllocateSet(layout, request), VK_NULL_HANDLE);
  }
  gVulkan.vkDestroyDescriptorSetLayout(Device(), layout, nullptr);
}

// Readies a complete draw: program with layouts, both constant buffers, a texture and a sampler,
// all bound in a binding state of its own. The tests then change one binding or requirement and
// count what the next Flush sends to the driver.
class LavapipeDescriptors : public LavapipePrograms {
 protected:
  void SetUp() override {
    LavapipePrograms::SetUp();
    lit_ = new LitParameters(true);
    program_ = MakeLit();
    ASSERT_NE(program_, nullptr);
    const uint8_t stream[] = {0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    // Applying the empty stream has two effects the rest of the set-up relies on: it builds the
    // layouts, and it creates the two constant buffer records that are looked up next.
    ASSERT_TRUE(program_->ApplyParameters(*device_, *buffers_, lit_->parameters, stream, sizeof stream));
    object_ = buffers_->Find(ConstantBufferKey(101, 128));
    light_ = buffers_->Find(ConstantBufferKey(102, 96));
    image_ = LavapipeResources::manager_->CreateImage(kVulkanImage2D, 1, {4, 4, 1}, VK_FORMAT_R8G8B8A8_UNORM, 1,
                                   VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, VK_SAMPLE_COUNT_1_BIT,
                                   false);
    other_ = LavapipeResources::manager_->CreateImage(kVulkanImage2D, 1, {4, 4, 1}, VK_FORMAT_R8G8B8A8_UNORM, 1,
                                   VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, VK_SAMPLE_COUNT_1_BIT,
                                   false);
    sampler_ = LavapipeResources::manager_->CreateSampler(SamplerKey{0, 0.f});
    ASSERT_NE(image_, nullptr);
    ASSERT_NE(sampler_, nullptr);
    // The views must exist before defaultView is bound, and the transition brings the images into
    // the layout that the descriptors name.
    for (VulkanImage* image : {image_, other_}) {
      image->CreateViews(Device(), kVulkanImage2D, VkComponentMapping{});
      image->TransitionTo(Commands(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    }
    // The program comes first, since it tells the state which sets and binding types to expect.
    state_.SetProgram(*program_);
    state_.BindUniformBuffer(MakeBindingWord(0, 0, kEngineStageVertex), object_);
    state_.BindTexture(MakeBindingWord(0, 1, kEngineStageFragment), image_, sampler_->sampler, image_->defaultView,
                       VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    state_.BindUniformBuffer(MakeBindingWord(0, 2, kEngineStageFragment), light_);
  }
  void TearDown() override {
    // The recorded commands refer to the images, the sampler and the sets, so the device has to
    // finish before these are released. The programs follow in the base's teardown.
    device_->FlushAndWait();
    ReleaseResource(image_);
    ReleaseResource(other_);
    ReleaseResource(sampler_);
    delete lit_;
    LavapipePrograms::TearDown();
  }
  bool Flush() { return state_.FlushDescriptorSets(Commands(), set_->descriptorPools, *buffers_, Commands()); }
  // A flush that refuses the draw with one report containing the text, writing and binding nothing.
  void ExpectRefusedFlush(const char* report, VulkanCallRecorder& recorder) {
    // The recorder comes from the caller, so the caller can count further calls afterwards; it
    // must not have seen an update or a bind before this point.
    VulkanLogCapture capture;
    EXPECT_FALSE(Flush());
    EXPECT_EQ(capture.CountContaining(report), 1);
    EXPECT_EQ(recorder.Count(kVulkanEntry_vkUpdateDescriptorSets), 0u);
    EXPECT_EQ(recorder.Count(kVulkanEntry_vkCmdBindDescriptorSets), 0u);
  }

  LitParameters* lit_ = nullptr;
  VulkanGpuProgram* program_ = nullptr;
  VulkanConstantBuffer* object_ = nullptr;
  VulkanConstantBuffer* light_ = nullptr;
  VulkanImage* image_ = nullptr;
  VulkanImage* other_ = nullptr;
  VulkanSampler* sampler_ = nullptr;
  DescriptorBindingState state_;
};

// With dynamic uniform buffers the set stores buffer and range, and the offset is passed when the
// set is bound. New values therefore cost two binds but no allocation and no descriptor write.
TEST_F(LavapipeDescriptors, MovedConstantBuffersOnlyMoveTheirOffsets) {
  VulkanCallRecorder recorder;
  ASSERT_TRUE(Flush());
  // The writes of the three sets go out in a single update call, while the sets are bound one by
  // one.
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkUpdateDescriptorSets), 1u);
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkCmdBindDescriptorSets), 3u);
  const VkDescriptorSet objectSet = state_.sets[0].set;
  const uint32_t firstOffset = state_.sets[0].bindings[0].dynamicOffset;
  EXPECT_EQ(firstOffset, object_->bufferInfo.offset);
  // New values for both buffers: new ring placements in the same ring buffer.
  const float values[4] = {1, 2, 3, 4};
  // The write marks the record dirty; the flush then uploads it to a new placement, which is what
  // changes the offset.
  ASSERT_TRUE(Write(object_, values, 16, 0));
  ASSERT_TRUE(Write(light_, values, 16, 0));
  recorder.Reset();
  ASSERT_TRUE(Flush());
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkUpdateDescriptorSets), 0u);
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkAllocateDescriptorSets), 0u);
  // Sets 0 and 2 are bound again with their new offsets; set 1 stays.
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkCmdBindDescriptorSets), 2u);
  EXPECT_EQ(state_.sets[0].set, objectSet);
  EXPECT_NE(state_.sets[0].bindings[0].dynamicOffset, firstOffset);
  EXPECT_EQ(state_.sets[0].bindings[0].dynamicOffset, object_->bufferInfo.offset);
  // Nothing moved: nothing is bound again.
  recorder.Reset();
  ASSERT_TRUE(Flush());
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkCmdBindDescriptorSets), 0u);
}

// A changed image does need a descriptor write, but for set 1 alone. It goes into a newly
// allocated set, because a set that recorded commands already use may not be updated before they
// have run.
TEST_F(LavapipeDescriptors, ANewTextureRewritesItsSetOnly) {
  ASSERT_TRUE(Flush());
  const VkDescriptorSet first[3] = {state_.sets[0].set, state_.sets[1].set, state_.sets[2].set};
  state_.BindTexture(MakeBindingWord(0, 1, kEngineStageFragment), other_, sampler_->sampler, other_->defaultView,
                     VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  VulkanCallRecorder recorder;
  ASSERT_TRUE(Flush());
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkUpdateDescriptorSets), 1u);
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkAllocateDescriptorSets), 1u);
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkCmdBindDescriptorSets), 1u);
  EXPECT_EQ(state_.sets[0].set, first[0]);
  EXPECT_NE(state_.sets[1].set, first[1]);
  EXPECT_EQ(state_.sets[2].set, first[2]);
}

// The image writes of the descriptor updates, captured in front of the driver's.
struct CapturedImageWrite {
  uint32_t binding;
  VkDescriptorType type;
  VkImageView view;
};
// Global because the driver's function signature has no room for a context pointer.
std::vector<CapturedImageWrite> gImageWrites;
// Must be filled before CaptureUpdate is installed, since each captured call is forwarded through
// it.
PFN_vkUpdateDescriptorSets gSavedUpdate;
void VKAPI_CALL CaptureUpdate(VkDevice device, uint32_t count, const VkWriteDescriptorSet* writes, uint32_t copies,
                              const VkCopyDescriptorSet* copyList) {
  for (uint32_t i = 0; i < count; ++i) {
    // Buffer writes leave pImageInfo null and are skipped. Of a write with several descriptors
    // just the first view is kept.
    if (writes[i].pImageInfo != nullptr) {
      gImageWrites.push_back({writes[i].dstBinding, writes[i].descriptorType, writes[i].pImageInfo->imageView});
    }
  }
  gSavedUpdate(device, count, writes, copies, copyList);
}

TEST_F(LavapipeDescriptors, ASampledBindingWithNothingBoundReadsTheFallbackTexture) {
  // Only the two constant buffers are bound; the program's texture in set 1 is not (its id was not
  // resolved), so set 1 holds nothing of its own.
  for (const bool withFallback : {false, true}) {
    SCOPED_TRACE(withFallback ? "with a fallback" : "without a fallback");
    // A separate state, because the fixture's own already has a texture bound in set 1.
    DescriptorBindingState fresh;
    fresh.SetProgram(*program_);
    fresh.BindUniformBuffer(MakeBindingWord(0, 0, kEngineStageVertex), object_);
    fresh.BindUniformBuffer(MakeBindingWord(0, 2, kEngineStageFragment), light_);
    SetVulkanFallbackTexture(withFallback ? other_->defaultView : VK_NULL_HANDLE,
                             withFallback ? sampler_->sampler : VK_NULL_HANDLE);
    gImageWrites.clear();
    gSavedUpdate = gVulkan.vkUpdateDescriptorSets;
    gVulkan.vkUpdateDescriptorSets = CaptureUpdate;
    // The result is kept and checked later, so that the table entry and the global fallback are
    // restored before an assertion can leave the test.
    const bool flushed = fresh.FlushDescriptorSets(Commands(), set_->descriptorPools, *buffers_, Commands());
    gVulkan.vkUpdateDescriptorSets = gSavedUpdate;
    SetVulkanFallbackTexture(VK_NULL_HANDLE, VK_NULL_HANDLE);
    ASSERT_TRUE(flushed);
    // With no fallback the flush still succeeds; the binding is simply left unwritten.
    if (!withFallback) {
      EXPECT_TRUE(gImageWrites.empty());
      continue;
    }
    ASSERT_EQ(gImageWrites.size(), 1u);
    EXPECT_EQ(gImageWrites[0].binding, 0u);
    EXPECT_EQ(gImageWrites[0].type, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER);
    EXPECT_EQ(gImageWrites[0].view, other_->defaultView);
    EXPECT_NE(fresh.sets[1].set, VK_NULL_HANDLE);  // set 1 is written and bound with the others
  }
}

// Extra textures are bound as a separate view and sampler: the slot's word gives the view's
// binding, and the sampler takes the one after it, here 4 and 5 of set 2.
TEST_F(LavapipeDescriptors, AnExtraTextureBindsItsViewAndItsSamplerAtTheNextBinding) {
  VulkanTexture* texture = manager_->GetOrCreateTexture(31);
  ASSERT_NE(texture, nullptr);
  // The texture borrows the fixture's image and sampler without taking a reference; both pointers
  // are cleared again before the texture is destroyed.
  texture->image = image_;
  texture->sampler = sampler_;
  DrawStateRecord record;
  ResetDrawStateRecord(record);
  SetExtraTexture(record, 3, texture);
  int32_t slots[kVulkanExtraBindingCount] = {};
  slots[3] = static_cast<int32_t>(MakeBindingWord(4, 2, kEngineStageFragment));
  ApplyExtraBindings(record, slots);
  const DescriptorSetBlock& set = record.bindings.sets[2];
  EXPECT_EQ(set.bindingMask, (1u << 4) | (1u << 5));
  EXPECT_EQ(set.bindings[4].type, static_cast<uint32_t>(VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE));
  EXPECT_EQ(set.bindings[4].image.imageView, image_->defaultView);
  EXPECT_EQ(set.bindings[4].image.sampler, static_cast<VkSampler>(VK_NULL_HANDLE));
  EXPECT_EQ(set.bindings[5].type, static_cast<uint32_t>(VK_DESCRIPTOR_TYPE_SAMPLER));
  EXPECT_EQ(set.bindings[5].image.sampler, sampler_->sampler);
  // Without a sampler only the view is bound; a slot of 0 binds nothing.
  texture->sampler = nullptr;
  DrawStateRecord bare;
  ResetDrawStateRecord(bare);
  SetExtraTexture(bare, 3, texture);
  // Slot 4 holds the texture too, but its word is 0, so it must add nothing to the mask.
  SetExtraTexture(bare, 4, texture);
  ApplyExtraBindings(bare, slots);
  EXPECT_EQ(bare.bindings.sets[2].bindingMask, 1u << 4);
  // Detached first, so that destroying the texture cannot release an image the fixture still owns.
  texture->image = nullptr;
  manager_->DestroyTexture(31);
}

TEST_F(LavapipeDescriptors, NoSetMeansNoWriteAndASkippedDraw) {
  // A set layout demanding more than any pool can hold.
  static uint32_t huge[kVulkanDescriptorTypeCount] = {};
  huge[VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER] = 1u << 30;
  // Keeps the real layout and binding types of set 1 and changes just its stated demand, so the
  // flush fails at allocation and nowhere earlier.
  state_.SetSetLayout(1, program_->setLayouts[1], program_->GetBindingTypes(1), huge, 0);
  state_.sets[1].set = VK_NULL_HANDLE;
  PoolsRefused refused;
  VulkanCallRecorder recorder;
  ExpectRefusedFlush("no descriptor set could be had", recorder);
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkCreateDescriptorPool), 2u);  // the next pool and a fresh one
}

// A texture bound at the location the program reads its object constants from (a caller that binds
// texture locations of another device's numbering) cannot be written there: the draw is skipped
// with a report, before the driver sees a write without buffer information.
TEST_F(LavapipeDescriptors, ATextureWhereTheProgramReadsConstantsSkipsTheDraw) {
  // Replaces the uniform buffer bound here by the set-up, so the bound type no longer agrees with
  // the type the program's layout declares for this binding.
  state_.BindTexture(MakeBindingWord(0, 0, kEngineStageVertex), image_, sampler_->sampler, image_->defaultView,
                     VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  VulkanCallRecorder recorder;
  ExpectRefusedFlush("where the program declares", recorder);
  // The constant buffer bound again: the set is written and bound.
  state_.BindUniformBuffer(MakeBindingWord(0, 0, kEngineStageVertex), object_);
  // A refusal leaves no lasting mark: once the types agree again, the same state flushes normally.
  EXPECT_TRUE(Flush());
}


// The content tool's Vulkan programs of the engine's and the sample's shaders: program blobs of the
// Vulkan type whose stage code the back-end turns into modules, with the binding words in their records.
TEST_F(LavapipePrograms, ContentProgramsBuildOnTheDriver) {
  struct Case {
    const char* name;
    bool (*make)(std::vector<uint8_t>&);
    // Expected numbers of constant buffers and textures in the parsed record.
    size_t buffers;
    size_t textures;
  };
  for (const Case& c : {Case{"lit", MakeSampleLitVulkanBlob, 2, 1}, Case{"default", MakeEngineDefaultVulkanBlob, 2, 0},
                        Case{"vertex colour", MakeVertexColorVulkanBlob, 1, 0},
                        Case{"unlit texture", MakeUnlitTextureVulkanBlob, 1, 1},
                        Case{"sample impostor", MakeSampleImpostorVulkanBlob, 2, 0}}) {
    std::vector<uint8_t> blob;
    ASSERT_TRUE(c.make(blob)) << c.name;
    EXPECT_EQ(GetGpuProgramBlobType(blob.data(), blob.data() + blob.size()), static_cast<uint32_t>(kProgramTypeVulkan));
    ShaderProgramVariant* record = ParseGpuProgramBlob(blob.data(), blob.data() + blob.size());
    ASSERT_NE(record, nullptr) << c.name;
    EXPECT_EQ(record->parameterBlocks.size, c.buffers) << c.name;
    // The buffers appear twice in the record, as parameter blocks and as a list with their binding
    // words, and the two must agree in length.
    EXPECT_EQ(record->parameterListF.size, c.buffers) << c.name;
    EXPECT_EQ(record->parameterListF[0].slotIndex, static_cast<int32_t>(MakeBindingWord(0, 0, kEngineStageVertex)));
    EXPECT_EQ(record->parameterListC.size, c.textures) << c.name;
    if (c.textures != 0) {
      EXPECT_EQ(record->parameterListC[0].slotIndex, static_cast<int32_t>(MakeBindingWord(0, 1, kEngineStageFragment)));
    }
    const uint8_t* code = record->programBytes.data;
    // The first stage's code starts at byte 44, after a 4-byte word and five 8-byte stage records.
    // A decoded size of 0 would mean that the stage is not in compact form.
    EXPECT_NE(GetCompactSpirvDecodedSize(code + 44, record->programBytes.size - 44), 0u) << "compact vertex stage";
    VulkanGpuProgram* program = Make(std::vector<uint8_t>(code, code + record->programBytes.size));
    ASSERT_NE(program, nullptr) << c.name;
    EXPECT_NE(program->shaderModules[0], VK_NULL_HANDLE);
    EXPECT_NE(program->shaderModules[1], VK_NULL_HANDLE);
    // The program was made from its own copy of the bytes, so the parsed record can go while the
    // program lives on until teardown.
    DestroyParsedGpuProgram(record);
  }
}

// The programs of the deferred paths' shaders and of the lit shader's path and extra-light passes:
// each builds its two modules on the driver, with its light values beside the draw matrices and
// its textures in set 1 in order (a light pass: depth, falloff and spot before its own).
TEST_F(LavapipePrograms, PathAndExtraLightProgramsBuildOnTheDriver) {
  struct Case {
    const char* name;
    std::vector<uint8_t> blob;
    size_t buffers;
    size_t textures;
  };
  std::vector<Case> cases;
  std::vector<std::vector<uint8_t>> lit;
  ASSERT_TRUE(MakeSampleLitPathVulkanBlobs(lit));
  // The names and expected counts below are assigned by position, so the order in which the tool
  // returns the four blobs matters.
  ASSERT_EQ(lit.size(), 4u);
  cases.push_back({"G-buffer", lit[0], 2, 1});
  cases.push_back({"pre-pass base", lit[1], 1, 0});
  cases.push_back({"pre-pass final", lit[2], 2, 2});
  cases.push_back({"extra light", lit[3], 2, 3});
  // Holds functions where Case holds finished blobs; the loop below runs them and brings both
  // sources into one list.
  const struct {
    const char* name;
    bool (*make)(std::vector<uint8_t>&);
    size_t buffers, textures;
  } made[] = {{"deferred light", MakeDeferredLightVulkanBlob, 2, 5},
              {"deferred final", MakeDeferredFinalVulkanBlob, 1, 1},
              {"pre-pass light", MakePrePassLightVulkanBlob, 2, 4},
              {"pre-pass light HDR", MakePrePassLightHdrVulkanBlob, 2, 4},
              {"reflections probe", MakeReflectionsProbeVulkanBlob, 1, 3},
              {"reflections composite", MakeReflectionsCompositeVulkanBlob, 1, 1},
              {"stencil mark", MakeStencilMarkVulkanBlob, 1, 0},
              {"depth normals", MakeDepthNormalsVulkanBlob, 1, 2}};
  for (const auto& m : made) {
    std::vector<uint8_t> blob;
    ASSERT_TRUE(m.make(blob)) << m.name;
    cases.push_back({m.name, blob, m.buffers, m.textures});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShaderProgramVariant* record = ParseGpuProgramBlob(c.blob.data(), c.blob.data() + c.blob.size());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->parameterBlocks.size, c.buffers);
    EXPECT_EQ(record->parameterListC.size, c.textures);
    for (size_t k = 0; k < record->parameterListC.size; ++k) {
      // The k-th texture sits at binding k of set 1, so the order in the record is also the
      // binding order.
      EXPECT_EQ(record->parameterListC[k].slotIndex,
                static_cast<int32_t>(MakeBindingWord(static_cast<uint32_t>(k), 1, kEngineStageFragment)));
    }
    const uint8_t* code = record->programBytes.data;
    VulkanGpuProgram* program = Make(std::vector<uint8_t>(code, code + record->programBytes.size));
    ASSERT_NE(program, nullptr);
    EXPECT_NE(program->shaderModules[0], VK_NULL_HANDLE);
    EXPECT_NE(program->shaderModules[1], VK_NULL_HANDLE);
    DestroyParsedGpuProgram(record);
  }
}

}  // namespace
