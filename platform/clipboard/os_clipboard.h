// Clipboard text over the X11 CLIPBOARD selection. A copy makes this connection's hidden window the
// selection owner and keeps the text; the owner answers requests for TARGETS, UTF8_STRING and TEXT
// (answered as UTF8_STRING) whenever events are served, and hands a
// text larger than one request through the INCR protocol, piece by piece. A paste asks the owner for
// UTF8_STRING and waits, with a time-out, for the answer. Each clipboard has its own display
// connection, so waiting never takes events meant for the windows. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class OsClipboard final {
 public:
  OsClipboard() = default;
  ~OsClipboard();
  OsClipboard(const OsClipboard&) = delete;
  OsClipboard& operator=(const OsClipboard&) = delete;

  // Connects to the display (null: $DISPLAY) and makes the hidden window. False when there is no
  // display; every other call then does nothing or answers empty.
  bool Open(const char* displayName);
  void Close();
  bool IsOpen() const { return display_ != nullptr; }

  // Takes the selection and keeps a copy of text. False when the server refused the ownership (the
  // caller reports it).
  bool SetText(std::string_view utf8);
  // The selection's text as UTF-8; empty when nobody owns it, the owner offers no text or does not
  // answer within timeoutMs (then *timedOut, when given, is set, for the caller to report). Requests
  // to this owner that arrive meanwhile are answered too.
  std::string GetText(int32_t timeoutMs, bool* timedOut = nullptr);

  // Answers the requests waiting on the connection without blocking (the main loop calls this).
  void ServeRequests();

  bool OwnsSelection() const { return owning_; }
  // Texts longer than this go through INCR, in pieces of this size.
  size_t IncrThreshold() const { return chunkSize_; }
  // How many INCR transfers this owner has begun (they show that large texts really took that path).
  uint32_t IncrTransfersStarted() const { return incrStarted_; }

 private:
  struct Transfer {
    unsigned long requestor;
    unsigned long property;
    std::shared_ptr<const std::string> text;  // kept whole even if a new copy replaces it
    size_t offset;
  };
  struct Paste;

  void HandleEvent(void* event, Paste* paste);
  void AnswerRequest(void* event);
  void ContinueTransfer(unsigned long window, unsigned long property);
  bool WaitForEvent(int64_t deadlineMs);
  // The server's current time, serving other events meanwhile; false at the deadline.
  bool ServerTime(int64_t deadlineMs, unsigned long* time);

  void* display_ = nullptr;  // Display*
  unsigned long window_ = 0;
  unsigned long atomClipboard_ = 0, atomTargets_ = 0, atomUtf8_ = 0, atomText_ = 0, atomIncr_ = 0,
                atomProperty_ = 0, atomTimestamp_ = 0;
  bool owning_ = false;
  std::shared_ptr<const std::string> text_;
  size_t chunkSize_ = 0;
  uint32_t incrStarted_ = 0;
  std::vector<Transfer> transfers_;
};
