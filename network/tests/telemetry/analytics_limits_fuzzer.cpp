// Arbitrary configuration documents for the analytics limits reader, then arbitrary parameter names
// and texts for the adders of one custom event.
#include <cstddef>
#include <cstdint>
#include <string>

#include "network/telemetry/analytics_records.h"
#include "network/telemetry/analytics_session.h"
#include "serialization/json/json_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // The first half as a document, the rest as name and text pairs split at zero bytes.
  const size_t half = size / 2;
  {
    JsonDocument document;
    document.Parse(text.data(), half);
    AnalyticsSession* session = CreateAnalyticsSession();
    if (session != nullptr) {
      session->ReadLimits(&document);
      session->Release();
    }
  }
  CustomEventRecord record("fuzz");
  size_t position = half;
  uint32_t kind = 0;
  while (position < size) {
    size_t end = text.find('\0', position);
    if (end == std::string::npos) end = size;
    const std::string name = text.substr(position, end - position);
    switch (kind++ % 6) {
      case 0: record.AddText(name.c_str(), text.c_str() + position); break;
      case 1: record.AddBool(name.c_str(), true); break;
      case 2: record.AddInt32(name.c_str(), static_cast<int32_t>(end)); break;
      case 3: record.AddUInt32(name.c_str(), static_cast<uint32_t>(end)); break;
      case 4: record.AddUInt64(name.c_str(), end); break;
      default: record.AddDouble(name.c_str(), static_cast<double>(end) / 3.0); break;
    }
    position = end + 1;
  }
  (void)RecordToEventText(record, 0, nullptr);
  return 0;
}
