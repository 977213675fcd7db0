// A preference store held in memory for tests: values by "keyPath/name", and a trust switch.
#pragma once

#include <map>
#include <string>

#include "foundation/system/user_preferences.h"

class MemoryPreferenceStore : public UserPreferenceStore {
 public:
  bool WriteString(const char* keyPath, const char* name, const char* value) override {
    values[std::string(keyPath) + "/" + name] = value;
    return true;
  }
  bool ReadString(const char* keyPath, const char* name, CoreString& value) override {
    auto found = values.find(std::string(keyPath) + "/" + name);
    if (found == values.end()) return false;
    value = found->second.c_str();
    return true;
  }
  bool IsLowTrustProcess() override { return lowTrust; }
  std::map<std::string, std::string> values;
  bool lowTrust = false;
};
