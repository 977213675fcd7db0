/*
 * Answers each query by calling one installed function pointer anew, so nothing is cached here.
 * The provider's methods turn a null answer into an empty string.
 */
#include "foundation/system/application_info.h"

namespace {
ApplicationSettingsTextSource gSource = nullptr;  // main thread

CoreString SettingsText(ApplicationSettingsText which) {
  const char* text = GetApplicationSettingsText(which);
  return text != nullptr ? CoreString(text) : CoreString();
}
}  // namespace

void SetApplicationSettingsTextSource(ApplicationSettingsTextSource source) { gSource = source; }
// Probes with the organization name alone: a source that returns null for it counts as having no
// settings.
bool HasApplicationSettingsTexts() { return GetApplicationSettingsText(kApplicationOrganizationName) != nullptr; }
const char* GetApplicationSettingsText(ApplicationSettingsText which) {
  return gSource != nullptr ? gSource(which) : nullptr;
}

CoreString ApplicationInfoProvider::GetSettingsFirstText() const { return SettingsText(kApplicationIdentifier); }
CoreString ApplicationInfoProvider::GetSettingsSecondText() const { return SettingsText(kApplicationVersionText); }

ApplicationInfoProvider& GetApplicationInfoProvider() {
  static constinit ApplicationInfoProvider provider;
  return provider;
}
