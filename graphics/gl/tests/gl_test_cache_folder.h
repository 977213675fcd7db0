// A program-binary cache folder of a test's own: XDG_CACHE_HOME points into a new temporary folder
// for the object's life, and the cache forgets the folder it prepared before and after.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "graphics/gl/gl_program_binary_cache.h"

class TestCacheFolder {
 public:
  TestCacheFolder() {
    char pattern[] = "/tmp/gl_binary_cache_XXXXXX";
    if (mkdtemp(pattern) != nullptr) root_ = pattern;
    setenv("XDG_CACHE_HOME", root_.c_str(), 1);
    ForgetProgramBinaryCacheFolder();
  }
  ~TestCacheFolder() {
    ForgetProgramBinaryCacheFolder();
    unsetenv("XDG_CACHE_HOME");
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }
  TestCacheFolder(const TestCacheFolder&) = delete;
  TestCacheFolder& operator=(const TestCacheFolder&) = delete;
  const std::string& Root() const { return root_; }

 private:
  std::string root_;
};
