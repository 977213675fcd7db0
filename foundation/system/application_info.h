// The application-information record the system-information queries read: texts of the application
// settings, reached through a source the settings install when they load (empty texts until then).
#pragma once

#include "foundation/text/core_string.h"

enum ApplicationSettingsText : int { kApplicationSettingsFirstText = 0, kApplicationSettingsSecondText = 1 };
// Returns the settings' text, or null while there is none.
using ApplicationSettingsTextSource = const char* (*)(ApplicationSettingsText which);
void SetApplicationSettingsTextSource(ApplicationSettingsTextSource source);

class ApplicationInfoProvider {
 public:
  // The kind of application; 0 here, which the system-information queries map to empty texts.
  int32_t GetKind() const { return 0; }
  CoreString GetSettingsFirstText() const;
  CoreString GetSettingsSecondText() const;
  CoreString GetThirdText() const { return CoreString(); }
};

ApplicationInfoProvider& GetApplicationInfoProvider();
