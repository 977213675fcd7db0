// Arbitrary bytes split at NULs into a folder name, an events file, a context file and a key file:
// written as a batch folder and found by the uploader's scan, which loads what it can and removes
// the rest. A loaded batch holds at most one event per non-empty line ended by a line feed, no event
// text holds a line feed, and its flagged count is that of its events. An event may have an empty
// text with flags 0: a flag line that names flags 0 and nothing after its separator reads that way.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/files/file_system.h"
#include "network/telemetry/batch_uploader.h"

namespace {

std::string Part(const std::string& input, size_t index) {
  size_t start = 0;
  for (size_t i = 0; i < index; ++i) {
    start = input.find('\0', start);
    if (start == std::string::npos) return std::string();
    ++start;
  }
  const size_t end = input.find('\0', start);
  return input.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

const std::string& Root() {
  static const std::string root = [] {
    CreateFileSystem();
    char pattern[] = "/tmp/telemetry_fuzz_XXXXXX";
    return std::string(mkdtemp(pattern));
  }();
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string name = Part(input, 0).substr(0, 120);
  // The name stays one entry of the fuzzer's own folder: the file layer reads a backslash as a
  // separator too.
  for (char& c : name)
    if (c == '/' || c == '\\') c = '_';
  if (name.empty() || name == "." || name == "..") name.assign(1, 'x');
  const std::string folder = Root() + "/" + name;
  std::filesystem::create_directories(folder);
  const std::string events = Part(input, 1);
  WriteFile(folder + "/" + kBatchEventsFileName, events);
  size_t lines = 0;
  for (size_t start = 0, end; (end = events.find('\n', start)) != std::string::npos; start = end + 1) {
    if (end != start) ++lines;
  }
  WriteFile(folder + "/" + kBatchContextFileName, Part(input, 2));
  if (!Part(input, 3).empty()) WriteFile(folder + "/" + kBatchKeyFileName, Part(input, 3));

  UploadConfig config;
  HttpRequest request;
  char buffer[2048];
  {
    BatchUploader uploader;
    uploader.Init(CoreString(Root().c_str()), buffer, sizeof(buffer), nullptr, &request);
    uploader.Configure(&config);
    if (EventBatch* batch = uploader.ScanFolder()) {
      // The scan loads only the one folder written above.
      if (batch->events.size() > lines) std::abort();
      uint32_t flagged = 0;
      for (const UploadEvent* event : batch->events) {
        if ((event->flags & kUploadEventCloseBatch) != 0) ++flagged;
        for (size_t i = 0; i < event->text.Size(); ++i)
          if (event->text[i] == '\n') std::abort();
      }
      if (flagged != batch->flaggedCount) std::abort();
      batch->Clear();
    }
    uploader.SetState(kUploaderStopped);
  }
  std::error_code ignored;
  std::filesystem::remove_all(Root(), ignored);
  std::filesystem::create_directories(Root(), ignored);
  return 0;
}
