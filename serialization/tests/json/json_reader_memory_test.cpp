// The JSON reader on the real heaps, where fresh system memory can be refused.
#include <gtest/gtest.h>

#include <string>

#include "platform/os/system_allocator.h"
#include "serialization/json/json_reader.h"

namespace {

bool FailEveryAllocation(size_t, void*) { return true; }
bool FailLargeAllocations(size_t size, void* limit) { return size > *static_cast<size_t*>(limit); }

// Each case fails where the document's storage is taken: the copy of the text, or (text that fits,
// a document that does not) the parse stack and the element array while parsing. Either way the
// text is refused with the same message, and the same text reads once memory is back.
TEST(JsonReaderMemory, TextWhoseDocumentDoesNotFitIsRefused) {
  std::string blank = "{\"a\":[" + std::string(1 << 24, ' ') + "1]}";
  std::string elements = "{\"a\":[";
  for (int i = 0; i < 100000; ++i) elements += "0,";
  elements += "1]}";
  size_t limit = 1 << 20;  // above the text, below its document
  const struct {
    const std::string* text;
    SystemAllocationFailureHook hook;
  } cases[] = {{&blank, FailEveryAllocation}, {&elements, FailLargeAllocations}};
  for (const auto& c : cases) {
    FlexString error;
    SetSystemAllocationFailureHook(c.hook, &limit);
    JsonReader* reader = CreateJsonReader(0, c.text->c_str(), false, &error);
    SetSystemAllocationFailureHook(nullptr, nullptr);
    EXPECT_EQ(reader, nullptr);
    EXPECT_STREQ(error.CStr(), kJsonTooLargeError);
    DestroyJsonReader(reader);

    reader = CreateJsonReader(0, c.text->c_str(), false, &error);
    ASSERT_NE(reader, nullptr) << error.CStr();
    DynamicArray<int32_t> values;
    reader->ReadInt32Array(&values, "a");
    EXPECT_EQ(values.size, c.text == &blank ? 1u : 100001u);
    EXPECT_EQ(values.data[values.size - 1], 1);
    values.FreeStorage();
    DestroyJsonReader(reader);
  }
}

}  // namespace
