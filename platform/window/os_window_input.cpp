/*
 * Translates X events into OsInputEvent values for one registered sink. DispatchOsInputEvent is
 * the entrance: the sink's filter sees the native event first, then core events are decoded in
 * place and XInput 2 events through DispatchGeneric, and Deliver asks the gate before it calls the
 * sink. The result tells the caller whether the event is used up. XInput 2 events are recognised
 * only after EnableOsRawInput has stored the extension's opcode and the connection, which
 * ForgetOsRawInput clears again. Key state is carried from event to event to mark repeats.
 */
#include "platform/window/os_window_input.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>

#include <cstring>

#include "platform/window/os_display.h"

namespace {

// Only the pointer is kept, so the sink must outlive its registration.
const OsWindowInputSink* gSink = nullptr;
OsInputEventGate gGate = nullptr;
// The server assigns extension opcodes at run time; while this is negative, DispatchGeneric turns
// every event away.
int gXiOpcode = -1;
Display* gXiDisplay = nullptr;
// Keys held now, by X key code, for telling auto-repeat from a new press.
bool gHeld[256] = {};

// X reports the state just before the event: a left press arrives without kOsButtonLeftHeld, and
// its release arrives with it.
uint32_t StateBits(unsigned state) {
  uint32_t bits = 0;
  if (state & ShiftMask) bits |= kOsModifierShift;
  if (state & LockMask) bits |= kOsModifierCapsLock;
  if (state & ControlMask) bits |= kOsModifierControl;
  if (state & Mod1Mask) bits |= kOsModifierAlt;
  if (state & Mod4Mask) bits |= kOsModifierSuper;
  if (state & Button1Mask) bits |= kOsButtonLeftHeld;
  if (state & Button2Mask) bits |= kOsButtonMiddleHeld;
  if (state & Button3Mask) bits |= kOsButtonRightHeld;
  return bits;
}

// The gate can drop an event by returning false. The native pointer refers to the caller's XEvent,
// and XInput 2 data behind it is freed after delivery, so a receiver must not keep it.
void Deliver(OsInputEvent& event, XEvent* native) {
  event.native = native;
  if (gGate != nullptr && !gGate(event)) return;
  if (gSink != nullptr && gSink->input != nullptr) gSink->input(event);
}

// An auto-repeated key without detectable repeat comes as a release and a press at the same time.
bool IsRepeatRelease(Display* display, const XKeyEvent& release) {
  // Reads what has arrived without waiting. With an empty queue, XPeekEvent would block.
  if (XEventsQueued(display, QueuedAfterReading) == 0) return false;
  XEvent next;
  XPeekEvent(display, &next);
  // A real second press carries a later time. The press was only peeked at, so it stays queued and
  // is dispatched next.
  return next.type == KeyPress && next.xkey.keycode == release.keycode && next.xkey.time == release.time;
}

bool DispatchGeneric(Display* display, XEvent* native) {
  XGenericEventCookie* cookie = &native->xcookie;
  // XGetEventData comes last because its success obliges a matching XFreeEventData; the cases
  // below therefore break and do not return.
  if (gXiOpcode < 0 || cookie->extension != gXiOpcode || !XGetEventData(display, cookie)) return false;
  OsInputEvent event;
  bool delivered = true;
  switch (cookie->evtype) {
    case XI_RawMotion: {
      const XIRawEvent* raw = static_cast<const XIRawEvent*>(cookie->data);
      // raw_values holds the motion before pointer acceleration, unlike the valuators' own values.
      const double* value = raw->raw_values;
      event.kind = OsInputEventKind::kRawMotion;
      // The values are packed: an axis whose mask bit is clear has no entry, so the pointer
      // advances only for set bits. If just axis 1 is set, the first value goes to dy.
      for (int axis = 0; axis < raw->valuators.mask_len * 8 && axis < 2; ++axis) {
        if (!XIMaskIsSet(raw->valuators.mask, axis)) continue;
        (axis == 0 ? event.dx : event.dy) = static_cast<float>(*value++);
      }
      event.timeMs = raw->time;
      Deliver(event, native);
      break;
    }
    case XI_TouchBegin:
    case XI_TouchUpdate:
    case XI_TouchEnd: {
      const XIDeviceEvent* touch = static_cast<const XIDeviceEvent*>(cookie->data);
      event.kind = cookie->evtype == XI_TouchBegin    ? OsInputEventKind::kTouchBegin
                   : cookie->evtype == XI_TouchUpdate ? OsInputEventKind::kTouchUpdate
                                                      : OsInputEventKind::kTouchEnd;
      event.window = touch->event;
      // For touches, detail is the id that ties a begin to its updates and its end.
      event.touchId = touch->detail;
      event.x = static_cast<int32_t>(touch->event_x);
      event.y = static_cast<int32_t>(touch->event_y);
      event.timeMs = touch->time;
      Deliver(event, native);
      break;
    }
    case XI_ButtonPress:
    case XI_ButtonRelease:
    case XI_Motion:
      delivered = DecodeOsPointerDeviceEvent(cookie->evtype, cookie->data, &event);
      if (delivered) Deliver(event, native);
      break;
    default: delivered = false; break;
  }
  XFreeEventData(display, cookie);
  return delivered;
}

}  // namespace

// Works from its arguments alone, without the display or the file's state, and writes to out only
// on success.
bool DecodeOsPointerDeviceEvent(int32_t xiEventType, const void* xiDeviceEvent, OsInputEvent* out) {
  if (xiDeviceEvent == nullptr ||
      (xiEventType != XI_ButtonPress && xiEventType != XI_ButtonRelease && xiEventType != XI_Motion)) {
    return false;
  }
  const XIDeviceEvent* device = static_cast<const XIDeviceEvent*>(xiDeviceEvent);
  OsInputEvent event;
  event.kind = xiEventType == XI_ButtonPress     ? OsInputEventKind::kButtonDown
               : xiEventType == XI_ButtonRelease ? OsInputEventKind::kButtonUp
                                                 : OsInputEventKind::kMotion;
  event.window = device->event;
  if (xiEventType != XI_Motion) event.button = device->detail;
  event.x = static_cast<int32_t>(device->event_x);
  event.y = static_cast<int32_t>(device->event_y);
  unsigned state = static_cast<unsigned>(device->mods.effective);
  // Buttons are bit numbers here but masks in the core state: button 3 sets Button1Mask << 2,
  // which is Button3Mask. mask_len counts bytes, so the bound keeps the test inside the mask.
  for (int button = 1; button <= 5 && button < device->buttons.mask_len * 8; ++button) {
    if (XIMaskIsSet(device->buttons.mask, button)) state |= Button1Mask << (button - 1);
  }
  event.state = StateBits(state);
  event.timeMs = device->time;
  // Smooth scrolling also makes up wheel buttons; only a touch's imitation counts here.
  const bool wheel = event.button >= 4 && event.button <= 7;
  // Button 1 with the emulated flag is marked; button 4 with the same flag is not.
  event.emulated = (device->flags & XIPointerEmulated) != 0 && !wheel;
  *out = event;
  return true;
}

void SetOsInputEventGate(OsInputEventGate gate) { gGate = gate; }

void SetOsWindowInputSink(const OsWindowInputSink* sink) {
  gSink = sink;
  if (Display* display = static_cast<Display*>(GetOsDisplay())) {
    // Auto-repeat as repeated presses without releases in between, where the server can.
    Bool supported = False;
    // The answer is not needed: where the server cannot do this, IsRepeatRelease drops the paired
    // releases.
    XkbSetDetectableAutoRepeat(display, True, &supported);
  }
  // A new sink starts with no key held, so its first press of a key is not taken for a repeat.
  std::memset(gHeld, 0, sizeof(gHeld));
}

bool EnableOsRawInput(OsWindow window) {
  Display* display = static_cast<Display*>(GetOsDisplay());
  if (display == nullptr) return false;
  int event = 0, error = 0, opcode = 0;
  if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) return false;
  int major = 2, minor = 2;
  // The two numbers go in as the version wanted and come back as the version the server offers.
  if (XIQueryVersion(display, &major, &minor) != Success) return false;
  gXiOpcode = opcode;
  gXiDisplay = display;
  unsigned char rootMask[XIMaskLen(XI_LASTEVENT)] = {};
  // The protocol allows raw events to be selected on root windows only.
  XISetMask(rootMask, XI_RawMotion);
  XIEventMask masks = {XIAllMasterDevices, static_cast<int>(sizeof(rootMask)), rootMask};
  XISelectEvents(display, DefaultRootWindow(display), &masks, 1);
  // Touch events need XInput 2.2; a 2.1 server gives raw motion alone.
  if (IsOsWindowCreatedHere(window) && (major > 2 || minor >= 2)) {
    unsigned char windowMask[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(windowMask, XI_TouchBegin);
    XISetMask(windowMask, XI_TouchUpdate);
    XISetMask(windowMask, XI_TouchEnd);
    // These variants carry the XIPointerEmulated flag, which core button and motion events lack
    // and DecodeOsPointerDeviceEvent reads.
    XISetMask(windowMask, XI_ButtonPress);
    XISetMask(windowMask, XI_ButtonRelease);
    XISetMask(windowMask, XI_Motion);
    XIEventMask touchMasks = {XIAllMasterDevices, static_cast<int>(sizeof(windowMask)), windowMask};
    XISelectEvents(display, static_cast<Window>(window), &touchMasks, 1);
  }
  XFlush(display);
  return true;
}

// The null test comes first: two null pointers must not count as a match, and without a selection
// no connection is opened.
bool IsOsRawMotionSelected() { return gXiDisplay != nullptr && gXiDisplay == GetOsDisplay(); }

void ForgetOsRawInput() {
  gXiDisplay = nullptr;
  // Another connection may get a different opcode, so the old one must not outlive this one.
  gXiOpcode = -1;
}

bool HasOsMultiTouchDevice() {
  Display* display = static_cast<Display*>(GetOsDisplay());
  int opcode = 0, event = 0, error = 0;
  if (display == nullptr || !XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) return false;
  int major = 2, minor = 2;
  if (XIQueryVersion(display, &major, &minor) != Success || (major == 2 && minor < 2)) return false;
  int count = 0;
  XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
  bool found = false;
  for (int i = 0; i < count && !found; ++i) {
    for (int c = 0; c < devices[i].num_classes && !found; ++c) {
      const XIAnyClassInfo* info = devices[i].classes[c];
      // Class records share their leading fields, so the type is tested before the cast. A device
      // that reports 1 touch does not count.
      found = info->type == XITouchClass && reinterpret_cast<const XITouchClassInfo*>(info)->num_touches > 1;
    }
  }
  if (devices != nullptr) XIFreeDeviceInfo(devices);
  return found;
}

bool DispatchOsInputEvent(void* nativeEvent) {
  XEvent* native = static_cast<XEvent*>(nativeEvent);
  Display* display = native->xany.display;
  // An event the filter takes is not decoded, and gHeld does not learn of it.
  if (gSink != nullptr && gSink->filter != nullptr && gSink->filter(native)) return true;
  OsInputEvent event;
  event.window = native->xany.window;
  switch (native->type) {
    case KeyPress:
    case KeyRelease: {
      XKeyEvent& key = native->xkey;
      const bool press = native->type == KeyPress;
      // Swallowed without clearing gHeld, so the press that follows finds the key held and is
      // marked as a repeat.
      if (!press && display != nullptr && IsRepeatRelease(display, key)) return true;
      event.kind = press ? OsInputEventKind::kKeyDown : OsInputEventKind::kKeyUp;
      // Index 0 is the unshifted symbol, so a letter key gives the same keysym with and without
      // Shift. A key with no such symbol falls back to the lookup that applies the modifiers.
      event.keysym = static_cast<uint32_t>(XLookupKeysym(&key, 0));
      if (event.keysym == 0) {
        KeySym shifted = NoSymbol;
        XLookupString(&key, nullptr, 0, &shifted, nullptr);
        event.keysym = static_cast<uint32_t>(shifted);
      }
      const unsigned code = key.keycode & 0xFF;
      // Read before the update below: two presses of key code 38 with no release between them give
      // false, then true.
      event.repeat = press && gHeld[code];
      gHeld[code] = press;
      event.state = StateBits(key.state);
      event.x = key.x;
      event.y = key.y;
      event.timeMs = key.time;
      Deliver(event, native);
      return true;
    }
    case ButtonPress:
    case ButtonRelease:
      event.kind = native->type == ButtonPress ? OsInputEventKind::kButtonDown : OsInputEventKind::kButtonUp;
      event.button = static_cast<int32_t>(native->xbutton.button);
      event.x = native->xbutton.x;
      event.y = native->xbutton.y;
      event.state = StateBits(native->xbutton.state);
      event.timeMs = native->xbutton.time;
      Deliver(event, native);
      return true;
    case MotionNotify:
      event.kind = OsInputEventKind::kMotion;
      event.x = native->xmotion.x;
      event.y = native->xmotion.y;
      event.state = StateBits(native->xmotion.state);
      event.timeMs = native->xmotion.time;
      Deliver(event, native);
      return true;
    case EnterNotify:
    case LeaveNotify:
      event.kind = native->type == EnterNotify ? OsInputEventKind::kEnter : OsInputEventKind::kLeave;
      event.x = native->xcrossing.x;
      event.y = native->xcrossing.y;
      Deliver(event, native);
      return true;
    case FocusIn:
    case FocusOut:
      // Grabs and ungrabs move the focus only for a moment; those changes are not the player's.
      if (native->xfocus.mode == NotifyGrab || native->xfocus.mode == NotifyUngrab) return true;
      event.kind = native->type == FocusIn ? OsInputEventKind::kFocusIn : OsInputEventKind::kFocusOut;
      // Releases made while another window has the focus do not arrive here; a key left marked
      // would make its next press look like a repeat.
      if (native->type == FocusOut) std::memset(gHeld, 0, sizeof(gHeld));
      Deliver(event, native);
      // False although delivered, so that PollOsWindowEvent also reports the change as a window
      // event.
      return false;
    case MappingNotify:
      // The key map changed: the lookups that follow must see the new one.
      if (native->xmapping.request == MappingKeyboard || native->xmapping.request == MappingModifier) {
        XRefreshKeyboardMapping(&native->xmapping);
      }
      return true;
    case GenericEvent: return display != nullptr && DispatchGeneric(display, native);
    default: return false;
  }
}
