#include "foundation/system/application_info.h"

namespace {
ApplicationSettingsTextSource gSource = nullptr;  // main thread

CoreString SettingsText(ApplicationSettingsText which) {
  const char* text = gSource != nullptr ? gSource(which) : nullptr;
  return text != nullptr ? CoreString(text) : CoreString();
}
}  // namespace

void SetApplicationSettingsTextSource(ApplicationSettingsTextSource source) { gSource = source; }

CoreString ApplicationInfoProvider::GetSettingsFirstText() const { return SettingsText(kApplicationSettingsFirstText); }
CoreString ApplicationInfoProvider::GetSettingsSecondText() const {
  return SettingsText(kApplicationSettingsSecondText);
}

ApplicationInfoProvider& GetApplicationInfoProvider() {
  static constinit ApplicationInfoProvider provider;
  return provider;
}
