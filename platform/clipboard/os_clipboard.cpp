/*
 * Shares text with other programs through the X11 CLIPBOARD selection, using a small window of its
 * own. X keeps no copy of the text: SetText only claims the selection, and each paste elsewhere
 * arrives as an event that ServeRequests must be called to answer. GetText sends a request and
 * runs events itself until the answer is complete or the deadline passes; HandleEvent serves
 * requests meanwhile, so pasting our own text works too. Text above chunkSize_ travels in pieces,
 * each sent when the receiver deletes the one before. The calls share one connection and a global
 * error flag without locks.
 */
#include "platform/clipboard/os_clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>

#include "platform/os/os_time.h"

namespace {

Display* AsDisplay(void* display) { return static_cast<Display*>(display); }

int64_t NowMs() { return static_cast<int64_t>(OsMonotonicNanoseconds() / 1000000); }

// Requestor windows belong to other clients and may vanish mid-transfer; the default handler would
// end the process on the resulting BadWindow, so writes to them run under this one.
bool g_foreignWriteFailed = false;
int NoteForeignError(Display*, XErrorEvent*) {
  g_foreignWriteFailed = true;
  return 0;
}

// Swaps the process-wide error handler for the life of one block. Scopes must not nest, since an
// inner one clears the flag the outer one reads.
class ForeignWriteScope {
 public:
  explicit ForeignWriteScope(Display* display) : display_(display) {
    // Errors of earlier requests come in while the previous handler is still set.
    XSync(display_, False);
    g_foreignWriteFailed = false;
    previous_ = XSetErrorHandler(NoteForeignError);
  }
  ~ForeignWriteScope() {
    // Waits out the errors of this block's own requests before the old handler, which may end the
    // process, returns.
    XSync(display_, False);
    XSetErrorHandler(previous_);
  }
  bool Failed() {
    // Requests are sent without waiting for a result, so the flag means something only after a
    // round trip.
    XSync(display_, False);
    return g_foreignWriteFailed;
  }

 private:
  Display* display_;
  int (*previous_)(Display*, XErrorEvent*) = nullptr;
};

}  // namespace

// State of one GetText call, passed to HandleEvent; other loops pass null, and answers to a paste
// are then ignored. Done with empty text means the owner had none to give.
struct OsClipboard::Paste {
  unsigned long time = 0;  // the server time the request carries
  bool done = false;
  bool incr = false;
  std::string text;
};

OsClipboard::~OsClipboard() { Close(); }

bool OsClipboard::Open(const char* displayName) {
  if (display_ != nullptr) return true;
  Display* display = XOpenDisplay(displayName);
  if (display == nullptr) return false;
  display_ = display;
  XSetWindowAttributes attributes{};
  // Both the server time notice and the pieces of a long paste arrive as property changes on this
  // window.
  attributes.event_mask = PropertyChangeMask;
  window_ = XCreateWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                          CopyFromParent, CWEventMask, &attributes);
  atomClipboard_ = XInternAtom(display, "CLIPBOARD", False);
  atomTargets_ = XInternAtom(display, "TARGETS", False);
  atomUtf8_ = XInternAtom(display, "UTF8_STRING", False);
  atomText_ = XInternAtom(display, "TEXT", False);
  atomIncr_ = XInternAtom(display, "INCR", False);
  atomProperty_ = XInternAtom(display, "GAME_CLIPBOARD_TEXT", False);
  atomTimestamp_ = XInternAtom(display, "GAME_CLIPBOARD_TIME", False);
  // One piece must fit in a single ChangeProperty request (the core limit, not BIG-REQUESTS, so that
  // every requestor can take it), with room for the request header.
  chunkSize_ = static_cast<size_t>(XMaxRequestSize(display)) * 4 - 64;
  return true;
}

void OsClipboard::Close() {
  if (display_ == nullptr) return;
  XDestroyWindow(AsDisplay(display_), window_);
  XCloseDisplay(AsDisplay(display_));
  display_ = nullptr;
  window_ = 0;
  owning_ = false;
  text_.reset();
  transfers_.clear();
}

bool OsClipboard::SetText(std::string_view utf8) {
  if (display_ == nullptr) return false;
  Display* display = AsDisplay(display_);
  // A new string each time, so transfers under way keep the old text through their own pointer.
  text_ = std::make_shared<const std::string>(utf8);
  XSetSelectionOwner(display, atomClipboard_, window_, CurrentTime);
  // Setting the owner reports no result, so the server is asked who holds the selection.
  owning_ = XGetSelectionOwner(display, atomClipboard_) == window_;
  return owning_;
}

std::string OsClipboard::GetText(int32_t timeoutMs, bool* timedOut) {
  if (timedOut != nullptr) *timedOut = false;
  if (display_ == nullptr) return {};
  Display* display = AsDisplay(display_);
  if (XGetSelectionOwner(display, atomClipboard_) == None) return {};
  // One deadline covers both the wait for the server time and the wait for the text; a negative
  // timeout counts as 0.
  const int64_t deadline = NowMs() + std::max<int32_t>(timeoutMs, 0);
  Paste paste;
  // The request carries a server time that the owner's answer repeats, so that the late answer to an
  // earlier paste that gave up is never taken for this one's.
  if (!ServerTime(deadline, &paste.time)) {
    if (timedOut != nullptr) *timedOut = true;
    return {};
  }
  // Clears what an abandoned paste may have left in the property.
  XDeleteProperty(display, window_, atomProperty_);
  XConvertSelection(display, atomClipboard_, atomUtf8_, atomProperty_, window_, paste.time);
  XFlush(display);
  while (!paste.done) {
    if (!WaitForEvent(deadline)) {
      // Pieces received so far are dropped rather than returned as a cut text.
      if (timedOut != nullptr) *timedOut = true;
      return {};
    }
    while (!paste.done && XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      HandleEvent(&event, &paste);
    }
  }
  return std::move(paste.text);
}

void OsClipboard::ServeRequests() {
  if (display_ == nullptr) return;
  Display* display = AsDisplay(display_);
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    HandleEvent(&event, nullptr);
  }
}

bool OsClipboard::ServerTime(int64_t deadlineMs, unsigned long* time) {
  Display* display = AsDisplay(display_);
  // Appending nothing to a property of our window changes nothing but sends its notice, which holds
  // the server's time.
  XChangeProperty(display, window_, atomTimestamp_, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XFlush(display);
  while (WaitForEvent(deadlineMs)) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == PropertyNotify && event.xproperty.window == window_ && event.xproperty.atom == atomTimestamp_) {
      *time = event.xproperty.time;
      return true;
    }
    HandleEvent(&event, nullptr);
  }
  return false;
}

bool OsClipboard::WaitForEvent(int64_t deadlineMs) {
  Display* display = AsDisplay(display_);
  for (;;) {
    // Checked before polling, because events already read into Xlib's queue do not make the socket
    // readable.
    if (XPending(display) > 0) return true;
    const int64_t left = deadlineMs - NowMs();
    if (left <= 0) return false;
    pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
    // The loop looks again after each wake, so the result is not needed: 2500 ms left is waited
    // out as 1000, 1000 and 500.
    poll(&descriptor, 1, static_cast<int>(std::min<int64_t>(left, 1000)));
  }
}

namespace {

// Reads and deletes the whole property; false when it is not there.
bool TakeProperty(Display* display, Window window, Atom property, Atom& type, std::string& bytes) {
  unsigned char* data = nullptr;
  int format = 0;
  unsigned long count = 0, after = 0;
  // The length is in 4-byte units, enough for close to 2 GiB in one read. True deletes the
  // property once read whole, which is also the signal that asks a piecewise sender for the next
  // piece.
  if (XGetWindowProperty(display, window, property, 0, 0x1FFFFFFF, True, AnyPropertyType, &type, &format, &count,
                         &after, &data) != Success) {
    return false;
  }
  // An INCR notice has format 32, so it leaves bytes empty and is known by its type.
  if (type != None && data != nullptr && format == 8) bytes.assign(reinterpret_cast<char*>(data), count);
  if (data != nullptr) XFree(data);
  return type != None;
}

}  // namespace

void OsClipboard::HandleEvent(void* rawEvent, Paste* paste) {
  XEvent& event = *static_cast<XEvent*>(rawEvent);
  Display* display = AsDisplay(display_);
  switch (event.type) {
    case SelectionRequest:
      AnswerRequest(&event);
      break;
    case SelectionClear:
      if (event.xselectionclear.selection == atomClipboard_) {
        owning_ = false;
        text_.reset();
      }
      break;
    case SelectionNotify: {
      const XSelectionEvent& notify = event.xselection;
      if (paste == nullptr || paste->done || notify.requestor != window_ || notify.selection != atomClipboard_) break;
      // Owners that do not repeat the request's time answer with none; they are taken at their word.
      if (notify.time != paste->time && notify.time != CurrentTime) break;
      if (notify.property == None) {
        paste->done = true;  // the owner has no text
        break;
      }
      Atom type = None;
      std::string bytes;
      if (!TakeProperty(display, window_, notify.property, type, bytes)) {
        paste->done = true;
      } else if (type == atomIncr_) {
        paste->incr = true;  // deleting the property asked for the first piece
      } else {
        paste->text = std::move(bytes);
        paste->done = true;
      }
      break;
    }
    case PropertyNotify: {
      const XPropertyEvent& change = event.xproperty;
      if (change.state == PropertyDelete) {
        // Deletes on our own window come here too; they match a transfer only when we paste our
        // own long text.
        ContinueTransfer(change.window, change.atom);
      } else if (paste != nullptr && paste->incr && !paste->done && change.window == window_ &&
                 change.atom == atomProperty_) {
        Atom type = None;
        std::string piece;
        if (!TakeProperty(display, window_, atomProperty_, type, piece)) break;
        if (piece.empty()) {
          paste->done = true;  // the closing empty piece
        } else {
          paste->text += piece;
        }
      }
      break;
    }
    default:
      break;
  }
}

// Each request gets exactly one reply. It starts as a refusal, property None, and names the
// property only once the data has been written there.
void OsClipboard::AnswerRequest(void* rawEvent) {
  const XSelectionRequestEvent& request = static_cast<XEvent*>(rawEvent)->xselectionrequest;
  Display* display = AsDisplay(display_);
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.display = display;
  reply.xselection.requestor = request.requestor;
  reply.xselection.selection = request.selection;
  reply.xselection.target = request.target;
  reply.xselection.time = request.time;
  reply.xselection.property = None;
  // Obsolete requestors give no property; they mean the target's name.
  const Atom property = request.property != None ? request.property : request.target;
  {
    ForeignWriteScope scope(display);
    if (owning_ && text_ != nullptr && request.selection == atomClipboard_ && request.owner == window_) {
      if (request.target == atomTargets_) {
        // Xlib reads format 32 data as an array of long, which is as wide as an Atom, even where
        // long has 8 bytes.
        const Atom targets[] = {atomTargets_, atomUtf8_, atomText_};
        XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(targets), 3);
        reply.xselection.property = property;
      } else if (request.target == atomUtf8_ || request.target == atomText_) {
        if (text_->size() > chunkSize_) {
          // Too large for one request: announce the size and hand it over piece by piece as the
          // requestor deletes each one.
          XSelectInput(display, request.requestor, PropertyChangeMask);
          // The announced size is a hint and is capped to fit 31 bits; the empty last piece marks
          // the end.
          const long size = static_cast<long>(std::min<size_t>(text_->size(), 0x7FFFFFFF));
          XChangeProperty(display, request.requestor, property, atomIncr_, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(&size), 1);
          // A leftover transfer to the same window and property would be found first by
          // ContinueTransfer and send its old text.
          transfers_.erase(std::remove_if(transfers_.begin(), transfers_.end(),
                                          [&](const Transfer& t) {
                                            return t.requestor == request.requestor && t.property == property;
                                          }),
                           transfers_.end());
          transfers_.push_back(Transfer{request.requestor, property, text_, 0});
          ++incrStarted_;
        } else {
          XChangeProperty(display, request.requestor, property, atomUtf8_, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(text_->data()), static_cast<int>(text_->size()));
        }
        reply.xselection.property = property;
      }
    }
    // A failed write turns the reply into a refusal; sending stays in the scope because the window
    // may be gone by now.
    if (scope.Failed()) reply.xselection.property = None;
    XSendEvent(display, request.requestor, False, NoEventMask, &reply);
  }
  XFlush(display);
}

// Runs once per deletion. With 600000 bytes and pieces of 262076, it sends 262076, 262076 and
// 75848 bytes, then 0.
void OsClipboard::ContinueTransfer(unsigned long window, unsigned long property) {
  auto found = std::find_if(transfers_.begin(), transfers_.end(),
                            [&](const Transfer& t) { return t.requestor == window && t.property == property; });
  if (found == transfers_.end()) return;
  Display* display = AsDisplay(display_);
  const std::string& text = *found->text;
  const size_t length = std::min(chunkSize_, text.size() - found->offset);
  bool failed;
  {
    ForeignWriteScope scope(display);
    XChangeProperty(display, window, property, atomUtf8_, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data() + found->offset), static_cast<int>(length));
    failed = scope.Failed();
  }
  found->offset += length;
  // The empty piece closes the transfer; a vanished requestor ends it too.
  if (length == 0 || failed) {
    // Our own window keeps its event mask; clearing it would stop the notices ServerTime waits
    // for.
    if (window != window_) {
      ForeignWriteScope scope(display);
      XSelectInput(display, window, NoEventMask);
    }
    transfers_.erase(found);
  }
  XFlush(display);
}
