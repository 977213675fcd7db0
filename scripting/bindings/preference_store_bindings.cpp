/*
 * Turns the preference store's write results and reads into the answers scripts get, without
 * keeping any state.
 */
#include "scripting/bindings/preference_store_bindings.h"

#include "app/preferences.h"
#include "foundation/system/application_info.h"
#include "platform/registry/registry_store.h"

bool WritePreferenceKeepingOpenResult(bool written) {
  if (written) return true;
  // The key path is built from the organization and product texts, so without them there is no key
  // to look for and the failed write stays a failure.
  if (!HasApplicationSettingsTexts()) return false;
  const char* organization = GetApplicationSettingsText(kApplicationOrganizationName);
  const char* product = GetApplicationSettingsText(kApplicationProductName);
  const CoreString folder =
      BuildPreferencesKeyPath(organization != nullptr ? organization : "", product != nullptr ? product : "");
  return !folder.Empty() && RegistryKeyExists(folder.CStr());
}

int32_t ReadPreferenceIntOr(const char* key, int32_t defaultValue) {
  // Starting from the default keeps it as the answer when the read leaves value untouched.
  int32_t value = defaultValue;
  ReadPreferenceInt(defaultValue, key, value);
  return value;
}

float ReadPreferenceFloatOr(const char* key, float defaultValue) {
  float value = defaultValue;
  ReadPreferenceFloat(value, key, defaultValue);
  return value;
}
