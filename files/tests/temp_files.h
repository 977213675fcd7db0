// Test helper: files in a fresh temporary folder, removed with it.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// The destructor deletes the folder and all in it, so a copy would delete it too; pass this by
// reference.
class TempFolder {
 public:
  TempFolder() {
    // A writable array, because mkdtemp replaces the six X characters in place.
    char pattern[] = "/tmp/files_test_XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }

  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::string path = path_ + "/" + name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The same size and seed always give the same bytes. The top byte of the state is used because the
// low bits of such a generator repeat after short periods.
inline std::vector<uint8_t> PatternBytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> bytes(n);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    bytes[i] = static_cast<uint8_t>(x >> 24);
  }
  return bytes;
}
