// A fixture for the tests that write preferences or registry keys: each test gets a fresh
// temporary folder as the user's configuration home (folder_), removed with it afterwards, the
// application names its preferences are kept under, and what the preferences there hold.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

#include "app/preferences.h"
#include "foundation/system/application_info.h"

class ConfigHomeTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/config-home-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
  }
  void TearDown() override {
    SetApplicationSettingsTextSource(nullptr);
    std::system(("rm -rf '" + folder_ + "'").c_str());
    unsetenv("XDG_CONFIG_HOME");
  }
  // The organization and product names the preferences are kept under, until the test ends.
  static void NameApplication(const char* organization, const char* product) {
    Names() = {organization, product};
    SetApplicationSettingsTextSource([](ApplicationSettingsText which) {
      return which == kApplicationOrganizationName ? Names().first : Names().second;
    });
  }
  static std::pair<const char*, const char*>& Names() {
    static std::pair<const char*, const char*> names;
    return names;
  }
  // The whole number stored under key in the preferences; -99 when there is none.
  static int32_t Preference(const char* key) {
    int32_t value = -99;
    ReadPreferenceInt(-99, key, value);
    return value;
  }

  std::string folder_;
};
