// Copies and pastes through a real X server (the test runs under a virtual one).
// Xlib's macros (None, Bool) break gtest's headers, so gtest comes first.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/clipboard/clipboard_text.h"
#include "platform/clipboard/os_clipboard.h"

namespace {

const char kEmojiText[] = "a\xF0\x9F\x98\x80" "b";
// How long a paste that will be answered may wait: it ends as soon as the answer comes, so the limit
// only has to outlast a loaded machine. The 200 ms pastes below are meant to give up.
constexpr int32_t kAnswerLimitMs = 20000;

// A text of every length class of UTF-8, repeated past the given size.
std::string LargeText(size_t atLeast) {
  std::string text;
  const char pattern[] = "x\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80-";
  for (size_t i = 0; text.size() <= atLeast; ++i) {
    text += pattern;
    text += std::to_string(i);
  }
  return text;
}

// Serves an owner's requests on a thread of its own while the test pastes from another connection.
class ServingOwner {
 public:
  explicit ServingOwner(OsClipboard& owner) : owner_(owner), thread_([this] { Run(); }) {}
  ~ServingOwner() {
    stop_ = true;
    thread_.join();
  }

 private:
  void Run() {
    while (!stop_) {
      owner_.ServeRequests();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  OsClipboard& owner_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class ClipboardDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(owner_.Open(nullptr)) << "no X display";
    ASSERT_TRUE(reader_.Open(nullptr));
  }
  OsClipboard owner_;
  OsClipboard reader_;
};

TEST_F(ClipboardDisplay, TextBeyondTheBasicPlaneSurvivesTheRoundTrip) {
  SetClipboardText(CoreString(kEmojiText));
  const CoreString pasted = GetClipboardText();
  EXPECT_EQ(std::string(pasted.CStr(), pasted.Size()), kEmojiText);
  // Another program's connection sees the same text.
  std::string other;
  {
    ServeClipboardRequests();
    std::thread paste([&] { other = reader_.GetText(kAnswerLimitMs); });
    // The copy's owner answers from this thread's main loop while the other connection waits.
    for (int i = 0; i < 20000 && other.empty(); ++i) {
      ServeClipboardRequests();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    paste.join();
  }
  EXPECT_EQ(other, kEmojiText);
  ShutdownClipboard();
}

TEST_F(ClipboardDisplay, LargeTextsGoThroughPiecesAndArriveWhole) {
  const std::string text = LargeText(owner_.IncrThreshold() * 3 + 17);
  ASSERT_TRUE(owner_.SetText(text));
  // Between two connections, and within one (the owner answering its own paste).
  {
    ServingOwner serving(owner_);
    EXPECT_EQ(reader_.GetText(kAnswerLimitMs), text);
  }
  EXPECT_EQ(owner_.IncrTransfersStarted(), 1u);
  EXPECT_EQ(owner_.GetText(kAnswerLimitMs), text);
  EXPECT_EQ(owner_.IncrTransfersStarted(), 2u);
  // A text that fits in one request does not take the piecewise path.
  const std::string fits(owner_.IncrThreshold(), 'z');
  ASSERT_TRUE(owner_.SetText(fits));
  EXPECT_EQ(owner_.GetText(kAnswerLimitMs), fits);
  EXPECT_EQ(owner_.IncrTransfersStarted(), 2u);
}

TEST_F(ClipboardDisplay, PasteIsEmptyWithoutAnOwnerOrAnAnswer) {
  // Nobody owns the selection: the owner of an earlier test's copy is gone.
  EXPECT_EQ(reader_.GetText(kAnswerLimitMs), "");
  // The owner never serves its requests: the paste gives up at the time-out.
  ASSERT_TRUE(owner_.SetText("unanswered"));
  EXPECT_EQ(reader_.GetText(200), "");
}

TEST_F(ClipboardDisplay, AnotherCopyTakesTheSelectionAway) {
  ASSERT_TRUE(owner_.SetText("first"));
  ASSERT_TRUE(reader_.SetText("second"));
  // The server's notice that the selection went elsewhere reaches the first owner when the server
  // flushes that connection, which a loaded machine may delay a little.
  for (int i = 0; i < 200 && owner_.OwnsSelection(); ++i) {
    owner_.ServeRequests();
    if (owner_.OwnsSelection()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(owner_.OwnsSelection());
  EXPECT_TRUE(reader_.OwnsSelection());
  EXPECT_EQ(owner_.GetText(200), "");  // the reader is not serving yet
  ServingOwner serving(reader_);
  EXPECT_EQ(owner_.GetText(kAnswerLimitMs), "second");
}

// A plain Xlib connection: the owner of the selection whose answers the test writes by hand.
struct HandOwner {
  HandOwner() {
    display = XOpenDisplay(nullptr);
    if (display == nullptr) return;
    window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    clipboard = XInternAtom(display, "CLIPBOARD", False);
    utf8 = XInternAtom(display, "UTF8_STRING", False);
  }
  ~HandOwner() {
    if (display == nullptr) return;
    XDestroyWindow(display, window);
    XCloseDisplay(display);
  }
  bool TakeSelection() {
    XSetSelectionOwner(display, clipboard, window, CurrentTime);
    return XGetSelectionOwner(display, clipboard) == window;
  }
  // The next request for the selection, waited for with a generous limit.
  bool WaitForRequest(XSelectionRequestEvent* request) {
    for (int i = 0; i < 20000; ++i) {
      XEvent event;
      if (XCheckTypedWindowEvent(display, window, SelectionRequest, &event)) {
        *request = event.xselectionrequest;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  void Answer(const XSelectionRequestEvent& request, const std::string& text) {
    XChangeProperty(display, request.requestor, request.property, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.property = request.property;
    reply.xselection.time = request.time;
    XSendEvent(display, request.requestor, False, NoEventMask, &reply);
    XSync(display, False);
  }
  Display* display = nullptr;
  Window window = 0;
  Atom clipboard = 0, utf8 = 0;
};

TEST_F(ClipboardDisplay, ALateAnswerToAPasteThatGaveUpIsNotTakenForTheNext) {
  HandOwner slow;
  ASSERT_NE(slow.display, nullptr);
  ASSERT_TRUE(slow.TakeSelection());
  EXPECT_EQ(reader_.GetText(200), "");  // the owner does not answer in time
  XSelectionRequestEvent late{};
  ASSERT_TRUE(slow.WaitForRequest(&late));
  // The answer comes after all, and lies waiting on the reader's connection when it pastes again,
  // from an owner that has the text by now.
  slow.Answer(late, "stale");
  ASSERT_TRUE(owner_.SetText("fresh"));
  ServingOwner serving(owner_);
  EXPECT_EQ(reader_.GetText(kAnswerLimitMs), "fresh");
}

// Waits for the SelectionNotify of a plain Xlib requestor and returns the property's atoms.
std::vector<Atom> RequestAtoms(Display* display, Window window, Atom selection, Atom target, Atom property) {
  XConvertSelection(display, selection, target, property, window, CurrentTime);
  XFlush(display);
  for (int i = 0; i < 20000; ++i) {
    XEvent event;
    if (XCheckTypedWindowEvent(display, window, SelectionNotify, &event)) {
      std::vector<Atom> atoms;
      if (event.xselection.property == None) return atoms;
      Atom type;
      int format;
      unsigned long count, after;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display, window, property, 0, 1024, True, XA_ATOM, &type, &format, &count, &after,
                             &data) == Success &&
          data != nullptr) {
        const long* values = reinterpret_cast<const long*>(data);
        for (unsigned long k = 0; k < count; ++k) atoms.push_back(static_cast<Atom>(values[k]));
        XFree(data);
      }
      return atoms;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return {};
}

TEST_F(ClipboardDisplay, OffersItsTargetsAndRefusesOthers) {
  ASSERT_TRUE(owner_.SetText(kEmojiText));
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  const Atom property = XInternAtom(display, "TEST_TARGETS", False);
  {
    ServingOwner serving(owner_);
    const std::vector<Atom> targets =
        RequestAtoms(display, window, clipboard, XInternAtom(display, "TARGETS", False), property);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    EXPECT_NE(std::find(targets.begin(), targets.end(), utf8), targets.end());
    // An image is not offered: the answer names no property.
    XConvertSelection(display, clipboard, XInternAtom(display, "image/png", False), property, window, CurrentTime);
    XFlush(display);
    XEvent event{};
    bool answered = false;
    for (int i = 0; i < 20000 && !answered; ++i) {
      answered = XCheckTypedWindowEvent(display, window, SelectionNotify, &event);
      if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(answered);
    EXPECT_EQ(event.xselection.property, static_cast<Atom>(None));
  }
  XDestroyWindow(display, window);
  XCloseDisplay(display);
}

}  // namespace
