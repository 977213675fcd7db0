// Test helper: a fixture with the file-system front end created and every report counted (and
// kept off the test's output).
#pragma once

#include <gtest/gtest.h>

#include "files/tests/temp_files.h"
#include "foundation/files/file_system.h"
#include "foundation/reporting/report.h"

class FileSystemFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateFileSystem();
    SetReportHandler([](const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) { ++reports; });
    reports = 0;
  }
  void TearDown() override {
    SetReportHandler(nullptr);
    DestroyFileSystem();
  }

  static inline int reports = 0;
  TempFolder folder;
};
