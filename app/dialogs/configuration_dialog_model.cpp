/*
 * Fills the dialog's lists from the services and the stored preferences, and writes the player's
 * choices back as preferences. Initialize comes first, because the later calls check their row or
 * entry against the lists it fills; Accept comes last. Size, quality, mode and stereo wait for
 * Accept, while a display choice and a captured binding are written at once. Resolution entries
 * and binding rows hold indices, so the resolution list and the input axes must keep their order
 * while those are in use. BindingCapture turns input state into a key code or joystick axis, which
 * the Apply methods then store.
 */
#include "app/dialogs/configuration_dialog_model.h"

#include <cmath>
#include <cstdio>

#include "app/application_settings.h"
#include "app/input/input_axis.h"
#include "app/input/input_config.h"
#include "app/input/input_defaults.h"
#include "app/input/key_names.h"
#include "app/startup/startup_options.h"
#include "app/preferences.h"
#include "app/window/monitor_table.h"

namespace {

// Mouse buttons share one code space with the keys: DialogKeyName takes both in the same argument,
// and the capture asks GetKey for both.
constexpr uint32_t kEscapeKey = 27;
constexpr uint32_t kLeftMouseButtonKey = 323;
constexpr uint32_t kRightMouseButtonKey = 324;
constexpr uint32_t kMiddleMouseButtonKey = 325;

// An axis named "Jump" gives "Jump Positive Key". The name is the sole distinction, so two axes of
// the same name share their stored bindings.
CoreString AxisKey(const InputAxis& axis, const char* suffix) {
  CoreString key = axis.name;
  key.Append(suffix);
  return key;
}

int32_t ReadInt(const char* key, int32_t fallback) {
  // Starting from the fallback keeps the result defined even if the read leaves the value alone,
  // which is why its return value can be ignored.
  int32_t value = fallback;
  ReadPreferenceInt(fallback, key, value);
  return value;
}

// The upper bound is applied first, so an empty list (last = -1) still gives 0: 3 becomes -1, then
// 0. Callers that need "none" must test for the empty list themselves.
int32_t Clamp(int32_t value, int32_t last) {
  if (value > last) value = last;
  return value < 0 ? 0 : value;
}

}  // namespace

ConfigurationDialogServices::~ConfigurationDialogServices() = default;
std::vector<ResolutionRecord> ConfigurationDialogServices::GetResolutions() {
  std::vector<ResolutionRecord> list;
  // Without a display manager the list stays empty, and FillResolutionList then leaves the
  // selection at -1.
  if (DisplayManager* manager = GetDisplayManager()) manager->GetResolutions(list, 0);
  return list;
}
void ConfigurationDialogServices::GetDesktopSize(int32_t* width, int32_t* height) {
  // The index comes from the virtual member, so a subclass that overrides the primary monitor also
  // changes the desktop size. With no monitor the size is 0 x 0, and a windowed list then offers
  // its first resolution alone, since no width is below 0.
  MonitorRecord* monitor = GetMonitorInfoByIndex(GetPrimaryMonitorIndex());
  *width = monitor != nullptr ? monitor->width : 0;
  *height = monitor != nullptr ? monitor->height : 0;
}
std::vector<CoreString> ConfigurationDialogServices::GetQualityPresetNames() { return {}; }
int32_t ConfigurationDialogServices::GetCurrentQualityPreset() { return 0; }
// The leading :: is needed here and in the next method: without it the name would find the member
// itself and recurse without end.
int32_t ConfigurationDialogServices::GetMonitorCount() { return ::GetMonitorCount(); }
int32_t ConfigurationDialogServices::GetPrimaryMonitorIndex() { return ::GetPrimaryMonitorIndex(); }
bool ConfigurationDialogServices::HasStereoOutput() { return false; }
bool ConfigurationDialogServices::IsVrHeadsetActive() { return false; }
bool ConfigurationDialogServices::IsDisplayChoiceLocked() { return false; }
int32_t ConfigurationDialogServices::TakeSetupDisplay() {
  // The command line's choice counts for the first showing only.
  StartupOptions& options = GetStartupOptions();
  const int32_t display = options.setupDisplay;
  // Resetting to -1 makes the next FillDisplayList fall back to the stored display.
  options.setupDisplay = -1;
  return display;
}
// The project's start-up size and mode; before the settings are loaded, those of a new project at a
// fixed size.
int32_t ConfigurationDialogServices::GetDefaultWidth() {
  const ApplicationSettings* settings = GetApplicationSettings();
  return settings != nullptr ? settings->startWidth : 1024;
}
int32_t ConfigurationDialogServices::GetDefaultHeight() {
  const ApplicationSettings* settings = GetApplicationSettings();
  return settings != nullptr ? settings->startHeight : 768;
}
bool ConfigurationDialogServices::GetDefaultFullScreen() {
  const ApplicationSettings* settings = GetApplicationSettings();
  return settings == nullptr || settings->startFullScreen;
}
bool ConfigurationDialogServices::GetFullScreenAtNativeSize() {
  const ApplicationSettings* settings = GetApplicationSettings();
  // Before the settings are loaded this is false, so StoreDefaultDialogPreferences keeps the fixed
  // default size.
  return settings != nullptr && settings->fullScreenAtNativeSize;
}

bool ShouldShowConfigurationDialog(int32_t dialogMode, bool modifierHeld, bool optionGiven) {
  if (dialogMode == 1) return true;
  return dialogMode == 2 && (modifierHeld || optionGiven);
}

// Each key is tested by itself, so a value the player already stored is not overwritten.
void StoreDefaultDialogPreferences(ConfigurationDialogServices& services) {
  if (!HasPreference(kScreenWidthPreference) || !HasPreference(kScreenHeightPreference)) {
    int32_t width = services.GetDefaultWidth();
    int32_t height = services.GetDefaultHeight();
    // The desktop size replaces the project's size only when the project also starts full screen:
    // a 1024 x 768 project on a 1920 x 1080 desktop then stores 1920 x 1080.
    if (services.GetFullScreenAtNativeSize() && services.GetDefaultFullScreen()) {
      services.GetDesktopSize(&width, &height);
    }
    // Tested again because one missing key is enough to get here: with a stored width of 1280 and
    // no height, only the height is written.
    if (!HasPreference(kScreenWidthPreference)) WritePreferenceInt(kScreenWidthPreference, width);
    if (!HasPreference(kScreenHeightPreference)) WritePreferenceInt(kScreenHeightPreference, height);
  }
  if (!HasPreference(kFullScreenPreference)) {
    WritePreferenceInt(kFullScreenPreference, services.GetDefaultFullScreen() ? 1 : 0);
  }
  if (!HasPreference(kQualityPresetPreference)) {
    WritePreferenceInt(kQualityPresetPreference, services.GetCurrentQualityPreset());
  }
  if (!HasPreference(kDisplayIndexPreference)) {
    WritePreferenceInt(kDisplayIndexPreference, services.GetPrimaryMonitorIndex());
  }
}

void LoadInputBindingsFromPreferences(InputConfig& input) {
  for (InputAxis& axis : input.axes) {
    if (axis.kind == kInputAxisKey) {
      struct Binding {
        const char* suffix;
        uint32_t* field;
      };
      // Pairs each suffix with the address of the field it overrides, so the loop below writes
      // straight into the axis. The suffixes must match those in WriteKeyPreferences, or stored
      // bindings would not be found again.
      const Binding bindings[] = {{kPositiveKeySuffix, &axis.positiveKey},
                                  {kNegativeKeySuffix, &axis.negativeKey},
                                  {kAlternativePositiveKeySuffix, &axis.alternativePositiveKey},
                                  {kAlternativeNegativeKeySuffix, &axis.alternativeNegativeKey}};
      for (const Binding& binding : bindings) {
        CoreString name = ReadPreferenceString("", AxisKey(axis, binding.suffix).CStr());
        // An empty name, or one that KeyNameToCode turns into 0, leaves the key the axis already
        // has.
        uint32_t code = name.Empty() ? 0 : KeyNameToCode(name.CStr());
        if (code != 0) *binding.field = code;
      }
    } else if (axis.kind == kInputAxisJoystick) {
      CoreString numberKey = AxisKey(axis, kJoystickNumberSuffix);
      CoreString axisKey = AxisKey(axis, kJoystickAxisSuffix);
      int32_t value = 0;
      // The presence test keeps a missing preference from replacing the configured number with the
      // fallback 0. The number and the axis are checked separately, so either can be overridden
      // alone.
      if (HasPreference(numberKey.CStr()) && ReadPreferenceInt(0, numberKey.CStr(), value)) axis.joystickNumber = value;
      if (HasPreference(axisKey.CStr()) && ReadPreferenceInt(0, axisKey.CStr(), value)) axis.axisIndex = value;
    }
  }
}

// These names are for display. WriteKeyPreferences stores the KeyCodeToName form instead, since
// loading goes back through KeyNameToCode.
CoreString DialogKeyName(uint32_t code) {
  switch (code) {
    case kLeftMouseButtonKey:
      return CoreString("Left Mouse Button");
    case kRightMouseButtonKey:
      return CoreString("Right Mouse Button");
    case kMiddleMouseButtonKey:
      return CoreString("Middle Mouse Button");
    default:
      return CoreString(KeyCodeToName(code));
  }
}

// Both arguments are kept by reference and must outlive the model. The lists stay empty until
// Initialize.
ConfigurationDialogModel::ConfigurationDialogModel(ConfigurationDialogServices& services, InputConfig& input)
    : services_(services), input_(input) {}

void ConfigurationDialogModel::Initialize() {
  bool fullScreen = ReadInt(kFullScreenPreference, services_.GetDefaultFullScreen() ? 1 : 0) != 0;
  windowed_ = !fullScreen;
  FillResolutionList(fullScreen);
  FillQualityList();
  // The quality list has to be filled before this line, as its size bounds the stored index. With
  // no presets the result is 0, which Accept recognises as out of range.
  selectedQuality_ = Clamp(ReadInt(kQualityPresetPreference, services_.GetCurrentQualityPreset()),
                           static_cast<int32_t>(qualityEntries_.size()) - 1);
  FillDisplayList();
  stereoVisible_ = services_.HasStereoOutput() && services_.IsVrHeadsetActive();
  // Stereo counts as on when nothing is stored, but only while the option is visible.
  stereoChecked_ = stereoVisible_ && ReadInt(kStereoOutputPreference, 1) != 0;
  FillInputBindingList();
}

void ConfigurationDialogModel::FillResolutionList(bool fullScreen) {
  resolutions_ = services_.GetResolutions();
  int32_t desktopWidth = 0, desktopHeight = 0;
  services_.GetDesktopSize(&desktopWidth, &desktopHeight);
  resolutionEntries_.clear();
  // Runs parallel to resolutionEntries_, so an index found in one is valid in the other.
  std::vector<ResolutionRecord> shown;
  for (size_t i = 0; i < resolutions_.size(); ++i) {
    const ResolutionRecord& resolution = resolutions_[i];
    // A window as large as the desktop would not fit beside the desktop's own furniture.
    bool offered = fullScreen || i == 0 || (resolution.width < desktopWidth && resolution.height < desktopHeight);
    if (!offered) continue;
    char text[64];
    std::snprintf(text, sizeof(text), "%d x %d%s", resolution.width, resolution.height,
                  resolution.width < resolution.height ? " (portrait)" : "");
    // The entry keeps its place in the full list because skipped sizes shift positions. Windowed
    // on a 1920 x 1080 desktop, the list 640 x 480, 1920 x 1080, 1280 x 720 gives entries 0 and 1
    // with indices 0 and 2.
    resolutionEntries_.push_back({CoreString(text), static_cast<int32_t>(i)});
    shown.push_back(resolution);
  }
  const int mode = fullScreen ? 1 : 0;
  int32_t width = rememberedWidth_[mode], height = rememberedHeight_[mode];
  // The preferences supply the size until one has been remembered; after that each mode returns to
  // its own last size.
  if (!remembered_) {
    width = ReadInt(kScreenWidthPreference, services_.GetDefaultWidth());
    height = ReadInt(kScreenHeightPreference, services_.GetDefaultHeight());
  }
  selectedResolution_ = -1;
  if (shown.empty()) return;
  int32_t nearestWidth = 0, nearestHeight = 0;
  int32_t nearest = DisplayManager::FindNearestResolution(shown, width, height, &nearestWidth, &nearestHeight);
  // An index outside the shown list falls back to the first entry, so the access below stays in
  // range.
  selectedResolution_ = nearest >= 0 && nearest < static_cast<int32_t>(shown.size()) ? nearest : 0;
  const ResolutionRecord& chosen = shown[selectedResolution_];
  rememberedWidth_[mode] = chosen.width;
  rememberedHeight_[mode] = chosen.height;
  // The first fill seeds the other mode as well, so that switching to it does not search for 0 x
  // 0. Later fills update their own mode's slot alone.
  if (!remembered_) {
    rememberedWidth_[1 - mode] = chosen.width;
    rememberedHeight_[1 - mode] = chosen.height;
    remembered_ = true;
  }
}

void ConfigurationDialogModel::SetWindowed(bool windowed) {
  windowed_ = windowed;
  FillResolutionList(!windowed);
}

void ConfigurationDialogModel::SelectResolution(int32_t entry) {
  if (entry < 0 || entry >= static_cast<int32_t>(resolutionEntries_.size())) return;
  selectedResolution_ = entry;
  // The entry number is a position in the shown list; the resolution is reached through the
  // entry's stored index.
  const ResolutionRecord& chosen = resolutions_[resolutionEntries_[entry].resolutionIndex];
  // Chosen once for both modes: switching the box afterwards starts from the same size.
  for (int mode = 0; mode < 2; ++mode) {
    rememberedWidth_[mode] = chosen.width;
    rememberedHeight_[mode] = chosen.height;
  }
  remembered_ = true;
}

void ConfigurationDialogModel::FillQualityList() { qualityEntries_ = services_.GetQualityPresetNames(); }

void ConfigurationDialogModel::FillDisplayList() {
  displayEntries_.clear();
  const int32_t count = services_.GetMonitorCount();
  for (int32_t i = 0; i < count; ++i) {
    const char* suffix = "";
    if (count >= 2 && i == 0) suffix = " (primary)";
    // Tested after the primary case, but with two or more displays the first is not also the last.
    // A single display gets no suffix.
    if (count >= 2 && i == count - 1) suffix = " (last)";
    char text[64];
    std::snprintf(text, sizeof(text), "Display %d%s", i + 1, suffix);
    displayEntries_.emplace_back(text);
  }
  // The command line's display wins over the stored one. Either is clamped, so a stored index 2
  // with two displays left selects index 1.
  int32_t display = services_.TakeSetupDisplay();
  if (display < 0) display = ReadInt(kDisplayIndexPreference, 0);
  selectedDisplay_ = count > 0 ? Clamp(display, count - 1) : -1;
  displayEnabled_ = !services_.IsDisplayChoiceLocked();
}

void ConfigurationDialogModel::SelectDisplay(int32_t entry) {
  if (entry < 0 || entry >= static_cast<int32_t>(displayEntries_.size())) return;
  selectedDisplay_ = entry;
  WritePreferenceInt(kDisplayIndexPreference, entry);
  // Reads the resolutions and desktop size anew, then selects the entry nearest to the size
  // remembered for the current mode.
  FillResolutionList(!windowed_);
}

void ConfigurationDialogModel::Accept() {
  // With no resolution selected, the stored size stays as it was.
  if (selectedResolution_ >= 0 && selectedResolution_ < static_cast<int32_t>(resolutionEntries_.size())) {
    const ResolutionRecord& chosen = resolutions_[resolutionEntries_[selectedResolution_].resolutionIndex];
    WritePreferenceInt(kScreenWidthPreference, chosen.width);
    WritePreferenceInt(kScreenHeightPreference, chosen.height);
  }
  int32_t quality = selectedQuality_;
  // SelectQuality stores its argument unchecked, so the range is enforced here. It also covers an
  // empty preset list, where index 0 is already out of range and the current preset is written.
  if (quality < 0 || quality >= static_cast<int32_t>(qualityEntries_.size())) {
    quality = services_.GetCurrentQualityPreset();
  }
  WritePreferenceInt(kQualityPresetPreference, quality);
  WritePreferenceInt(kFullScreenPreference, windowed_ ? 0 : 1);
  if (services_.HasStereoOutput()) WritePreferenceInt(kStereoOutputPreference, stereoChecked_ ? 1 : 0);
  if (selectedDisplay_ >= 0) WritePreferenceInt(kDisplayIndexPreference, selectedDisplay_);
}

void ConfigurationDialogModel::FillInputBindingList() {
  bindingRows_.clear();
  for (size_t i = 0; i < input_.axes.size; ++i) {
    const InputAxis& axis = input_.axes[i];
    if (axis.kind != kInputAxisKey && axis.kind != kInputAxisJoystick) continue;
    BindingRow row;
    row.axisIndex = static_cast<int32_t>(i);
    UpdateRowTexts(row);
    bindingRows_.push_back(row);
    // A key axis with a negative key takes two consecutive rows that share one axis index. An axis
    // without one gets no negative row, so none can be bound from here.
    if (axis.negativeKey != 0) {
      BindingRow negative;
      negative.axisIndex = static_cast<int32_t>(i);
      negative.negative = true;
      UpdateRowTexts(negative);
      bindingRows_.push_back(negative);
    }
  }
}

void ConfigurationDialogModel::UpdateRowTexts(BindingRow& row) const {
  const InputAxis& axis = input_.axes[row.axisIndex];
  row.name = axis.GetDisplayName(row.negative);
  if (axis.kind == kInputAxisJoystick) {
    char text[64];
    // Axes are shown counting from 1, so index 0 reads "Axis 1"; the joystick number is shown as
    // stored.
    std::snprintf(text, sizeof(text), "Joystick %d Axis %d", axis.joystickNumber, axis.axisIndex + 1);
    row.primary = text;
    row.alternative = CoreString();
    return;
  }
  row.primary = DialogKeyName(row.negative ? axis.negativeKey : axis.positiveKey);
  row.alternative = DialogKeyName(row.negative ? axis.alternativeNegativeKey : axis.alternativePositiveKey);
}

bool ConfigurationDialogModel::IsJoystickRow(int32_t row) const {
  return row >= 0 && row < static_cast<int32_t>(bindingRows_.size()) &&
         input_.axes[bindingRows_[row].axisIndex].kind == kInputAxisJoystick;
}

bool ConfigurationDialogModel::CanCaptureBinding(int32_t row, bool alternative) const {
  if (row < 0 || row >= static_cast<int32_t>(bindingRows_.size())) return false;
  int32_t kind = input_.axes[bindingRows_[row].axisIndex].kind;
  // A joystick axis has a single binding, so its alternative column cannot be captured.
  return kind == kInputAxisKey || (kind == kInputAxisJoystick && !alternative);
}

CoreString ConfigurationDialogModel::CapturePrompt(int32_t row) const {
  if (row < 0 || row >= static_cast<int32_t>(bindingRows_.size())) return CoreString();
  CoreString prompt(IsJoystickRow(row) ? "Move the joystick axis for " : "Press a key or button for ");
  prompt.Append(bindingRows_[row].name);
  return prompt;
}

// Writes all four keys of the axis, whichever one changed, under the names
// LoadInputBindingsFromPreferences reads.
void ConfigurationDialogModel::WriteKeyPreferences(const InputAxis& axis) const {
  WritePreferenceString(KeyCodeToName(axis.positiveKey), AxisKey(axis, kPositiveKeySuffix).CStr());
  WritePreferenceString(KeyCodeToName(axis.negativeKey), AxisKey(axis, kNegativeKeySuffix).CStr());
  WritePreferenceString(KeyCodeToName(axis.alternativePositiveKey),
                        AxisKey(axis, kAlternativePositiveKeySuffix).CStr());
  WritePreferenceString(KeyCodeToName(axis.alternativeNegativeKey),
                        AxisKey(axis, kAlternativeNegativeKeySuffix).CStr());
}

bool ConfigurationDialogModel::ApplyCapturedKey(int32_t row, bool alternative, uint32_t code) {
  if (!CanCaptureBinding(row, alternative) || IsJoystickRow(row)) return false;
  BindingRow& binding = bindingRows_[row];
  InputAxis& axis = input_.axes[binding.axisIndex];
  // Row and column together pick one of four fields: a negative row in the alternative column
  // changes alternativeNegativeKey. The axis's other row shows different fields, so refreshing
  // this row is enough.
  uint32_t* field = binding.negative ? (alternative ? &axis.alternativeNegativeKey : &axis.negativeKey)
                                     : (alternative ? &axis.alternativePositiveKey : &axis.positiveKey);
  *field = code;
  UpdateRowTexts(binding);
  WriteKeyPreferences(axis);
  return true;
}

bool ConfigurationDialogModel::ApplyCapturedJoystickAxis(int32_t row, int32_t joystick, int32_t axisIndex) {
  // A capture that found nothing still holds -1 for joystick and axis, and is refused here before
  // it can reach the preferences.
  if (!IsJoystickRow(row) || joystick < 0 || axisIndex < 0) return false;
  BindingRow& binding = bindingRows_[row];
  InputAxis& axis = input_.axes[binding.axisIndex];
  axis.joystickNumber = joystick;
  axis.axisIndex = axisIndex;
  UpdateRowTexts(binding);
  WritePreferenceInt(AxisKey(axis, kJoystickNumberSuffix).CStr(), joystick);
  WritePreferenceInt(AxisKey(axis, kJoystickAxisSuffix).CStr(), axisIndex);
  return true;
}

BindingCapture::BindingCapture(bool joystickAxis, const InputConfig& input) : joystickAxis_(joystickAxis) {
  // The table is flattened row by row; Step must use the same order to find a resting value.
  snapshot_.reserve(kJoystickTableRows * kJoystickTableColumns);
  for (int32_t row = 0; row < kJoystickTableRows; ++row) {
    for (int32_t column = 0; column < kJoystickTableColumns; ++column) {
      snapshot_.push_back(input.joystickAxes[row][column]);
    }
  }
}

BindingCapture::Result BindingCapture::Step(const InputConfig& input) {
  // A key capture either waits or captures. It has no cancelled result of its own, unlike the
  // joystick path below.
  if (!joystickAxis_) {
    uint32_t code = 0;
    if (!input.FindFirstKeyDown(code)) return kWaiting;
    keyCode_ = code;
    return kCaptured;
  }
  // Starting at the threshold makes one comparison serve both tests: a move must exceed 0.5 and
  // beat the furthest so far. With moves of 0.6 and 0.8 the second wins; exactly 0.5 is ignored.
  float furthest = kJoystickCaptureThreshold;
  for (int32_t row = 0; row < kJoystickTableRows; ++row) {
    for (int32_t column = 0; column < kJoystickTableColumns; ++column) {
      // Measured from the resting value, so an axis that rests at -1 is not captured until it
      // really moves: going to -0.2 counts as 0.8.
      float moved = std::fabs(input.joystickAxes[row][column] - snapshot_[row * kJoystickTableColumns + column]);
      if (moved > furthest) {
        furthest = moved;
        joystick_ = row;
        axis_ = column;
      }
    }
  }
  // Checked before the cancel keys, so an axis moved in the same pass as escape is still captured.
  if (joystick_ >= 0) return kCaptured;
  if (input.GetKey(kEscapeKey) || input.GetKey(kLeftMouseButtonKey)) return kCancelled;
  return kWaiting;
}
