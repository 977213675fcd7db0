// The configuration dialog as the player sees it: the model's lists as lines of text in a small
// window, driven by the keyboard (up and down choose a line, left and right change its value or the
// binding column, space toggles, return plays or captures a binding, escape quits). Without a
// display there is no dialog: start-up goes on with the stored settings and the log says so.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/configuration_dialog_model.h"

class ConfigurationDialogView {
 public:
  enum Result { kContinue, kAccepted, kCancelled };
  // input: the input state a joystick capture starts from (its table at rest).
  ConfigurationDialogView(ConfigurationDialogModel& model, const InputConfig& input) : model_(model), input_(input) {}

  // One key press (an X keysym); the dialog's answer after it.
  Result HandleKey(uint32_t keysym);
  // While a binding waits for its key or axis: one pass over the input without a key press.
  Result Poll(const InputConfig& input);
  std::vector<std::string> Lines() const;
  int32_t GetHighlightedLine() const;
  bool IsCapturing() const { return capture_ != nullptr; }
  // The binding row being captured; -1 when none.
  int32_t GetCaptureRow() const { return capture_ != nullptr ? captureRow_ : -1; }
  // Drops the capture, leaving the binding as it was.
  void CancelCapture() { capture_.reset(); }

 private:
  enum RowKind { kResolution, kWindowed, kQuality, kDisplay, kStereo, kBinding };
  struct Row {
    RowKind kind;
    int32_t binding;
  };
  std::vector<Row> Rows() const;
  void Change(int32_t step);

  ConfigurationDialogModel& model_;
  const InputConfig& input_;
  int32_t current_ = 0;
  bool alternativeColumn_ = false;
  // The binding row being captured, and its capture (joystick rows are stepped by Poll).
  int32_t captureRow_ = -1;
  std::unique_ptr<BindingCapture> capture_;
};

// Shows the dialog when the settings' dialog mode asks for it (1 always, 2 when a modifier key is held
// or the command line holds "show-config-dialog"). False only when the player cancelled.
bool ShowConfigurationDialog(ConfigurationDialogServices* services = nullptr);
