// The key-capture dialog: while the configuration dialog waits for a binding, a small window of its
// own asks for the key (or the joystick axis) and takes the player's input until the binding is
// made or the capture is cancelled.
#pragma once

#include <string>

#include "app/dialogs/configuration_dialog.h"

// The prompt for the axis of that name: a key, or a joystick axis to move. Empty when the axis has
// no name, which shows no dialog.
std::string BuildKeyCapturePrompt(const std::string& axisName, bool joystickAxis);

struct OsTextWindow;

// Shows the dialog for the view's capture over parent and feeds it the keys and joystick axes until
// the view has its binding or the capture is cancelled; the parent has the keyboard again after it.
// False, with the capture dropped, when the prompt is empty or the window cannot be opened.
bool RunKeyCaptureDialog(OsTextWindow* parent, ConfigurationDialogView& view, const ConfigurationDialogModel& model,
                         const InputConfig& input);
