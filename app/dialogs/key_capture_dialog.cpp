/*
 * Runs a small modal window while the view captures a binding, handing it either a key press or an
 * input poll on each pass until the capture ends.
 */
#include "app/dialogs/key_capture_dialog.h"

#include <vector>

#include "app/input/raw_input_manager.h"
#include "platform/dialog/os_text_window.h"

namespace {

constexpr int32_t kCaptureWindowWidth = 480;
constexpr int32_t kCaptureWindowHeight = 120;
// The wait for a key is also the pause between polls, so an idle capture looks at the axes at most
// about 50 times a second.
constexpr int32_t kCapturePollMilliseconds = 20;

}  // namespace

std::string BuildKeyCapturePrompt(const std::string& axisName, bool joystickAxis) {
  if (axisName.empty()) return std::string();
  if (joystickAxis) return "Move a joystick axis for " + axisName + " (escape cancels)";
  return "Press a key for " + axisName;
}

bool RunKeyCaptureDialog(OsTextWindow* parent, ConfigurationDialogView& view, const ConfigurationDialogModel& model,
                         const InputConfig& input) {
  const int32_t row = view.GetCaptureRow();
  const std::vector<BindingRow>& rows = model.GetBindingRows();
  const bool known = row >= 0 && static_cast<size_t>(row) < rows.size();
  const std::string prompt =
      known ? BuildKeyCapturePrompt(rows[static_cast<size_t>(row)].name.CStr(), model.IsJoystickRow(row)) : "";
  OsTextWindow* window = prompt.empty() ? nullptr : OsOpenTextWindow("Key binding", kCaptureWindowWidth,
                                                                     kCaptureWindowHeight);
  // An unknown row, an unnamed axis or a failed open all end here. The capture must be dropped, or
  // the view would go on waiting with no window to serve it.
  if (window == nullptr) {
    view.CancelCapture();
    return false;
  }
  const std::vector<std::string> lines = {prompt};
  while (view.IsCapturing()) {
    OsDrawTextLines(window, lines, -1);
    uint32_t keysym = 0;
    if (OsWaitForTextWindowKey(window, kCapturePollMilliseconds, &keysym)) {
      view.HandleKey(keysym);
    } else {
      // The raw-input devices bring the joystick axes a capture watches.
      if (HasRawInputManager()) UpdateRawInputDevices(false);
      view.Poll(input);
    }
  }
  OsCloseTextWindow(window);
  OsFocusTextWindow(parent);
  // True means the window ran, even if the capture was cancelled.
  return true;
}
