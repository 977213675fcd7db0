// A test fixture for the GI tests that write data folders: a temporary folder with the file
// system up around it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "foundation/files/file_system.h"
#include "foundation/files/file_system_handler.h"

namespace gi_fixtures {

// A fresh temporary folder (root_, made from the mkdtemp pattern) with the file system up while
// the test runs; both go again afterwards.
class TempFolderTest : public ::testing::Test {
 protected:
  explicit TempFolderTest(std::string pattern) {
    root_ = mkdtemp(pattern.data());
    CreateFileSystem();
  }
  ~TempFolderTest() override {
    DestroyFileSystem();
    ResetCurrentFolderPath();
    std::filesystem::remove_all(root_);
  }

  std::string root_;
};

}  // namespace gi_fixtures
