// The configuration dialog as a model without a toolkit: the lists it shows (resolutions, quality
// presets, displays, input bindings), what it remembers while open (the chosen resolution of each
// mode), the binding capture, and the preferences it writes. A view shows the lists and forwards the
// player's choices; the model decides everything else, so it is tested without a display.
#pragma once

#include <cstdint>
#include <vector>

#include "app/window/display_manager.h"
#include "foundation/text/core_string.h"

class InputConfig;
class InputAxis;

// Preference keys; the screen size and mode are the display manager's, which the screen set-up reads.
constexpr const char* kScreenWidthPreference = kScreenWidthPreferenceKey;
constexpr const char* kScreenHeightPreference = kScreenHeightPreferenceKey;
constexpr const char* kFullScreenPreference = kScreenFullScreenPreferenceKey;
constexpr char kQualityPresetPreference[] = "quality-preset";
constexpr char kDisplayIndexPreference[] = "display-index";
constexpr char kStereoOutputPreference[] = "stereo-output";
// Suffixes after an input axis's name for its binding preferences.
constexpr char kPositiveKeySuffix[] = " Positive Key";
constexpr char kNegativeKeySuffix[] = " Negative Key";
constexpr char kAlternativePositiveKeySuffix[] = " Alt Positive Key";
constexpr char kAlternativeNegativeKeySuffix[] = " Alt Negative Key";
constexpr char kJoystickNumberSuffix[] = " Joystick Number";
constexpr char kJoystickAxisSuffix[] = " Joystick Axis";

// How far a joystick axis must move from where it rested to be captured.
constexpr float kJoystickCaptureThreshold = 0.5f;

struct ResolutionEntry {
  CoreString text;
  int32_t resolutionIndex = 0;  // into the display manager's list
};

struct BindingRow {
  int32_t axisIndex = 0;
  bool negative = false;
  CoreString name, primary, alternative;
};

// What the dialog reads of the rest of the engine. The defaults: the display manager's resolutions,
// the primary monitor's size as the desktop, the monitor table's displays, the application settings'
// start-up size and mode; no presets, no stereo, no command-line display.
class ConfigurationDialogServices {
 public:
  virtual ~ConfigurationDialogServices();
  virtual std::vector<ResolutionRecord> GetResolutions();
  virtual void GetDesktopSize(int32_t* width, int32_t* height);
  virtual std::vector<CoreString> GetQualityPresetNames();
  virtual int32_t GetCurrentQualityPreset();
  virtual int32_t GetMonitorCount();
  virtual int32_t GetPrimaryMonitorIndex();
  virtual bool HasStereoOutput();
  virtual bool IsVrHeadsetActive();
  // Exclusive full-screen modes keep the display fixed.
  virtual bool IsDisplayChoiceLocked();
  // The command line's set-up display, used once (-1 when not given).
  virtual int32_t TakeSetupDisplay();
  // The settings the defaults come from.
  virtual int32_t GetDefaultWidth();
  virtual int32_t GetDefaultHeight();
  virtual bool GetDefaultFullScreen();
  virtual bool GetFullScreenAtNativeSize();
};

// Whether start-up shows the dialog: mode 1 always; mode 2 when a modifier key is held or the command
// line asks for it; otherwise never.
bool ShouldShowConfigurationDialog(int32_t dialogMode, bool modifierHeld, bool optionGiven);
// Writes the defaults of the screen, quality and display preferences that do not exist yet.
void StoreDefaultDialogPreferences(ConfigurationDialogServices& services);
// Overrides the axes' bindings by the stored preferences.
void LoadInputBindingsFromPreferences(InputConfig& input);
// The name the dialog shows for a key code (mouse buttons have names of their own here).
CoreString DialogKeyName(uint32_t code);

class ConfigurationDialogModel {
 public:
  ConfigurationDialogModel(ConfigurationDialogServices& services, InputConfig& input);

  // The dialog's opening: every list filled and selected from the preferences.
  void Initialize();

  // The windowed box changed.
  void SetWindowed(bool windowed);
  void SelectResolution(int32_t entry);
  void SelectQuality(int32_t entry) { selectedQuality_ = entry; }
  // Written at once, and the resolutions listed again for that display.
  void SelectDisplay(int32_t entry);
  void SetStereo(bool on) { stereoChecked_ = on; }
  // OK: writes the chosen size, quality, mode, stereo and display.
  void Accept();

  // Whether the cell of a row (primary or alternative column) can be rebound.
  bool CanCaptureBinding(int32_t row, bool alternative) const;
  bool IsJoystickRow(int32_t row) const;
  // The prompt of the capture; empty when the row cannot be captured.
  CoreString CapturePrompt(int32_t row) const;
  // Stores a captured key code (or joystick and axis), updates the row and writes the axis's
  // preferences. False when nothing changed.
  bool ApplyCapturedKey(int32_t row, bool alternative, uint32_t code);
  bool ApplyCapturedJoystickAxis(int32_t row, int32_t joystick, int32_t axis);

  const std::vector<ResolutionEntry>& GetResolutionEntries() const { return resolutionEntries_; }
  int32_t GetSelectedResolution() const { return selectedResolution_; }
  const std::vector<CoreString>& GetQualityEntries() const { return qualityEntries_; }
  int32_t GetSelectedQuality() const { return selectedQuality_; }
  const std::vector<CoreString>& GetDisplayEntries() const { return displayEntries_; }
  int32_t GetSelectedDisplay() const { return selectedDisplay_; }
  bool IsDisplayChoiceEnabled() const { return displayEnabled_; }
  bool IsWindowed() const { return windowed_; }
  bool IsStereoVisible() const { return stereoVisible_; }
  bool IsStereoChecked() const { return stereoChecked_; }
  const std::vector<BindingRow>& GetBindingRows() const { return bindingRows_; }

 private:
  void FillResolutionList(bool fullScreen);
  void FillQualityList();
  void FillDisplayList();
  void FillInputBindingList();
  void UpdateRowTexts(BindingRow& row) const;
  void WriteKeyPreferences(const InputAxis& axis) const;

  ConfigurationDialogServices& services_;
  InputConfig& input_;
  std::vector<ResolutionRecord> resolutions_;
  std::vector<ResolutionEntry> resolutionEntries_;
  int32_t selectedResolution_ = -1;
  std::vector<CoreString> qualityEntries_;
  int32_t selectedQuality_ = 0;
  std::vector<CoreString> displayEntries_;
  int32_t selectedDisplay_ = -1;
  bool displayEnabled_ = true;
  bool windowed_ = false;
  bool stereoVisible_ = false;
  bool stereoChecked_ = false;
  std::vector<BindingRow> bindingRows_;
  // The last chosen size of each mode (0 windowed, 1 full screen), and whether one was chosen yet.
  int32_t rememberedWidth_[2] = {0, 0};
  int32_t rememberedHeight_[2] = {0, 0};
  bool remembered_ = false;
};

// The capture of one binding: started with the joystick table at rest, then stepped once per pass
// over the input until it captures or gives up.
class BindingCapture {
 public:
  enum Result { kWaiting, kCaptured, kCancelled };
  BindingCapture(bool joystickAxis, const InputConfig& input);
  Result Step(const InputConfig& input);
  uint32_t GetKeyCode() const { return keyCode_; }
  int32_t GetJoystick() const { return joystick_; }
  int32_t GetAxis() const { return axis_; }

 private:
  bool joystickAxis_;
  std::vector<float> snapshot_;
  uint32_t keyCode_ = 0;
  int32_t joystick_ = -1;
  int32_t axis_ = -1;
};
