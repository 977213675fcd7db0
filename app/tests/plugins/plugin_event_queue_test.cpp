/*
 * Checks the queue that carries events from plug-ins to listeners. Posting copies the payload into
 * a ring, and a dispatch later hands each event to the listeners of its id, newest first, and then
 * to that id's handler. The tests watch this through TestListener objects that write their tags
 * into one shared list, so a single comparison shows both who was called and in what order. The
 * fixture creates the queue before each test and destroys it afterwards.
 */
#include "app/plugins/plugin_event_queue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "foundation/tests/report_capture.h"

namespace {

// The two ids differ only in their last word, so a lookup that ignored it would deliver one event
// to the other's listeners.
constexpr PluginGuid kEventA = {{0xA, 0, 0, 1}};
constexpr PluginGuid kEventB = {{0xA, 0, 0, 2}};

// A listener that appends its tag to a shared order list and keeps the payloads it saw.
struct TestListener {
  PluginEventListener base;  // first, so the queue's pointer is the listener's
  PluginGuid id;
  int tag;
  std::vector<int>* order;
  std::vector<std::string> payloads;
  // Handed out by GetCompanion. Null means there is none; otherwise registering this listener also
  // makes the companion the handler of the companion's own id.
  PluginEventListener* companion = nullptr;
  PluginEventQueue* unregisterFrom = nullptr;  // unregisters itself from this queue when called
  // OnEvent is not told the length, so the test sets here how many bytes to copy. It must not
  // exceed what was posted.
  size_t payloadSize = 4;

  // A static function, because the operations table holds plain function pointers. The cast back
  // to TestListener relies on base being the first member.
  static void OnEvent(PluginEventListener* self, const PluginGuid*, const void* payload) {
    TestListener* listener = reinterpret_cast<TestListener*>(self);
    listener->order->push_back(listener->tag);
    listener->payloads.emplace_back(static_cast<const char*>(payload), listener->payloadSize);
    // Comes last, so the event that triggers the removal is still recorded.
    if (listener->unregisterFrom != nullptr) listener->unregisterFrom->UnregisterListener(self);
  }
  static void GetEventId(PluginEventListener* self, PluginGuid* id) {
    *id = reinterpret_cast<TestListener*>(self)->id;
  }
  static PluginEventListener* GetCompanion(PluginEventListener* self) {
    return reinterpret_cast<TestListener*>(self)->companion;
  }
  static constexpr PluginEventListenerOperations kOperations = {OnEvent, GetEventId, GetCompanion};

  TestListener(PluginGuid listenedId, int listenerTag, std::vector<int>* sharedOrder)
      : base{&kOperations, nullptr}, id(listenedId), tag(listenerTag), order(sharedOrder) {}
};

class PluginEventQueueTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(EnsurePluginEventQueue(), nullptr); }
  void TearDown() override { DestroyPluginEventQueue(); }
  PluginEventQueue& Queue() { return *GetPluginEventQueue(); }
  std::vector<int> order;
};

TEST_F(PluginEventQueueTest, ListenersRunNewestFirstThenTheHandler) {
  TestListener first(kEventA, 1, &order);
  TestListener second(kEventA, 2, &order);
  TestListener handler(kEventA, 9, &order);
  TestListener other(kEventB, 5, &order);
  Queue().RegisterListener(&first.base);
  Queue().RegisterListener(&second.base);
  Queue().SetHandler(&handler.base);
  Queue().RegisterListener(&other.base);
  ASSERT_TRUE(Queue().QueueEvent(kEventA, "abcd", 4));
  ASSERT_TRUE(Queue().QueueEvent(PluginGuid{{0xDEAD, 0, 0, 0}}, "none", 4));  // no entry: dropped
  EXPECT_TRUE(order.empty());
  DispatchPluginEvents();
  // The handler runs last although it was set before the last registration. Tag 5 is missing
  // because that listener waits for the other id.
  EXPECT_EQ(order, (std::vector<int>{2, 1, 9}));
  EXPECT_EQ(first.payloads, std::vector<std::string>{"abcd"});
  // Through the plug-in's view of the queue, with a listener that unregisters itself while called.
  order.clear();
  // The first event gives 2, 1, 9: the listener removes itself during the call and the ones after
  // it still run. The second event was already queued by then, yet gives only 1, 9.
  second.unregisterFrom = &Queue();
  PluginEventQueueInterface* view = &Queue();
  ASSERT_TRUE(view->operations->QueueEvent(view, &kEventA, "efgh", 4));
  ASSERT_TRUE(view->operations->QueueEvent(view, &kEventA, "ijkl", 4));
  DispatchPluginEvents();
  EXPECT_EQ(order, (std::vector<int>{2, 1, 9, 1, 9}));
}

TEST_F(PluginEventQueueTest, AnEventFromAWorkerArrivesAtTheNextDispatch) {
  TestListener listener(kEventA, 1, &order);
  listener.payloadSize = 8;
  Queue().RegisterListener(&listener.base);
  std::thread worker([this] { EXPECT_TRUE(Queue().QueueEvent(kEventA, "worker!!", 8)); });
  worker.join();
  // Nothing has run on the worker: posting only stores the event, and the listener is called from
  // the dispatch below.
  EXPECT_TRUE(order.empty());
  DispatchPluginEvents();
  EXPECT_EQ(listener.payloads, std::vector<std::string>{"worker!!"});
  // A delivered event leaves the queue, so a second dispatch adds nothing.
  DispatchPluginEvents();
  EXPECT_EQ(order.size(), 1u);
}

TEST_F(PluginEventQueueTest, PayloadsAboveTheLimitAreRefused) {
  TestListener listener(kEventA, 1, &order);
  listener.payloadSize = kPluginEventMaxPayload;
  Queue().RegisterListener(&listener.base);
  std::string largest(kPluginEventMaxPayload, 'x');
  // A different last byte makes a copy that stops one byte short fail the comparison.
  largest.back() = 'z';
  std::string tooLarge(kPluginEventMaxPayload + 1, 'y');
  ReportCapture reports;
  EXPECT_TRUE(Queue().QueueEvent(kEventA, largest.data(), static_cast<uint32_t>(largest.size())));
  EXPECT_FALSE(Queue().QueueEvent(kEventA, tooLarge.data(), static_cast<uint32_t>(tooLarge.size())));
  // The size has to be refused before the null pointer is read. It also lies close enough to the
  // 32-bit limit that adding a 20-byte header would wrap it to 4, which a check made after the
  // addition would accept.
  EXPECT_FALSE(Queue().QueueEvent(kEventA, nullptr, 0xFFFFFFF0u));
  EXPECT_EQ(reports.Count(), 2u);
  DispatchPluginEvents();
  EXPECT_EQ(listener.payloads, std::vector<std::string>{largest});
}

TEST_F(PluginEventQueueTest, BuiltinEventsRegisterAndUnregisterListenersAtTheNextDispatch) {
  TestListener handler(kEventB, 7, &order);
  TestListener listener(kEventA, 1, &order);
  listener.companion = &handler.base;  // becomes the handler of its own id
  // The payload of the built-in events is the pointer itself, so its address is posted and the
  // queue copies the pointer's bytes. The listener must outlive its registration.
  PluginEventListener* pointer = &listener.base;
  ASSERT_TRUE(Queue().QueueEvent(kRegisterListenerEventId, &pointer, sizeof(pointer)));
  EXPECT_EQ(order.size(), 0u);
  // Delivered in posting order: the registration runs first, so the event after it reaches the
  // listener in the same dispatch.
  ASSERT_TRUE(Queue().QueueEvent(kEventA, "zero", 4));
  DispatchPluginEvents();
  EXPECT_EQ(order, std::vector<int>{1});
  ASSERT_TRUE(Queue().QueueEvent(kEventA, "once", 4));
  ASSERT_TRUE(Queue().QueueEvent(kEventB, "hand", 4));
  ASSERT_TRUE(Queue().QueueEvent(kUnregisterListenerEventId, &pointer, sizeof(pointer)));
  ASSERT_TRUE(Queue().QueueEvent(kEventA, "gone", 4));
  DispatchPluginEvents();
  // "once" adds 1 and "hand" adds 7 through the companion. "gone" was posted after the
  // unregistration, so it finds no listener.
  EXPECT_EQ(order, (std::vector<int>{1, 1, 7}));
  EXPECT_EQ(listener.payloads, (std::vector<std::string>{"zero", "once"}));
}

TEST_F(PluginEventQueueTest, AFullRingOnTheOwnerDeliversTheOlderEventsAtOnce) {
  TestListener listener(kEventA, 1, &order);
  Queue().RegisterListener(&listener.base);
  std::string payload(kPluginEventMaxPayload, 'p');
  // Each event takes its payload plus 20 bytes of the ring. The division gives about how many fit,
  // and ten more force an overflow.
  const int events = static_cast<int>(kPluginEventRingSize / (payload.size() + 20)) + 10;
  for (int i = 0; i < events; ++i) {
    // Numbers each event in its first four bytes. Reusing one buffer works only because the queue
    // copies the payload when it is posted.
    std::memcpy(payload.data(), &i, sizeof(i));
    ASSERT_TRUE(Queue().QueueEvent(kEventA, payload.data(), static_cast<uint32_t>(payload.size())));
  }
  // Some events were delivered from within QueueEvent, before any dispatch, and the rest are still
  // waiting.
  EXPECT_GT(order.size(), 0u);
  EXPECT_LT(order.size(), static_cast<size_t>(events));
  DispatchPluginEvents();
  ASSERT_EQ(order.size(), static_cast<size_t>(events));
  for (int i = 0; i < events; ++i) {
    int stored = -1;
    std::memcpy(&stored, listener.payloads[i].data(), sizeof(stored));
    // Event i carries the number i, so nothing was lost and no newer event overtook an older one
    // when the ring filled up.
    EXPECT_EQ(stored, i);
  }
}

TEST_F(PluginEventQueueTest, TheQueueIsPublishedInTheInterfaceTable) {
  EXPECT_EQ(GetPluginInterface(kPluginEventQueueInterfaceId),
            static_cast<PluginEventQueueInterface*>(GetPluginEventQueue()));
  EXPECT_EQ(EnsurePluginEventQueue(), GetPluginEventQueue());
  // Destroying the queue must also withdraw it from the table, or plug-ins would still find a
  // pointer to a dead object. A new queue can be created afterwards, and TearDown destroys that
  // one.
  DestroyPluginEventQueue();
  EXPECT_EQ(GetPluginEventQueue(), nullptr);
  EXPECT_EQ(GetPluginInterface(kPluginEventQueueInterfaceId), nullptr);
  EXPECT_NE(EnsurePluginEventQueue(), nullptr);
}

}  // namespace
