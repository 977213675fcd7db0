// Helpers of the JSON archive tests: a writer's document as compact text, and a reader over a text.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "serialization/json/json_reader.h"
#include "serialization/json/json_writer.h"

inline std::string JsonText(const JsonWriter& writer, bool pretty = false) {
  FlexString out;
  EXPECT_TRUE(writer.ToText(out, pretty));
  return std::string(out.CStr(), out.Size());
}

// Parses text or fails the test with the reader's reason.
inline void OpenJson(JsonReader& reader, const char* text, ArchiveFlags flags = 0) {
  FlexString error;
  ASSERT_TRUE(reader.Construct(text, flags, kMemoryTagDefault, false, &error)) << error.CStr();
}
