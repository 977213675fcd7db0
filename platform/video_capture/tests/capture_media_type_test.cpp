// The capture layer's media-type records freed in their order (block, interface, record) through a
// counting allocator, and the static callback object that no release destroys.
#include "platform/video_capture/capture_media_type.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Allocator that logs each call and tracks the blocks not yet freed; an empty live list at the end
// of a test means that nothing leaked. Allocations are logged with their size, frees without one.
struct CountingMemory {
  std::vector<std::string> events;
  std::vector<void*> live;
  // The functions are static because the allocator table holds plain function pointers; user
  // carries the object instead.
  static void* Allocate(size_t size, void* user) {
    auto* self = static_cast<CountingMemory*>(user);
    void* block = std::malloc(size);
    self->events.push_back("allocate " + std::to_string(size));
    self->live.push_back(block);
    return block;
  }
  static void Release(void* block, void* user) {
    auto* self = static_cast<CountingMemory*>(user);
    self->events.push_back("free");
    // Removed from the list before the memory goes, so no freed pointer is compared or kept.
    std::erase(self->live, block);
    std::free(block);
  }
};

// An interface that logs its releases into the same list.
class LoggedUnknown final : public IUnknown {
 public:
  explicit LoggedUnknown(std::vector<std::string>* log) : log_(log) {}
  HRESULT QueryInterface(const GUID&, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The count starts at 0 rather than 1, so it equals the references held by records. AddRef is
  // left out of the log, which shows releases only.
  uint32_t AddRef() override { return static_cast<uint32_t>(++count); }
  uint32_t Release() override {
    log_->push_back("release");
    return static_cast<uint32_t>(--count);
  }
  int count = 0;

 private:
  std::vector<std::string>* log_;
};

// Installs the counting allocator around each test.
class CaptureMediaTypes : public testing::Test {
 protected:
  void SetUp() override {
    const CaptureTaskMemory counted{&CountingMemory::Allocate, &CountingMemory::Release, &memory};
    SetCaptureTaskMemory(&counted);
  }
  // The installed table points at the memory member, so the C library's functions go back before
  // the fixture is destroyed.
  void TearDown() override { SetCaptureTaskMemory(nullptr); }
  CountingMemory memory;
};

TEST_F(CaptureMediaTypes, ARecordWithoutAFormatBlockFreesOnlyItself) {
  CaptureMediaType* record = NewCaptureMediaType(nullptr, 0, nullptr);
  ASSERT_NE(record, nullptr);
  // Drops the allocation's event, so that the list below holds just what freeing does.
  memory.events.clear();
  FreeCaptureMediaType(record);
  EXPECT_EQ(memory.events, (std::vector<std::string>{"free"}));
  EXPECT_TRUE(memory.live.empty());
  FreeCaptureMediaType(nullptr);  // nothing at all
  EXPECT_EQ(memory.events.size(), 1u);
}

TEST_F(CaptureMediaTypes, ABlockThenTheInterfaceThenTheRecord) {
  // Shares the allocator's event list, so that block frees and interface releases appear in one
  // sequence.
  LoggedUnknown unknown(&memory.events);
  const CaptureCapability capability{1, 2, 640, 480, 1, 1, 333333, 666666, 7};
  CaptureMediaType* record = NewCaptureMediaType(&capability, sizeof capability, &unknown);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(unknown.count, 1);
  // Reading back through the record shows that the block is a faithful copy: the third initializer
  // returns as maxWidth, the last as subtype.
  CaptureCapability read;
  ASSERT_TRUE(ReadCaptureCapability(*record, &read));
  EXPECT_EQ(read.maxWidth, 640);
  EXPECT_EQ(read.subtype, 7u);
  memory.events.clear();
  FreeCaptureMediaType(record);
  // The first free is the format block and the second is the record, which has to go last because
  // its fields are read for the earlier steps.
  EXPECT_EQ(memory.events, (std::vector<std::string>{"free", "release", "free"}));
  EXPECT_EQ(unknown.count, 0);  // released exactly once
  EXPECT_TRUE(memory.live.empty());
}

// A layer with three formats: every record holds a reference to the callback object and is freed
// whole.
class ThreeFormatBackend final : public CaptureBackend {
 public:
  int32_t CountDevices() override { return 1; }
  bool GetDeviceName(int32_t, char*, size_t) override { return false; }
  // Honours the capacity as a real backend does: 2 gives 2 entries, 8 gives 3. The widths 100, 200
  // and 300 identify the entries and their order.
  int32_t GetCapabilities(int32_t, CaptureCapability* out, size_t capacity) override {
    const int32_t n = capacity < 3 ? static_cast<int32_t>(capacity) : 3;
    for (int32_t i = 0; i < n; ++i) out[i] = CaptureCapability{0, 0, 100 * (i + 1), 100, 1, 1, 0, 0, 0};
    return n;
  }
  bool GetCurrentSize(int32_t, int32_t*, int32_t*) override { return false; }
  bool SelectInput(int32_t, int32_t) override { return false; }
  bool Start(int32_t, int32_t, int32_t, uint32_t, int64_t, CaptureSampleReceiver*) override { return false; }
  void Stop(int32_t) override {}
};

TEST_F(CaptureMediaTypes, TheFormatQueryHandsOutOneRecordPerCapability) {
  ThreeFormatBackend backend;
  CaptureMediaType* records[8] = {};
  // The smaller limit comes from the caller here; in the next query the backend's three formats
  // are the limit.
  ASSERT_EQ(QueryCaptureMediaTypes(backend, 0, records, 2), 2);  // at most the capacity
  for (int i = 0; i < 2; ++i) FreeCaptureMediaType(records[i]);
  ASSERT_EQ(QueryCaptureMediaTypes(backend, 0, records, 8), 3);
  for (int i = 0; i < 3; ++i) {
    CaptureCapability read;
    ASSERT_TRUE(ReadCaptureCapability(*records[i], &read));
    EXPECT_EQ(read.maxWidth, 100 * (i + 1));
    // Compares addresses: the records share one callback object rather than holding copies.
    EXPECT_EQ(records[i]->unknown, &GetCaptureCallback());
    FreeCaptureMediaType(records[i]);
  }
  EXPECT_TRUE(memory.live.empty());
}

TEST_F(CaptureMediaTypes, TheCallbackObjectOutlivesEveryRelease) {
  IUnknown& callback = GetCaptureCallback();
  void* found = nullptr;
  const GUID anyId{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  EXPECT_EQ(callback.QueryInterface(anyId, &found), S_OK);
  EXPECT_EQ(found, &callback);
  EXPECT_EQ(callback.AddRef(), 1u);
  // Far more releases than references; an object that counted would have reached zero long before
  // the end.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(callback.Release(), 2u);
  // Still the same live object: it answers as before.
  found = nullptr;
  // A different id gets the same answer, since QueryInterface does not look at it.
  EXPECT_EQ(callback.QueryInterface(GUID{}, &found), S_OK);
  EXPECT_EQ(found, &GetCaptureCallback());
  EXPECT_EQ(callback.AddRef(), 1u);
}

}  // namespace
