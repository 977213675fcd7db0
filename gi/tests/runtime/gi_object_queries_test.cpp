// The object queries and setters by key: copies out of systems, lights, table-1 objects and volumes,
// the cache setters and the input hand-over, on the scheduler and through the manager.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gi/data/gi_texel_buffer.h"
#include "gi/integration/gi_engine_services.h"
#include "gi/runtime/lights/gi_light_tables.h"
#include "gi/runtime/manager/gi_manager.h"
#include "gi/runtime/objects/gi_objects.h"
#include "gi/runtime/scheduler/gi_executor_types.h"
#include "gi/runtime/scheduler/gi_object_queries.h"
#include "gi/tests/runtime/gi_test_support.h"

namespace {

// Sets the lowest byte of the key's first half and the highest byte of its second. Key(0xAB, 0xCD)
// therefore prints as 00000000000000AB followed by CD00000000000000.
GiHashKey Key(uint8_t first, uint8_t last = 0) {
  GiHashKey key{};
  key.bytes[0] = first;
  key.bytes[15] = last;
  return key;
}

// A scheduler built from zeros and nulls. The tests fill its public tables themselves and call the
// operations directly, so these run on the test's own thread.
class TestScheduler : public GiRuntimeScheduler {
 public:
  TestScheduler() : GiRuntimeScheduler(0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0) {}
};

// Objects on the test's stack: the runtime never frees them.
class TestSystem : public GiRuntimeSystem {
 public:
  explicit TestSystem(const GiHashKey& k) : GiRuntimeSystem(0) { key = k; }
  void Release() override {}
};
class TestTable3 : public GiRuntimeTable3Object {
 public:
  void Release() override {}
};
class TestVolume : public GiRuntimeVolume {
 public:
  void Release() override {}
};
class TestAuxiliary : public GiAuxiliaryObject {
 public:
  void Release() override {}
};

// An input with a single output, number 1, of three elements; other indices answer null and 0.
// With an element size of 4 in the descriptor, the 12 bytes are exactly that output.
class TestInput : public GiSystemInput {
 public:
  explicit TestInput(const GiHashKey& key) { descriptor.key = key; }
  const GiInputDescriptor* Descriptor() override { return &descriptor; }
  void* GetOutput(int32_t index) override { return index == 1 ? output : nullptr; }
  int32_t OutputElementCount(int32_t index) override { return index == 1 ? 3 : 0; }
  uint32_t Query(uint32_t, uint32_t) override { return 0; }
  void Bind(int32_t, GiDataObject*) override {}
  GiInputDescriptor descriptor;
  uint8_t output[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
};

// What the engine-side doubles were asked, and the data record they answer for.
struct ServiceLog {
  // One entry per recorded call, in call order, so a comparison with the whole list also catches
  // calls that should not have happened.
  std::vector<std::string> calls;
  float value = 0.0f;
  const void* context = nullptr;
  GiVolumeSection sections[2];
  // Whether volumeSection has an answer for section 0 or 1; a test sets this together with the
  // section itself.
  bool hasSection[2] = {false, false};
};
// The doubles are lambdas without captures and reach the log through this pointer. It is set while
// a ServiceFixture lives, so there can be one fixture at a time.
ServiceLog* gLog = nullptr;
// Block i is filled with i + 1, so a copy shows which block it came from.
const uint8_t kRecordBlocks[3][4] = {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}};

struct ServiceFixture {
  ServiceFixture() {
    gLog = &log;
    GiEngineServices services{};
    services.recordDataBlock = [](const void*, int32_t i) -> const void* { return kRecordBlocks[i]; };
    // Blocks 0, 1 and 2 are 2, 3 and 4 bytes long, so a size taken from the wrong index shows up.
    services.recordDataBlockBytes = [](const void*, int32_t i) { return uint32_t(i + 2); };
    services.extraBlockBytes = [](const void*, int32_t) { return 6u; };
    // Two components take 8 bytes, one takes 4; the light buffer test tells the two light tables
    // apart by this size.
    services.perLightBufferBytes = [](const void*, int32_t components) { return components == 2 ? 8u : 4u; };
    services.sharedCache = {[](const void*, int32_t) { return 5u; }, [](void* b, const void*, int32_t) { return b; }};
    services.resetSystemCache = [](const void*, void*, int32_t flag) {
      gLog->calls.push_back("reset " + std::to_string(flag));
    };
    services.updateSystemCache = [](const void*, void*, float value, int32_t flag) {
      gLog->calls.push_back("update " + std::to_string(flag));
      gLog->value = value;
    };
    services.resetTable3Cache = [](const void*, void*, int32_t) { gLog->calls.push_back("reset table 3"); };
    services.objectLightTransfer[0] = [](const void*, void*, const void* context) {
      gLog->calls.push_back("object 0");
      gLog->context = context;
    };
    services.objectLightTransfer[1] = [](const void*, void*, const void*) { gLog->calls.push_back("object 1"); };
    services.perLightTransfer[0] = [](const GiHashKey&, void*, const void*) { gLog->calls.push_back("position 0"); };
    services.volumeSection = [](const void*, int32_t section, GiVolumeSection* out) {
      // Without a section the output is left alone, and false is the whole answer.
      if (!gLog->hasSection[section]) return false;
      *out = gLog->sections[section];
      return true;
    };
    GiInstallEngineServices(&services);
    GiSolverServices solvers{};
    // One address counts as a valid record. Tests that need an invalid one use the address of
    // another variable.
    solvers.isDataRecordValid = [](const void* data) { return data == &gValidRecord; };
    GiInstallSolverServices(&solvers);
  }
  ~ServiceFixture() {
    // The services go first, so no double can be called through them once the log pointer is null.
    GiInstallEngineServices(nullptr);
    GiInstallSolverServices(nullptr);
    gLog = nullptr;
  }
  static int gValidRecord;
  ServiceLog log;
};
int ServiceFixture::gValidRecord = 0;

// Taken from the GI allocator, because blocks attached to runtime objects have to come from the
// heap the runtime frees to. An allocator must be installed, since the block is filled at once.
void* Block(uint32_t bytes, uint8_t fill) {
  void* block = GiAllocate(bytes, 16, __FILE__, __LINE__, "test");
  std::memset(block, fill, bytes);
  return block;
}

// Copies raw memory into a vector, which lets gtest compare length and contents in one step and
// print both on failure.
std::vector<uint8_t> Bytes(const void* block, uint32_t bytes) {
  const auto* b = static_cast<const uint8_t*>(block);
  return std::vector<uint8_t>(b, b + bytes);
}

TEST(GiObjectQueries, SystemCopiesAreNewAlignedBlocksAndAbsentDataAllocatesNothing) {
  // Declared before the scheduler and the objects, so it is destroyed after them and is still
  // installed when they go.
  ScopedCountingAllocator memory;
  ServiceFixture services;
  TestScheduler scheduler;
  const uint8_t data[8] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};
  // The second system gets a key and nothing else, which separates a system without data from a
  // key that no system has.
  TestSystem system(Key(1)), bare(Key(2));
  system.SetData(system.key, data, sizeof data);
  system.extraBlock = Block(6, 0xEE);
  system.cache = Block(5, 0xCC);
  ASSERT_TRUE(scheduler.keyedTables[0].Insert(system.key, &system));
  ASSERT_TRUE(scheduler.keyedTables[0].Insert(bare.key, &bare));

  struct Case {
    uint32_t slot;
    GiHashKey key;
    int32_t index;
    std::vector<uint8_t> expected;  // empty: nothing is copied
  };
  // For the block slot, indices 0 to 2 select the record's blocks, 3 selects the system's extra
  // block of 6 bytes, and 4 is past the end. The copies must have the sizes the service doubles
  // report.
  const std::vector<Case> cases = {
      {kGiSlotGetSystemDataCopy, Key(1), 0, Bytes(data, 8)},
      {kGiSlotGetSystemBlock, Key(1), 0, {1, 1}},
      {kGiSlotGetSystemBlock, Key(1), 2, {3, 3, 3, 3}},
      {kGiSlotGetSystemBlock, Key(1), 3, std::vector<uint8_t>(6, 0xEE)},
      {kGiSlotGetSystemBlock, Key(1), 4, {}},
      {kGiSlotGetSystemCacheCopy, Key(1), 0, std::vector<uint8_t>(5, 0xCC)},
      // A system without a data record, and a key no system has.
      {kGiSlotGetSystemDataCopy, Key(2), 0, {}},
      {kGiSlotGetSystemBlock, Key(2), 0, {}},
      {kGiSlotGetSystemCacheCopy, Key(2), 0, {}},
      {kGiSlotGetSystemDataCopy, Key(9), 0, {}},
  };
  for (const Case& c : cases) {
    const size_t before = memory.allocator.allocations.size();
    void* result = &memory;  // cleared first
    // Both outputs start with values no copy would give, so an operation that left them alone on a
    // miss would fail below.
    uint32_t bytes = 99;
    GiCopyOutRequest request{c.key, c.index, &result, &bytes};
    RunGiObjectOperation(scheduler, c.slot, &request);
    if (c.expected.empty()) {
      EXPECT_EQ(result, nullptr) << c.slot << " " << c.index;
      EXPECT_EQ(bytes, 0u);
      // An absent source must be noticed before memory is requested, not after.
      EXPECT_EQ(memory.allocator.allocations.size(), before);
      continue;
    }
    ASSERT_NE(result, nullptr) << c.slot << " " << c.index;
    EXPECT_EQ(Bytes(result, bytes), c.expected);
    EXPECT_EQ(memory.allocator.allocations.back().alignment, 16u);
    // The copy belongs to the caller, who returns it to the same allocator.
    GiFree(result, __FILE__, __LINE__, "test");
  }

  // Into the caller's buffer: whole or not at all.
  uint8_t buffer[8] = {};
  uint32_t copied = 7;
  // 4 bytes of room for 8 bytes of data: the count becomes 0 and not a single byte is written, so
  // the caller cannot mistake a part for the whole.
  GiCopyIntoRequest into{system.key, buffer, 4, &copied};
  CopySystemData(scheduler, into);
  EXPECT_EQ(copied, 0u);
  EXPECT_EQ(Bytes(buffer, 8), std::vector<uint8_t>(8, 0));
  into.capacity = 8;
  CopySystemData(scheduler, into);
  EXPECT_EQ(copied, 8u);
  EXPECT_EQ(Bytes(buffer, 8), Bytes(data, 8));

  // The current input's output: count x the descriptor's element size.
  TestInput input(system.key);
  // 3 elements x 4 bytes = 12, the size of the copy compared below.
  input.descriptor.elementBytes = 4;
  GiSystemInput* const list[1] = {&input};
  ASSERT_TRUE(system.SetInputs(list, 1, 0));
  void* inputCopy = nullptr;
  int32_t count = -1;
  GiInputDataRequest inputRequest{system.key, 1, &inputCopy, &count};
  GetSystemInputData(scheduler, inputRequest);
  EXPECT_EQ(count, 3);
  ASSERT_NE(inputCopy, nullptr);
  EXPECT_EQ(Bytes(inputCopy, 12), Bytes(input.output, 12));
  GiFree(inputCopy, __FILE__, __LINE__, "test");
  inputRequest.index = 0;  // no such output
  GetSystemInputData(scheduler, inputRequest);
  EXPECT_EQ(inputCopy, nullptr);
  EXPECT_EQ(count, 0);
  // The input is declared after the system and so is destroyed first; the system must give up its
  // pointer before that.
  system.ReleaseInputs();
}

TEST(GiObjectQueries, LightBuffersByTableFiveOrSixPosition) {
  ScopedCountingAllocator memory;
  ServiceFixture services;
  TestScheduler scheduler;
  TestSystem system(Key(1));
  // The system needs a data record to be present, but its contents are not read by the doubles, so
  // any address will do.
  int record = 0;
  system.data = &record;
  TestTable3 object, invalid;
  object.data = &ServiceFixture::gValidRecord;
  // Present but not the valid address, so this object is turned down even though its buffers are
  // filled like the others.
  invalid.data = &record;
  int lights[3] = {};
  // Table 5 holds lights 10 and 11, table 6 light 20: buffers 0, 1 and then 2.
  ASSERT_TRUE(scheduler.keyedTables[kGiTableFirstLights].Insert(Key(10), &lights[0]));
  ASSERT_TRUE(scheduler.keyedTables[kGiTableFirstLights].Insert(Key(11), &lights[1]));
  ASSERT_TRUE(scheduler.keyedTables[kGiTableSecondLights].Insert(Key(20), &lights[2]));
  for (uint8_t b = 0; b < 3; ++b) {
    // Each fill byte names owner and position: 0x1b for the system, 0x3b for the table-3 object. A
    // buffer from the wrong object or light is then visible in the copy.
    ASSERT_TRUE(system.lightBuffers.PushBack(Block(8, uint8_t(0x10 + b))));
    ASSERT_TRUE(object.lightBuffers.PushBack(Block(8, uint8_t(0x30 + b))));
    ASSERT_TRUE(invalid.lightBuffers.PushBack(Block(8, 0x55)));
  }
  ASSERT_TRUE(scheduler.keyedTables[0].Insert(system.key, &system));
  ASSERT_TRUE(scheduler.keyedTables[3].Insert(Key(2), &object));
  ASSERT_TRUE(scheduler.keyedTables[3].Insert(Key(3), &invalid));

  struct Case {
    uint32_t slot;
    GiHashKey key;
    GiHashKey light;
    std::vector<uint8_t> expected;
  };
  // The buffer index is the light's position in table 5, or the size of table 5 plus its position
  // in table 6. Light 11 gives 1, filled with 0x11; light 20 gives 2 + 0 = 2, filled with 0x12.
  const std::vector<Case> cases = {
      {kGiSlotGetSystemLightBuffer, Key(1), Key(11), std::vector<uint8_t>(8, 0x11)},  // two components
      {kGiSlotGetSystemLightBuffer, Key(1), Key(20), std::vector<uint8_t>(4, 0x12)},  // one component
      {kGiSlotGetLightBuffer, Key(2), Key(10), std::vector<uint8_t>(8, 0x30)},
      {kGiSlotGetLightBuffer, Key(2), Key(20), std::vector<uint8_t>(4, 0x32)},
      {kGiSlotGetSystemLightBuffer, Key(1), Key(30), {}},  // in neither table
      {kGiSlotGetLightBuffer, Key(2), Key(30), {}},
      {kGiSlotGetLightBuffer, Key(3), Key(10), {}},  // the record is not valid
      {kGiSlotGetLightBuffer, Key(1), Key(10), {}},  // systems are not table-3 objects
  };
  for (const Case& c : cases) {
    const size_t before = memory.allocator.allocations.size();
    void* result = &memory;
    uint32_t bytes = 99;
    GiLightBufferRequest request{c.key, c.light, &result, &bytes};
    RunGiObjectOperation(scheduler, c.slot, &request);
    if (c.expected.empty()) {
      EXPECT_EQ(result, nullptr);
      EXPECT_EQ(bytes, 0u);
      EXPECT_EQ(memory.allocator.allocations.size(), before);
      continue;
    }
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(Bytes(result, bytes), c.expected);
    GiFree(result, __FILE__, __LINE__, "test");
  }
  // These tables point at plain integers instead of real lights, so they are emptied before the
  // scheduler is destroyed.
  for (int table : {kGiTableFirstLights, kGiTableSecondLights}) scheduler.keyedTables[table].Clear();
}

TEST(GiObjectQueries, AuxiliaryDataGivesItsCountAndTheWholeBlob) {
  ScopedCountingAllocator memory;
  TestScheduler scheduler;
  TestAuxiliary object;
  object.countWord = 41;
  alignas(16) uint8_t blob[48] = {};
  GiTexelBuffer::Initialize(blob, Key(5), 1, 0);
  // The getter takes the length of the copy from this header field, so it is set to the full size
  // of the array.
  const int32_t size = 48;
  std::memcpy(blob + kGiTexelBufferByteSize, &size, 4);
  // A non-zero byte near the end, so a copy that stopped short of it would fail the comparison.
  blob[40] = 0x77;
  ASSERT_TRUE(scheduler.keyedTables[1].Insert(Key(5), &object));

  int32_t count = 0;
  void* copy = &memory;
  uint32_t bytes = 0;
  GiAuxiliaryDataRequest request{Key(5), 1, &count, &copy, &bytes};
  // The count does not depend on the blob: it is delivered while the copy is cleared to null.
  GetAuxiliaryData(scheduler, request);  // no blob yet
  EXPECT_EQ(count, 41);
  EXPECT_EQ(copy, nullptr);
  object.blob = blob;
  // The blob is there now, but the caller has not asked for it, so no copy is made.
  request.wantBlob = 0;
  GetAuxiliaryData(scheduler, request);
  EXPECT_EQ(copy, nullptr);
  request.wantBlob = 1;
  GetAuxiliaryData(scheduler, request);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(bytes, 48u);
  EXPECT_EQ(Bytes(copy, 48), Bytes(blob, 48));
  GiFree(copy, __FILE__, __LINE__, "test");
  // A header claiming less than itself is not the blob's size.
  const int32_t tooSmall = 8;
  std::memcpy(blob + kGiTexelBufferByteSize, &tooSmall, 4);
  GetAuxiliaryData(scheduler, request);
  EXPECT_EQ(copy, nullptr);
  // Earlier calls left 41 here; starting again from 0 shows that an unknown key does not deliver
  // an object's count.
  count = 0;
  request.key = Key(6);
  GetAuxiliaryData(scheduler, request);
  EXPECT_EQ(count, 0);
  scheduler.keyedTables[1].Clear();
}

// Channel c of sample s of a section: element (3 s + c) n.
GiCoefficients9 ExpectedFloats(const std::vector<float>& values, int s, int c, int n, float scale) {
  GiCoefficients9 out;
  for (int i = 0; i < n; ++i) out.values[i] = values[size_t((3 * s + c) * n + i)] * scale;
  return out;
}
GiCoefficients9 ExpectedBytes(const std::vector<uint8_t>& values, int s, int c, int n, float scale) {
  GiCoefficients9 out;
  const uint8_t* v = &values[size_t((3 * s + c) * n)];
  // The first byte is stored as a square root: 255 gives 1 x scale, and half the byte value gives
  // a quarter of that.
  const double c0 = (v[0] / 255.0) * (v[0] / 255.0) * scale;
  out.values[0] = float(c0);
  // The other bytes are signed fractions of the first coefficient. With c0 = 2, a byte of 255
  // gives 127.5 x 2 x 2 / 255 = 2 and a byte of 0 gives -2.
  for (int i = 1; i < n; ++i) out.values[i] = float((v[i] - 127.5) * c0 * (2.0 / 255.0));
  return out;
}

TEST(GiObjectQueries, VolumeCoefficientsDecodeTheSectionThatApplies) {
  ScopedCountingAllocator memory;
  ServiceFixture services;
  TestScheduler scheduler;
  // Not 1, so that the decoded values show where this scale is applied and where it is not.
  scheduler.volumeScale = 2.0f;
  TestVolume volume;
  volume.probeCount = 2;
  ASSERT_TRUE(scheduler.keyedTables[2].Insert(Key(7), &volume));

  // 2 samples x 3 channels x 4 coefficients = 24 values. The four sources run differently, so
  // decoding the wrong one cannot pass.
  std::vector<float> floats1(24), floats2(24);
  std::vector<uint8_t> bytes1(24), bytes2(24);
  for (int i = 0; i < 24; ++i) {
    floats1[size_t(i)] = 0.5f * float(i) - 3.0f;
    floats2[size_t(i)] = 1.0f + 0.25f * float(i);
    // The conversion keeps the low 8 bits: for i = 23, 260 becomes 4.
    bytes1[size_t(i)] = uint8_t(11 * i + 7);
    bytes2[size_t(i)] = uint8_t(255 - 9 * i);
  }
  // A null pointer stands for a form the section does not have; the sample and coefficient counts
  // match the arrays above.
  auto section = [](const float* f, const uint8_t* b, float s0, float s1) {
    GiVolumeSection s;
    s.floats = f;
    s.bytes = b;
    s.sampleCount = 2;
    s.coefficientCount = 4;
    s.scales[0] = s0;
    s.scales[1] = s1;
    return s;
  };
  GiCoefficients9* channels[3] = {};
  int32_t count = 77, samples = 0;
  GiVolumeCoefficientsRequest request;
  request.key = Key(7);
  // The request holds the addresses of the three output pointers, so the same request can be used
  // again for each call.
  for (int c = 0; c < 3; ++c) request.channels[c] = &channels[c];
  request.count = &count;
  request.samples = &samples;
  // Each channel is a block of its own that the caller frees. The pointers are set to null as
  // well, so the next call starts without old results.
  auto release = [&channels] {
    for (GiCoefficients9*& channel : channels) {
      GiFree(channel, __FILE__, __LINE__, "test");
      channel = nullptr;
    }
  };

  // Without data records: three zero-filled arrays, the count left as it was.
  int record = 0;
  // The sample count comes from the volume's probe count of 2, while the coefficient count is
  // known only from a section and is therefore not written.
  GetVolumeCoefficients(scheduler, request);
  EXPECT_EQ(count, 77);
  EXPECT_EQ(samples, 2);
  for (GiCoefficients9* channel : channels) {
    ASSERT_NE(channel, nullptr);
    for (int s = 0; s < 2; ++s) {
      for (float v : channel[s].values) EXPECT_EQ(v, 0.0f);
    }
  }
  release();
  // From here on the volume has a record, so the sections are asked for; the double ignores which
  // record it is.
  volume.data = &record;

  // Which section and form each record pair decodes, with its scale.
  enum Form { kFirstFloats, kFirstBytes, kSecondFloats, kSecondBytes };
  struct Case {
    bool first, second;
    GiVolumeSection a, b;
    Form form;
  };
  // With both sections present the second is decoded, in the form the first one has. A first
  // section in bytes picks the second's bytes even if it also has floats, and falls back to its
  // floats when there are no bytes. On its own, a section with both forms is read as floats.
  const std::vector<Case> cases = {
      {true, false, section(floats1.data(), bytes1.data(), 1, 1), {}, kFirstFloats},
      {true, false, section(nullptr, bytes1.data(), 1, 1), {}, kFirstBytes},
      {true, true, section(floats1.data(), nullptr, 1, 1), section(floats2.data(), bytes2.data(), 3, 5), kSecondFloats},
      {true, true, section(nullptr, bytes1.data(), 1, 1), section(floats2.data(), bytes2.data(), 3, 5), kSecondBytes},
      {true, true, section(nullptr, bytes1.data(), 1, 1), section(floats2.data(), nullptr, 3, 5), kSecondFloats},
      {false, true, {}, section(nullptr, bytes2.data(), 3, 5), kSecondBytes},
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    services.log.hasSection[0] = c.first;
    services.log.hasSection[1] = c.second;
    services.log.sections[0] = c.a;
    services.log.sections[1] = c.b;
    count = 0;
    GetVolumeCoefficients(scheduler, request);
    EXPECT_EQ(count, 4) << k;
    for (int ch = 0; ch < 3; ++ch) {
      ASSERT_NE(channels[ch], nullptr);
      for (int s = 0; s < 2; ++s) {
        GiCoefficients9 expected;
        // Each form has its own scale: 1 for the first section's floats, volumeScale = 2 for its
        // bytes, scales[0] = 3 for the second section's floats, and 3 x 5 = 15 for its bytes.
        switch (c.form) {
          case kFirstFloats: expected = ExpectedFloats(floats1, s, ch, 4, 1.0f); break;
          case kFirstBytes: expected = ExpectedBytes(bytes1, s, ch, 4, 2.0f); break;
          case kSecondFloats: expected = ExpectedFloats(floats2, s, ch, 4, 3.0f); break;
          case kSecondBytes: expected = ExpectedBytes(bytes2, s, ch, 4, 15.0f); break;
        }
        // All nine are compared although the sections have four, so the coefficients that were not
        // supplied are checked too.
        for (int i = 0; i < 9; ++i) {
          // The tolerance grows with the value: about 1e-5 near zero and relative to the size
          // beyond that.
          EXPECT_NEAR(channels[ch][s].values[i], expected.values[i], 1e-5f * (1.0f + std::fabs(expected.values[i])))
              << "case " << k << " channel " << ch << " sample " << s << " coefficient " << i;
        }
      }
    }
    release();
  }
  // A refused allocation leaves every output null.
  memory.allocator.failNext = 1;
  // A single request is refused, yet no channel is delivered; the caller gets three arrays or
  // none.
  GetVolumeCoefficients(scheduler, request);
  for (GiCoefficients9* channel : channels) EXPECT_EQ(channel, nullptr);
  // An unknown key has to be found out before memory is requested, so the number of allocations
  // stays the same.
  const size_t before = memory.allocator.allocations.size();
  request.key = Key(8);
  GetVolumeCoefficients(scheduler, request);
  EXPECT_EQ(channels[0], nullptr);
  EXPECT_EQ(memory.allocator.allocations.size(), before);
}

// A setter reaches the engine when the object is known, has what it needs and the value differs
// from the one held. The call log and the dirty flags are checked together, because a skipped call
// must not mark anything either.
TEST(GiObjectSetters, CacheSettersCallTheEngineOnlyWhenSomethingChanges) {
  ScopedCountingAllocator memory;
  ServiceFixture services;
  TestScheduler scheduler;
  int record = 0;
  TestSystem system(Key(1)), bare(Key(2));
  system.data = &record;
  system.cache = Block(5, 0);
  bare.cache = Block(5, 0);  // a cache without a data record is left alone
  TestTable3 object;
  object.sharedCache = Block(5, 0);
  ASSERT_TRUE(scheduler.keyedTables[0].Insert(system.key, &system));
  ASSERT_TRUE(scheduler.keyedTables[0].Insert(bare.key, &bare));
  ASSERT_TRUE(scheduler.keyedTables[3].Insert(Key(3), &object));
  std::vector<std::string>& calls = services.log.calls;

  SetSystemCacheValue(scheduler, {system.key, 0.0f});  // the value it holds
  SetSystemCacheValue(scheduler, {bare.key, 0.5f});
  EXPECT_TRUE(calls.empty());
  // The sum is 0 only if neither flag was set.
  EXPECT_EQ(system.cacheDirty + system.valuesDirty, 0);
  SetSystemCacheValue(scheduler, {system.key, 0.5f});
  EXPECT_EQ(calls, std::vector<std::string>{"update 0"});
  EXPECT_EQ(services.log.value, 0.5f);
  EXPECT_EQ(system.cacheDirty, 1);
  EXPECT_EQ(system.valuesDirty, 1);
  // The value was remembered by the call before, so the same one again adds no entry to the log.
  SetSystemCacheValue(scheduler, {system.key, 0.5f});
  EXPECT_EQ(calls.size(), 1u);

  calls.clear();
  // Cleared by hand, so the 1 expected below was set by the calls in this group.
  system.cacheDirty = 0;
  ResetSystemCache(scheduler, system.key);
  ResetSystemCache(scheduler, bare.key);
  ResetTable3Cache(scheduler, Key(3));
  ResetTable3Cache(scheduler, Key(4));
  MarkSystemCacheDirty(scheduler, system.key);
  // Two of the four resets arrive: the system without a record and the unknown key 4 are passed
  // over.
  EXPECT_EQ(calls, (std::vector<std::string>{"reset 0", "reset table 3"}));
  EXPECT_EQ(system.cacheUpdated, 1);
  EXPECT_EQ(bare.cacheUpdated, 0);
  EXPECT_EQ(system.cacheDirty, 1);

  // Every system cache with its record, then every table-3 cache, with the value as the context.
  calls.clear();
  system.cacheUpdated = 0;
  GiFloatRecord value{0.25f};
  // The system goes through the object transfer and the table-3 object through the per-light one,
  // both at index 0. The system without a record is left out, and its cacheUpdated stays 0.
  RunGiObjectOperation(scheduler, kGiSlotApplyToAllCaches, &value);
  EXPECT_EQ(calls, (std::vector<std::string>{"object 0", "position 0"}));
  EXPECT_EQ(system.cacheUpdated, 1);
  EXPECT_EQ(bare.cacheUpdated, 0);
  calls.clear();
  // The second slot uses index 1. The fixture installs no per-light transfer there, so the table-3
  // object adds nothing to the log.
  RunGiObjectOperation(scheduler, kGiSlotApplyToAllCaches2, &value);
  EXPECT_EQ(calls, std::vector<std::string>{"object 1"});
}

TEST(GiObjectSetters, InputsByKeyWarnOnceAndChangeNothingWhenRefused) {
  ScopedCountingAllocator memory;
  ScopedReportCapture reports;
  TestScheduler scheduler;
  TestSystem system(Key(1));
  ASSERT_TRUE(scheduler.keyedTables[0].Insert(system.key, &system));
  // The key in its descriptor decides which system an input belongs to, so the third one cannot
  // share a request with the first.
  TestInput a(system.key), b(system.key), stranger(Key(2));
  const GiHashKey absent = Key(0xAB, 0xCD);
  TestInput lost(absent), lostToo(absent);

  struct Case {
    std::vector<GiSystemInput*> inputs;
    const char* what;
  };
  const std::vector<Case> refused = {
      {{}, "no inputs"},
      {{&a, &stranger}, "different keys"},
      {{&lost, &lostToo}, "absent system"},
  };
  for (const Case& c : refused) {
    // The captured calls are shared by the whole process; clearing them makes the count of 1
    // belong to this case.
    ScopedReportCapture::Calls().clear();
    GiSystemInputsRequest request;
    request.count = int32_t(c.inputs.size());
    for (size_t i = 0; i < c.inputs.size(); ++i) request.inputs[i] = c.inputs[i];
    SetSystemInputsByKey(scheduler, request);
    EXPECT_EQ(ScopedReportCapture::Calls().size(), 1u) << c.what;
    EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityWarning), 1u) << c.what;
    EXPECT_EQ(system.inputCount, 0) << c.what;
    // The map starts with one position, so a size of 1 means that the refused request left no
    // trace in it.
    EXPECT_EQ(scheduler.countdownMap.size(), 1u) << c.what << ": a refusal adds no input position";
  }
  // The absent system's warning names its key in 32 hexadecimal digits.
  EXPECT_NE(ScopedReportCapture::Calls().back().text.find("00000000000000ABCD00000000000000"), std::string::npos)
      << ScopedReportCapture::Calls().back().text;

  ScopedReportCapture::Calls().clear();
  GiSystemInputsRequest request;
  request.inputs[0] = &a;
  request.inputs[1] = &b;
  request.count = 2;
  // Selects the second of the two inputs as the current one.
  request.index = 1;
  SetSystemInputsByKey(scheduler, request);
  EXPECT_TRUE(ScopedReportCapture::Calls().empty());
  EXPECT_EQ(system.inputCount, 2);
  EXPECT_EQ(system.CurrentInput(), &b);
  // The second input's position joins the input map, solved every cycle.
  ASSERT_EQ(scheduler.countdownMap.count(1), 1u);
  EXPECT_EQ(scheduler.countdownMap.at(1), -1);

  // The clear gives the inputs up; an absent key is reported with the key.
  ClearSystemByKey(scheduler, system.key);
  EXPECT_EQ(system.inputCount, 0);
  // The system stays in its table and is marked as released, rather than being removed by the
  // clear.
  EXPECT_NE(system.flags & kGiObjectFlagReleased, 0u);
  ClearSystemByKey(scheduler, absent);
  // The log was emptied before the accepted request, so this single warning comes from the absent
  // key alone.
  ASSERT_EQ(ScopedReportCapture::Count(kGiSeverityWarning), 1u);
  EXPECT_NE(ScopedReportCapture::Calls().back().text.find("00000000000000ABCD00000000000000"), std::string::npos);
}

// The manager's forms post and wait: inline without a worker, through the ring with one.
void RunManagerQueries(bool withWorker) {
  // Declared first, so that it outlives the manager and the blocks the manager hands out.
  ScopedHeapAllocator heap;
  ServiceFixture services;
  GiManagerSettings settings;
  GiRuntimeManager manager(settings, nullptr);
  GiRuntimeScheduler* scheduler = manager.RuntimeScheduler();
  ASSERT_NE(scheduler, nullptr);
  const uint8_t data[4] = {9, 8, 7, 6};
  TestSystem system(Key(1));
  system.SetData(system.key, data, 4);
  TestVolume volume;
  volume.probeCount = 1;
  // The tables are filled while no worker runs, so no second thread can be reading them during the
  // insertion.
  ASSERT_TRUE(scheduler->keyedTables[0].Insert(system.key, &system));
  ASSERT_TRUE(scheduler->keyedTables[2].Insert(Key(7), &volume));
  if (withWorker) {
    scheduler->StartWorker();
    // Confirms that the calls below really go through the queue; otherwise both tests would take
    // the inline path.
    ASSERT_TRUE(scheduler->QueuesCommands());
  }

  uint32_t bytes = 0;
  // The copy can be checked straight away, because this form returns only after the posted command
  // has run.
  void* copy = manager.GetSystemDataCopy(system.key, &bytes);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Bytes(copy, bytes), Bytes(data, 4));
  GiFree(copy, __FILE__, __LINE__, "test");
  EXPECT_EQ(manager.GetSystemDataCopy(Key(2), &bytes), nullptr);

  GiCoefficients9* channels[3];
  int32_t count = 5, samples = 0;
  // The volume has no data record: one zero-filled sample per channel is delivered, and the count
  // keeps the 5 it was given.
  EXPECT_TRUE(manager.GetVolumeCoefficients(Key(7), channels, &count, &samples));
  EXPECT_EQ(samples, 1);
  EXPECT_EQ(count, 5);
  for (GiCoefficients9* channel : channels) GiFree(channel, __FILE__, __LINE__, "test");

  const float matrix[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
  // Cleared so that the 1 checked after the sync can be put down to the transform.
  scheduler->descriptorsDirty = 0;
  EXPECT_TRUE(manager.ForwardVolumeTransform(Key(7), matrix));
  EXPECT_TRUE(manager.MarkSystemCacheDirty(system.key));
  // With a worker the two commands above may still be queued when their calls return, so the
  // results are read after this wait.
  manager.Sync();
  EXPECT_EQ(std::memcmp(volume.transform, matrix, sizeof matrix), 0);
  EXPECT_EQ(scheduler->descriptorsDirty, 1);
  EXPECT_EQ(system.cacheDirty, 1);
  // The worker is stopped before the tables are emptied, since it could otherwise use them at the
  // same time.
  if (withWorker) scheduler->StopWorker();
  // The system and the volume live on this stack and are destroyed before the manager, so its
  // tables must not keep pointers to them.
  scheduler->keyedTables[0].Clear();
  scheduler->keyedTables[2].Clear();
}

TEST(GiObjectQueries, ManagerPostsAndWaitsInline) { RunManagerQueries(false); }
TEST(GiObjectQueries, ManagerPostsAndWaitsForTheWorker) { RunManagerQueries(true); }

}  // namespace
