// The destroyed event reaches every callback even when no memory is left, on the real heaps.
#include <gtest/gtest.h>

#include "objects/tests/memory/exhausted_heaps.h"
#include "objects/tests/test_classes.h"

namespace {

void CountCall(void* userData, Object*, int32_t) { ++*static_cast<int*>(userData); }

class EventCallbacksOutOfMemoryTest : public ObjectSystemTest {};

TEST_F(EventCallbacksOutOfMemoryTest, APassCallsEveryCallbackWithoutMemory) {
  Thing thing(kTestObjectTag, kCreateRegisterLocked);
  int calls[40] = {};
  for (int& count : calls) thing.AddEventCallback(&CountCall, &count);
  {
    ExhaustedHeaps exhausted;
    thing.InvokeEventCallbacks(kObjectEventDestroyed);
  }
  for (int count : calls) EXPECT_EQ(count, 1);
  ReleaseEventCallbackList(thing.DetachEventList());
}

}  // namespace
