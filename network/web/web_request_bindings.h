// The binding functions of the managed web-request family (the request, its send operation, the
// upload handlers and the download handlers), and the coroutine wait on a send operation. Every
// managed object of the family keeps its native object in the first field after its header; a
// binding on an object whose native object is gone raises the null-object exception with the
// family's text and does not return. Main thread only.
#pragma once

#include <cstdint>

// The family's texts of a missing native object.
constexpr const char* kWebRequestGoneText = "The web request has been disposed or was never created";
constexpr const char* kUploadHandlerGoneText = "The upload handler has been disposed or was never created";
constexpr const char* kDownloadHandlerGoneText = "The download handler has been disposed or was never created";
constexpr const char* kScriptDownloadHandlerGoneText = "The script download handler has been disposed or was never created";
constexpr const char* kTextureDownloadHandlerGoneText = "The texture download handler has been disposed or was never created";
constexpr const char* kArchiveDownloadHandlerGoneText = "The archive download handler has been disposed or was never created";
constexpr const char* kAudioDownloadHandlerGoneText = "The audio download handler has been disposed or was never created";
constexpr const char* kWebRequestSentText = "The web request cannot be changed once it has been sent";
constexpr const char* kWebRequestSendTwiceText = "The web request has been sent already";
// What the progress getters answer before the request is sent.
constexpr float kWebProgressBeforeSend = -1.0f;

// The three tables (requests with their operation, upload handlers, download handlers), handed to
// the runtime's internal-call registration; also installs the coroutine wait.
void RegisterWebRequestBindings();
// The web-request module's frame step: resumes the coroutines whose request has finished.
void ResumeWebRequestWaits();
// Coroutines waiting for a request (for the module's stop, which drops them).
uint32_t GetWebRequestWaitCount();
void DropWebRequestWaits();
