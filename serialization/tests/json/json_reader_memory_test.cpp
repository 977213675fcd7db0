// The JSON reader on the real heaps, where fresh system memory can be refused.
#include <gtest/gtest.h>

#include <string>

#include "platform/os/system_allocator.h"
#include "serialization/json/json_reader.h"

namespace {

bool FailEveryAllocation(size_t, void*) { return true; }

// The library would use a failed allocation unchecked, so a document that cannot fit is refused
// before parsing starts.
TEST(JsonReaderMemory, TextWhoseDocumentWouldNotFitIsRefusedBeforeParsing) {
  std::string text = "{\"a\":[" + std::string(1 << 20, ' ') + "1]}";
  FlexString error;
  SetSystemAllocationFailureHook(FailEveryAllocation, nullptr);
  JsonReader* reader = CreateJsonReader(0, text.c_str(), false, &error);
  SetSystemAllocationFailureHook(nullptr, nullptr);
  EXPECT_EQ(reader, nullptr);
  EXPECT_STREQ(error.CStr(), kJsonTooLargeError);
  DestroyJsonReader(reader);

  reader = CreateJsonReader(0, text.c_str(), false, &error);
  ASSERT_NE(reader, nullptr) << error.CStr();
  DestroyJsonReader(reader);
}

}  // namespace
