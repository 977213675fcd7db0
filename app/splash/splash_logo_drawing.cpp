/*
 * Holds the splash sequence's state and the installed logo drawing in two file-wide variables that
 * the functions here set and hand out.
 */
#include "app/splash/splash_logo_drawing.h"

#include "app/application_settings.h"
#include "foundation/system/platform_services.h"

namespace {
SplashSequenceState gSequence;
SplashLogoDrawing* gDrawing = nullptr;
}  // namespace

const SplashSequenceState& GetSplashSequenceState() { return gSequence; }

void StartSplashSequence() {
  gSequence.state = kSplashSequenceStarted;
  gSequence.timingValue = kSplashSequenceTimingValue;
  gSequence.startTime = GetElapsedRealTime();
}

// True for 2, the value StartSplashSequence sets; a reset state is 0.
bool IsSplashSequenceStarted() { return gSequence.state > 1; }

void ResetSplashSequence() { gSequence = SplashSequenceState{}; }

bool ShouldShowSplash() {
  const ApplicationSettings* settings = GetApplicationSettings();
  return settings != nullptr && settings->splash.IsSplashShown();
}

SplashLogoDrawing::~SplashLogoDrawing() = default;

// Keeps the bare pointer and deletes nothing: the drawing must outlive its installation.
void SetSplashLogoDrawing(SplashLogoDrawing* drawing) { gDrawing = drawing; }
SplashLogoDrawing* GetSplashLogoDrawing() { return gDrawing; }
