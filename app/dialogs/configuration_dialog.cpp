#include "app/dialogs/configuration_dialog.h"

#include <memory>

#include "app/application_settings.h"
#include "app/dialogs/key_capture_dialog.h"
#include "app/input/input_config.h"
#include "app/input/keysym_key_codes.h"
#include "app/input/raw_input_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/system/command_line.h"
#include "platform/dialog/os_text_window.h"

namespace {

// X keysyms the dialog reacts to.
constexpr uint32_t kKeysymUp = 0xFF52, kKeysymDown = 0xFF54, kKeysymLeft = 0xFF51, kKeysymRight = 0xFF53;
constexpr uint32_t kKeysymReturn = 0xFF0D, kKeysymKeypadEnter = 0xFF8D, kKeysymEscape = 0xFF1B, kKeysymSpace = 0x20;

std::string Cycle(const char* label, const std::string& value) { return std::string(label) + "  < " + value + " >"; }
std::string Check(const char* label, bool on) { return std::string(label) + "  [" + (on ? "x" : " ") + "]"; }

}  // namespace

std::vector<ConfigurationDialogView::Row> ConfigurationDialogView::Rows() const {
  std::vector<Row> rows = {{kResolution, -1}, {kWindowed, -1}};
  if (!model_.GetQualityEntries().empty()) rows.push_back({kQuality, -1});
  if (!model_.GetDisplayEntries().empty()) rows.push_back({kDisplay, -1});
  if (model_.IsStereoVisible()) rows.push_back({kStereo, -1});
  for (size_t i = 0; i < model_.GetBindingRows().size(); ++i) rows.push_back({kBinding, static_cast<int32_t>(i)});
  return rows;
}

std::vector<std::string> ConfigurationDialogView::Lines() const {
  std::vector<std::string> lines;
  for (const Row& row : Rows()) {
    switch (row.kind) {
      case kResolution: {
        const auto& entries = model_.GetResolutionEntries();
        int32_t selected = model_.GetSelectedResolution();
        lines.push_back(Cycle("Screen resolution", selected >= 0 ? entries[selected].text.CStr() : "none"));
        break;
      }
      case kWindowed:
        lines.push_back(Check("Windowed", model_.IsWindowed()));
        break;
      case kQuality:
        lines.push_back(Cycle("Graphics quality", model_.GetQualityEntries()[model_.GetSelectedQuality()].CStr()));
        break;
      case kDisplay: {
        int32_t selected = model_.GetSelectedDisplay();
        lines.push_back(Cycle("Display", selected >= 0 ? model_.GetDisplayEntries()[selected].CStr() : "none"));
        break;
      }
      case kStereo:
        lines.push_back(Check("Stereo output", model_.IsStereoChecked()));
        break;
      case kBinding: {
        const BindingRow& binding = model_.GetBindingRows()[row.binding];
        const bool here = capture_ != nullptr && captureRow_ == row.binding;
        std::string primary = binding.primary.CStr(), alternative = binding.alternative.CStr();
        if (here) (alternativeColumn_ ? alternative : primary) = "...";
        lines.push_back(std::string(binding.name.CStr()) + ":  " + primary + "  |  " + alternative);
        break;
      }
    }
  }
  lines.push_back("");
  lines.push_back(IsCapturing() ? "Press a key (or move the joystick axis) for the binding"
                                : "Return: play   Escape: quit   Left/Right: change   Space: toggle");
  return lines;
}

int32_t ConfigurationDialogView::GetHighlightedLine() const { return current_; }

void ConfigurationDialogView::Change(int32_t step) {
  const std::vector<Row> rows = Rows();
  const Row& row = rows[current_];
  auto next = [step](int32_t value, size_t count) {
    if (count == 0) return value;
    return static_cast<int32_t>((value + step + static_cast<int32_t>(count)) % static_cast<int32_t>(count));
  };
  switch (row.kind) {
    case kResolution:
      model_.SelectResolution(next(model_.GetSelectedResolution(), model_.GetResolutionEntries().size()));
      break;
    case kWindowed:
      model_.SetWindowed(!model_.IsWindowed());
      break;
    case kQuality:
      model_.SelectQuality(next(model_.GetSelectedQuality(), model_.GetQualityEntries().size()));
      break;
    case kDisplay:
      if (model_.IsDisplayChoiceEnabled()) {
        model_.SelectDisplay(next(model_.GetSelectedDisplay(), model_.GetDisplayEntries().size()));
      }
      break;
    case kStereo:
      model_.SetStereo(!model_.IsStereoChecked());
      break;
    case kBinding:
      alternativeColumn_ = !alternativeColumn_;
      break;
  }
}

ConfigurationDialogView::Result ConfigurationDialogView::HandleKey(uint32_t keysym) {
  if (capture_ != nullptr) {
    if (model_.IsJoystickRow(captureRow_)) {
      // A joystick capture is cancelled by escape; its axis comes through Poll.
      if (keysym == kKeysymEscape) capture_.reset();
      return kContinue;
    }
    uint32_t code = KeyCodeForKeysym(keysym);
    if (code != 0) {
      model_.ApplyCapturedKey(captureRow_, alternativeColumn_, code);
      capture_.reset();
    }
    return kContinue;
  }
  const std::vector<Row> rows = Rows();
  switch (keysym) {
    case kKeysymUp:
      current_ = current_ > 0 ? current_ - 1 : 0;
      break;
    case kKeysymDown:
      current_ = current_ + 1 < static_cast<int32_t>(rows.size()) ? current_ + 1 : current_;
      break;
    case kKeysymLeft:
      Change(-1);
      break;
    case kKeysymRight:
    case kKeysymSpace:
      Change(1);
      break;
    case kKeysymReturn:
    case kKeysymKeypadEnter:
      if (rows[current_].kind == kBinding) {
        const int32_t binding = rows[current_].binding;
        if (!model_.CanCaptureBinding(binding, alternativeColumn_)) break;
        captureRow_ = binding;
        capture_ = std::make_unique<BindingCapture>(model_.IsJoystickRow(binding), input_);
        break;
      }
      model_.Accept();
      return kAccepted;
    case kKeysymEscape:
      return kCancelled;
    default:
      break;
  }
  return kContinue;
}

ConfigurationDialogView::Result ConfigurationDialogView::Poll(const InputConfig& input) {
  if (capture_ == nullptr || !model_.IsJoystickRow(captureRow_)) return kContinue;
  BindingCapture::Result result = capture_->Step(input);
  if (result == BindingCapture::kCaptured) {
    model_.ApplyCapturedJoystickAxis(captureRow_, capture_->GetJoystick(), capture_->GetAxis());
  }
  if (result != BindingCapture::kWaiting) capture_.reset();
  return kContinue;
}

bool ShowConfigurationDialog(ConfigurationDialogServices* services) {
  ConfigurationDialogServices defaults;
  ConfigurationDialogServices& used = services != nullptr ? *services : defaults;
  ApplicationSettings* settings = GetApplicationSettings();
  const int32_t mode = settings != nullptr ? settings->configDialogMode : 0;
  const bool option = HasCommandLineOption("show-config-dialog");
  if (!ShouldShowConfigurationDialog(mode, mode == 2 && !option && OsIsModifierKeyHeld(), option)) return true;
  InputConfig* input = GetInputConfig();
  if (input == nullptr) {
    LogFormatted("The configuration dialog is skipped: the input settings are not loaded\n");
    return true;
  }
  StoreDefaultDialogPreferences(used);
  LoadInputBindingsFromPreferences(*input);
  std::string title = settings != nullptr ? settings->productName.CStr() : "";
  title += " Configuration";
  OsTextWindow* window = OsOpenTextWindow(title.c_str(), 640, 480);
  if (window == nullptr) {
    LogFormatted("No display for the configuration dialog; starting with the stored settings\n");
    return true;
  }
  ConfigurationDialogModel model(used, *input);
  model.Initialize();
  ConfigurationDialogView view(model, *input);
  ConfigurationDialogView::Result result = ConfigurationDialogView::kContinue;
  while (result == ConfigurationDialogView::kContinue) {
    OsDrawTextLines(window, view.Lines(), view.GetHighlightedLine());
    uint32_t keysym = 0;
    if (OsWaitForTextWindowKey(window, 20, &keysym)) {
      result = view.HandleKey(keysym);
      // A binding is captured in a dialog of its own.
      if (view.IsCapturing()) RunKeyCaptureDialog(window, view, model, *input);
    } else {
      // The raw-input devices (made with the main window) bring the joystick axes a capture watches.
      if (HasRawInputManager()) UpdateRawInputDevices(false);
      result = view.Poll(*input);
    }
  }
  OsCloseTextWindow(window);
  return result == ConfigurationDialogView::kAccepted;
}
