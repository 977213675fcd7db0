// The identifying texts of the application settings (organization and product names, application
// identifier and version text), reached
// through a source the settings install when they load, and the application-information record the
// system-information queries read. Until the settings exist there is no source and the texts are
// empty.
#pragma once

#include "foundation/text/core_string.h"

enum ApplicationSettingsText : int {
  kApplicationOrganizationName = 0,
  kApplicationProductName = 1,
  kApplicationIdentifier = 2,   // handed to scripts as the settings' first text
  kApplicationVersionText = 3,  // and the second
};
// Returns the settings' text, or null while there is none.
using ApplicationSettingsTextSource = const char* (*)(ApplicationSettingsText which);
void SetApplicationSettingsTextSource(ApplicationSettingsTextSource source);
// True while settings exist (the source answers).
bool HasApplicationSettingsTexts();
// The text, or null without settings.
const char* GetApplicationSettingsText(ApplicationSettingsText which);

class ApplicationInfoProvider {
 public:
  // The kind of application; 0 here, which the system-information queries map to empty texts.
  int32_t GetKind() const { return 0; }
  CoreString GetSettingsFirstText() const;
  CoreString GetSettingsSecondText() const;
  CoreString GetThirdText() const { return CoreString(); }
};

ApplicationInfoProvider& GetApplicationInfoProvider();
