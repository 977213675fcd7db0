#include "scripting/bindings/startup_logo_bindings.h"

#include <new>

#include "app/application_settings.h"
#include "render/textures/splash/splash_screen.h"
#include "foundation/reporting/report.h"

namespace {

// The scripts' own sequence, apart from the one the shell shows while the first scene loads, so that
// a script's start does not restart the shell's. It is made again when the settings object changes
// (a new project's settings), so it never reads settings that are gone.
SplashScreen* gScriptSequence = nullptr;
const SplashSettings* gScriptSequenceSettings = nullptr;

SplashScreen* ScriptSequence(const SplashSettings* settings) {
  if (settings == nullptr) return nullptr;
  if (gScriptSequence != nullptr && gScriptSequenceSettings == settings) return gScriptSequence;
  delete gScriptSequence;
  gScriptSequence = new (std::nothrow) SplashScreen(settings, nullptr);
  gScriptSequenceSettings = gScriptSequence != nullptr ? settings : nullptr;
  if (gScriptSequence == nullptr) ENGINE_ERROR("No memory for the start-up logo sequence");
  return gScriptSequence;
}

const SplashSettings* CurrentSplashSettings() {
  const ApplicationSettings* settings = GetApplicationSettings();
  return settings != nullptr ? &settings->splash : nullptr;
}

}  // namespace

void BeginStartupLogoSequence() {
  if (SplashScreen* screen = ScriptSequence(CurrentSplashSettings())) screen->Start();
}

bool IsStartupLogoSequenceFinished() {
  const SplashSettings* settings = CurrentSplashSettings();
  if (settings == nullptr || !settings->showSplash) return true;
  SplashScreen* screen = ScriptSequence(settings);
  // Polling alone moves a started sequence on: its steps follow real time, not the draws.
  return screen == nullptr || screen->AdvanceAndIsFinished();
}

void DrawStartupLogoSequence() {
  SplashScreen* screen = ScriptSequence(CurrentSplashSettings());
  if (screen != nullptr) screen->DrawFrame(screen->state == kSplashShowingLogos);
}
