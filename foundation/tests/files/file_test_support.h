// Test helpers for the file layer: a fresh temporary folder with the front end created for the test,
// and a platform handler that serves one folder, records its reads and can fail chosen ones.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/files/file_system.h"
#include "foundation/files/platform_file_handler.h"

class FileLayerTest : public ::testing::Test {
 protected:
  FileLayerTest() {
    char pattern[] = "/tmp/file_layer_XXXXXX";
    root_ = mkdtemp(pattern);
    CreateFileSystem();
    PlatformFileHandler::SetRetryPause(0.001);
  }
  ~FileLayerTest() override {
    DestroyFileSystem();
    ResetCurrentFolderPath();
    std::filesystem::remove_all(root_);
  }

  std::string Path(const std::string& name) const { return root_ + "/" + name; }
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(Path(name), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return Path(name);
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool Exists(const std::string& name) const {
    struct stat info;
    return lstat(Path(name).c_str(), &info) == 0;
  }
  void MakeFolder(const std::string& name) const { std::filesystem::create_directories(Path(name)); }

  std::string root_;
};

// Serves the paths that begin with its prefix; otherwise the platform handler's behaviour, with
// every read recorded and reads of a chosen name failing.
class RecordingHandler : public PlatformFileHandler {
 public:
  explicit RecordingHandler(std::string prefix) : prefix_(std::move(prefix)) {}
  bool Serves(const char* path) override { return std::strncmp(path, prefix_.c_str(), prefix_.size()) == 0; }
  bool Read(FileEntry& entry, uint64_t size, void* buffer, uint64_t* count) override {
    reads.push_back(size);
    if (!failName.empty() && std::strstr(entry.path, failName.c_str()) != nullptr) {
      if (count != nullptr) *count = 0;
      entry.errorCode = kFileErrorOther;
      return false;
    }
    bool result = PlatformFileHandler::Read(entry, size, buffer, count);
    if (count != nullptr) counts.push_back(*count);
    return result;
  }
  bool CreateFolder(FileEntry& entry) override {
    created.push_back(entry.path);
    return PlatformFileHandler::CreateFolder(entry);
  }

  std::vector<uint64_t> reads;
  std::vector<uint64_t> counts;
  std::vector<std::string> created;
  std::string failName;

 private:
  std::string prefix_;
};
