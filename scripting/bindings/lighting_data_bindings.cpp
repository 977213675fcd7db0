// GameEngine.LightingDataHolder: the hand bodies of the settings-block scales. The block belongs to
// the scene's lighting data holder and is absent until one exists; the bindings then do nothing.
#include <cstdio>

#include "foundation/reporting/report.h"
#include "render/lighting/lighting_data/lighting_data_holder.h"
#include "scripting_bindings.gen.h"

namespace {

// The second scale's upper limit; the warning names it as a whole number.
constexpr float kSecondScaleLimit = 5.0f;
constexpr int kSecondScaleIndex = 1;
constexpr int kFourthScaleIndex = 3;

float ScaleAt(int index) {
  const LightingDataSettings* settings = GetLightingDataSettings();
  return settings != nullptr ? settings->values[index] : 0.0f;
}

}  // namespace

float Body_LightingDataHolder_GetSecondScale() { return ScaleAt(kSecondScaleIndex); }

void Body_LightingDataHolder_SetSecondScale(float value) {
  LightingDataSettings* settings = GetLightingDataSettings();
  if (settings == nullptr) return;
  // A NaN fails both comparisons below; it is refused like a value out of range, as 0.
  if (!(value >= 0.0f && value <= kSecondScaleLimit)) {
    char message[160];
    std::snprintf(message, sizeof message, "The second lighting scale must lie between 0 and %d; %g was clamped",
                  static_cast<int>(kSecondScaleLimit), static_cast<double>(value));
    ReportMessage(message, 0, __FILE__, __LINE__, kReportWarning, 0, 0, 0);
    value = value > kSecondScaleLimit ? kSecondScaleLimit : 0.0f;
  }
  settings->values[kSecondScaleIndex] = value;
}

float Body_LightingDataHolder_GetFourthScale() { return ScaleAt(kFourthScaleIndex); }

void Body_LightingDataHolder_SetFourthScale(float value) {
  if (LightingDataSettings* settings = GetLightingDataSettings()) settings->values[kFourthScaleIndex] = value;
}
