// The queue worker in both modes (its own thread and at once on the caller's): the state fix-ups of a
// batch and of an external list, ring order and a writer outrunning the reader, object release,
// the queue wait, and what direct mode does before returning.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <string>

#include "foundation/memory/ref_counted.h"
#include "graphics/d3d12/d3d12_swap_chain.h"
#include "graphics/d3d12/d3d12_worker.h"
#include "graphics/d3d12/tests/d3d12_services_fixture.h"

namespace {

// Builds the exact log text expected for a single whole-resource transition; 4294967295 is
// 0xFFFFFFFF, the subresource index Direct3D 12 uses for all subresources. States are printed as
// upper-case hex without padding, so Barrier(p, 0x1, 0x800) ends in "0x1->0x800 flags 0])". The
// tests compare whole strings, so this must match the logged format to the character.
std::string Barrier(const void* resource, uint32_t before, uint32_t after) {
  char text[160];
  snprintf(text, sizeof(text), "ResourceBarrier(1, [transition res:%p sub 4294967295 0x%X->0x%X flags 0])", resource,
           before, after);
  return text;
}

// A list appears in the log by its address, so the tests must take the pointer from GetList before
// submitting to recognise it later.
std::string ListText(const void* list) {
  char text[48];
  snprintf(text, sizeof(text), "list:%p", list);
  return text;
}

// The size test comes first because text.size() - tail.size() is unsigned and would wrap for a
// tail longer than the text. Suffix checks are used where the log line starts with a fix-up list,
// whose address the tests do not know.
bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Makes destruction visible from outside: the counter goes up once for each destructor run, so 1
// means released exactly once.
class CountedObject : public RefCounted {
 public:
  explicit CountedObject(int* destroyed) : destroyed_(destroyed) {}
  ~CountedObject() override { ++*destroyed_; }

 private:
  // Not owned; the int must outlive the object, which may be destroyed on the worker's thread.
  int* destroyed_;
};

// The parameter is the worker's mode: true gives it a thread of its own, false runs commands on
// the caller. Each TEST_P below runs once for either value, so expectations must hold in both
// unless the test skips one.
class D3D12Workers : public D3D12ServicesTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    D3D12ServicesTest::SetUp();
    ASSERT_TRUE(worker.Construct(GetParam()));
    ASSERT_TRUE(worker.Start());
  }
  void TearDown() override {
    // The order matters: Stop ends command processing, the fence wait lets the queue finish what
    // was submitted, and only then are the worker and the command lists destroyed. Clearing the
    // lists earlier could free one that is still executing.
    worker.Stop();
    frameFence.WaitFor(frameFence.nextValue);
    worker.Destroy();
    lists.clear();
    D3D12ServicesTest::TearDown();
  }

  // The fixture owns the list until TearDown. Holding it through unique_ptr keeps the returned
  // pointer valid when the vector grows.
  D3D12CommandList* NewList() {
    lists.push_back(std::make_unique<D3D12CommandList>());
    EXPECT_TRUE(lists.back()->Construct());
    return lists.back().get();
  }
  // Signals the next frame value through the worker and waits for it: everything written before ran.
  uint64_t Drain() {
    // Commands run in the order written, so once this value is reached the earlier ones have been
    // carried out and the log can be read. Tests pass nextValue + 1 to a submission because that
    // is the value the following Drain signals.
    const uint64_t value = frameFence.NextValue();
    worker.SignalFence(value);
    EXPECT_GE(frameFence.WaitFor(value), value);
    return value;
  }
  // Returns the last matching log entry, or an empty string when nothing was executed since the
  // log was cleared.
  std::string LastExecution() {
    std::string found;
    for (const std::string& entry : Calls("ExecuteCommandLists")) found = entry;
    return found;
  }

  D3D12Worker worker;
  std::vector<std::unique_ptr<D3D12CommandList>> lists;
};

// Shows where each missing transition goes. The worker knows the registered resource in 0x1 while
// A starts with it in 0x800, so a fix-up list runs before A. B wants it in 0x4, and that barrier
// can still be appended to A, which is open until the batch is submitted.
TEST_P(D3D12Workers, ABatchGetsAFixupListFirstAndTheNextListsTransitionsAppended) {
  ID3D12Resource* registered = MakeBuffer(D3D12_HEAP_TYPE_DEFAULT, 256, D3D12_RESOURCE_STATE_COMMON);
  ID3D12Resource* untracked = MakeBuffer(D3D12_HEAP_TYPE_DEFAULT, 256, D3D12_RESOURCE_STATE_COMMON);
  ASSERT_NE(registered, nullptr);
  ASSERT_NE(untracked, nullptr);
  // Only this resource becomes known to the worker; the other one is left out on purpose, so that
  // its mismatches must be ignored.
  worker.SetResourceState(registered, 0x1);

  D3D12CommandList* a = NewList();
  D3D12CommandList* b = NewList();
  a->TransitionResource(registered, 0x800);
  // A's own command: the untracked resource changes state inside A.
  a->TransitionResource(untracked, 0x4);
  a->TransitionResource(untracked, 0x800);
  b->TransitionResource(registered, 0x4);
  b->TransitionResource(untracked, 0x80);  // differs from A's end, but nobody tracks it
  ID3D12GraphicsCommandList* listA = a->GetList();
  ID3D12GraphicsCommandList* listB = b->GetList();

  control->ClearLog();
  D3D12CommandList* batch[2] = {a, b};
  const uint64_t value = frameFence.nextValue + 1;
  worker.SubmitCommandLists(value, batch, 2);
  EXPECT_EQ(Drain(), value);

  const std::string executed = LastExecution();
  // rfind with position 0 can match only at the start, so this is a prefix test. Three lists are
  // expected: the fix-up list, A and B.
  EXPECT_EQ(executed.rfind("ExecuteCommandLists(3, [list:", 0), 0u) << executed;
  EXPECT_NE(executed.find("{" + Barrier(registered, 0x1, 0x800) + "}, " + ListText(listA)), std::string::npos)
      << executed;
  // A holds its own 0x4->0x800 barrier first and the appended 0x800->0x4 after it; B stays empty
  // because its first uses are settled before it runs.
  EXPECT_TRUE(EndsWith(executed, ListText(listA) + " {" + Barrier(untracked, 0x4, 0x800) + "; " +
                                     Barrier(registered, 0x800, 0x4) + "}, " + ListText(listB) + " {}])"))
      << executed;
  uint32_t state = 0;
  ASSERT_TRUE(worker.GetResourceState(registered, &state));
  EXPECT_EQ(state, 0x4u);
  EXPECT_FALSE(worker.GetResourceState(untracked, &state));
  // The fence has already passed here, yet the fix-up list still counts as in flight; the Present
  // further down is what moves it to the free ones.
  EXPECT_EQ(worker.GetInFlightFixupCount(), 1u);

  // The next batch needs nothing: no fix-up list; a forgotten resource is left alone.
  D3D12CommandList* c = NewList();
  // The previous batch left this resource in 0x4, so asking for 0x4 again calls for no barrier.
  c->TransitionResource(registered, 0x4);
  D3D12CommandList* d = NewList();
  d->TransitionResource(untracked, 0x1);
  worker.ForgetResource(untracked);
  ID3D12GraphicsCommandList* listC = c->GetList();
  ID3D12GraphicsCommandList* listD = d->GetList();
  control->ClearLog();
  D3D12CommandList* next[2] = {c, d};
  worker.SubmitCommandLists(frameFence.nextValue + 1, next, 2);
  Drain();
  EXPECT_EQ(LastExecution(), "ExecuteCommandLists(2, [" + ListText(listC) + " {}, " + ListText(listD) + " {}])");

  // Presenting after the fence passed hands the fix-up list back.
  D3D12SwapChain chain(D3D12SwapChain::kFlagMainWindow);
  worker.Present(&chain, 0, 0);
  Drain();
  EXPECT_EQ(chain.presentCalls, 1u);
  EXPECT_EQ(worker.GetInFlightFixupCount(), 0u);
  EXPECT_EQ(worker.GetFreeFixupCount(), 1u);
}

// A closed list from elsewhere cannot take appended barriers, so its records state what each
// resource must be in before and will be in after. A fix-up list is needed only if a start state
// differs from the tracked one.
TEST_P(D3D12Workers, AnExternalListGetsAFixupListOnlyWhenARecordDiffers) {
  ID3D12Resource* first = MakeBuffer(D3D12_HEAP_TYPE_DEFAULT, 256, D3D12_RESOURCE_STATE_COMMON);
  ID3D12Resource* second = MakeBuffer(D3D12_HEAP_TYPE_DEFAULT, 256, D3D12_RESOURCE_STATE_COMMON);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  worker.SetResourceState(first, 0x4);
  worker.SetResourceState(second, 0x80);
  D3D12CommandList* external = NewList();
  ID3D12GraphicsCommandList* list = external->GetList();
  external->Close();

  struct Case {
    uint32_t secondStart;
    uint32_t executed;
  } cases[] = {{0x80, 1}, {0x800, 2}};
  // With second tracked in 0x80, a record starting at 0x80 executes the list alone, while one
  // starting at 0x800 puts a list with 0x80->0x800 in front. In both cases the record's end state
  // becomes the tracked one.
  for (const Case& test : cases) {
    // The previous round left the resources in 0x1 and 0x800, so both are put back before each
    // case.
    worker.SetResourceState(first, 0x4);
    worker.SetResourceState(second, 0x80);
    const D3D12ResourceStateRecord records[2] = {{first, 0x4, 0x1}, {second, test.secondStart, 0x800}};
    control->ClearLog();
    worker.SubmitExternalCommandList(frameFence.nextValue + 1, list, records, 2);
    Drain();
    const std::string executed = LastExecution();
    if (test.executed == 1) {
      EXPECT_EQ(executed, "ExecuteCommandLists(1, [" + ListText(list) + " {}])");
    } else {
      EXPECT_EQ(executed.rfind("ExecuteCommandLists(2, [list:", 0), 0u) << executed;
      EXPECT_TRUE(EndsWith(executed, "{" + Barrier(second, 0x80, 0x800) + "}, " + ListText(list) + " {}])"))
          << executed;
    }
    uint32_t state = 0;
    ASSERT_TRUE(worker.GetResourceState(first, &state));
    EXPECT_EQ(state, 0x1u);
    ASSERT_TRUE(worker.GetResourceState(second, &state));
    EXPECT_EQ(state, 0x800u);
  }
}

TEST_P(D3D12Workers, CommandsRunInRingOrderAndAFullRingLosesNothing) {
  D3D12CommandList* a = NewList();
  a->GetList();
  D3D12SwapChain chain(D3D12SwapChain::kFlagMainWindow);
  control->ClearLog();
  D3D12CommandList* batch[1] = {a};
  const uint64_t value = frameFence.NextValue();
  worker.SubmitCommandLists(value, batch, 1);
  worker.SignalFence(value);
  worker.Present(&chain, 0, 0);
  // 10,000 signals of 16 bytes each are more than twice the ring. Quit comes after them all, so
  // once the thread has ended every one of them has reached the queue.
  const uint64_t start = frameFence.nextValue;
  constexpr uint64_t kSignals = 10000;
  // These values are computed rather than taken with NextValue, so frameFence.nextValue stays at
  // start while the queue signals past it.
  for (uint64_t i = 1; i <= kSignals; ++i) worker.SignalFence(start + i);
  worker.Stop();
  EXPECT_EQ(chain.presentCalls, 1u);
  // The last of them completes, however the layer ordered the signals that completed together.
  EXPECT_EQ(frameFence.WaitFor(start + kSignals), start + kSignals);

  const int32_t executed = control->FindCall("ExecuteCommandLists", 0);
  ASSERT_GE(executed, 0);
  // The search starts at the execution's log index, so finding all the signals after it also
  // proves that the batch went first.
  const std::vector<std::string> signals = Calls("Signal", executed);
  // One signal for the batch plus the 10,000 of the loop: entry 0 carries value and entry i
  // carries start + i, with no gap, repeat or swap.
  ASSERT_EQ(signals.size(), kSignals + 1);
  for (uint64_t i = 0; i <= kSignals; ++i) {
    ASSERT_EQ(signals[i], "Signal(ptr, " + std::to_string(i == 0 ? value : start + i) + ")") << i;
  }
}

TEST_P(D3D12Workers, ReleasedObjectsGoAfterEarlierCommandsAndTheQueueWaitsForCopies) {
  int destroyed = 0;
  void* memory = AllocateTagged(sizeof(CountedObject), 16, kMemoryTagCommandStreamObject, 0, __FILE__, __LINE__);
  ASSERT_NE(memory, nullptr);
  // The test never deletes the object. Its destructor is run by the release command, so the
  // counter may be read only after Drain.
  worker.ReleaseObject(new (memory) CountedObject(&destroyed));
  Drain();
  EXPECT_EQ(destroyed, 1);

  control->ClearLog();
  // The wait is held back and goes to the queue with the next submission; afterwards the pending
  // value reads 0 again.
  worker.SetQueueWait(7);
  D3D12CommandList* a = NewList();
  a->GetList();
  D3D12CommandList* batch[1] = {a};
  worker.SubmitCommandLists(frameFence.nextValue + 1, batch, 1);
  const uint64_t value = frameFence.NextValue();
  worker.SignalFence(value);
  // The direct queue waits before the batch; the copy queue then reaches the value it waits for.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (control->FindCall("Wait", 0) < 0 && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
  // Copy value 7 is signalled only after the wait was logged, so the wait is really pending at
  // that time. The loop gives up after 30 seconds, and the ASSERT_GE below then reports the
  // missing call.
  ASSERT_TRUE(D3D12Succeeded(copyFence.Signal(7, GetD3D12CopyQueue())));
  EXPECT_GE(frameFence.WaitFor(value), value);
  const int32_t wait = control->FindCall("Wait", 0);
  ASSERT_GE(wait, 0);
  EXPECT_EQ(std::string(control->GetLogEntry(wait)), "Wait(ptr, 7)");
  EXPECT_GT(control->FindCall("ExecuteCommandLists", 0), wait);
  EXPECT_EQ(worker.GetPendingQueueWait(), 0u);
}

TEST_P(D3D12Workers, DirectModeRunsEachCommandBeforeItReturns) {
  if (GetParam()) GTEST_SKIP() << "the direct mode alone";
  EXPECT_FALSE(worker.HasThread());
  control->ClearLog();
  const uint64_t value = frameFence.NextValue();
  worker.SignalFence(value);
  // There is no Drain before this check: the call must already be in the log when SignalFence
  // returns.
  EXPECT_EQ(Calls("Signal"), std::vector<std::string>{"Signal(ptr, " + std::to_string(value) + ")"});

  ID3D12Resource* resource = MakeBuffer(D3D12_HEAP_TYPE_DEFAULT, 256, D3D12_RESOURCE_STATE_COMMON);
  ASSERT_NE(resource, nullptr);
  worker.SetResourceState(resource, 0x1);
  D3D12CommandList* a = NewList();
  a->TransitionResource(resource, 0x4);
  D3D12CommandList* batch[1] = {a};
  worker.SubmitCommandLists(frameFence.nextValue + 1, batch, 1);
  // Tracked 0x1 against the list's 0x4 needs one fix-up list, counted as soon as the submission
  // returns. After the fence wait, Present moves it from in flight to free.
  EXPECT_EQ(worker.GetInFlightFixupCount(), 1u);
  const uint64_t done = frameFence.NextValue();
  worker.SignalFence(done);
  frameFence.WaitFor(done);
  D3D12SwapChain chain(D3D12SwapChain::kFlagMainWindow);
  worker.Present(&chain, 0, 0);
  EXPECT_EQ(worker.GetInFlightFixupCount(), 0u);
  EXPECT_EQ(worker.GetFreeFixupCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(BothModes, D3D12Workers, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Thread" : "Direct"; });

}  // namespace
