/*
 * Stores a response in a file and records how the transfer ended. Prepare creates the folder and
 * the file, the first Write opens it, and the outcome calls close it before they tell the owner. A
 * download adds its own request, with itself as the sink, and compares entity tags to see whether
 * the content changed.
 */
#include "network/web/response_file_writer.h"

#include "foundation/files/path_operations.h"
#include "foundation/reporting/report.h"
#include "foundation/text/path_text.h"

namespace {

// Write mode, and the flag the writers open with.
constexpr int32_t kWriteMode = 1;
constexpr uint32_t kWriteFlags = 1;
constexpr uint32_t kDownloadedFileAttributes = 10;

}  // namespace

size_t HttpResponseSink::OnBody(const uint8_t*, size_t length) { return length; }

void HttpResponseSink::Notify() {
  if (owner_ != nullptr) owner_->OnSinkFinished(this);
}

void HttpResponseSink::OnSucceeded() {
  // Both flags are set before Notify, so the owner reads the final outcome inside its callback.
  finished_ = 1;
  succeeded_ = 1;
  Notify();
}

void HttpResponseSink::OnFailed() {
  finished_ = 1;
  succeeded_ = 0;
  Notify();
}

void HttpResponseSink::Reset() {
  finished_ = 0;
  succeeded_ = 0;
}

ResponseFileWriter::ResponseFileWriter(HttpResponseSinkOwner* owner) : HttpResponseSink(owner) { entry_.Construct(""); }

ResponseFileWriter::~ResponseFileWriter() {
  if (prepared_ != 0) CloseFile();
  entry_.ReleaseHandlerBinding();
}

void ResponseFileWriter::CloseFile() {
  if (fileOpen_ != 0) file_.Close();
  fileOpen_ = 0;
}

bool ResponseFileWriter::Prepare(const CoreString& path) {
  if (prepared_ != 0) CloseFile();
  // Stays 0 on each early return below, so a failed Prepare does not pass for a prepared file.
  prepared_ = 0;
  openFailed_ = 0;
  bytesWritten_ = 0;
  path_ = path;
  const CoreString parent = DeleteLastPathComponentAnySeparator(path);
  if (!parent.Empty() && !CreateDirectoryRecursive(parent)) return false;
  if (!EnsureFileAtPath(path.CStr())) return false;
  prepared_ = 1;
  return true;
}

bool ResponseFileWriter::OpenFile() {
  SetPathAttributes(path_, kDownloadedFileAttributes, kDownloadedFileAttributes);
  entry_.SetPath(path_.CStr());
  const bool opened = file_.Open(entry_, kWriteMode, kWriteFlags);
  fileOpen_ = opened ? 1 : 0;
  if (!opened) {
    // Makes later writes return 0 without another attempt or report, until Prepare clears it.
    openFailed_ = 1;
    ENGINE_ERROR("The downloaded file %s could not be opened for writing", path_.CStr());
  }
  return opened;
}

size_t ResponseFileWriter::Write(const uint8_t* data, size_t length) {
  if (openFailed_ != 0) return 0;
  if (fileOpen_ == 0 && !OpenFile()) return 0;
  // Checked after the open, so an empty body still opens the file.
  if (length == 0) return 0;
  uint64_t count = 0;
  file_.Write(length, data, &count);
  // Adds what the file took, which can be less than the length asked for.
  bytesWritten_ += count;
  return static_cast<size_t>(count);
}

void ResponseFileWriter::OnSucceeded() {
  // Closed first, so the owner can open the finished file from its callback.
  if (prepared_ != 0) CloseFile();
  HttpResponseSink::OnSucceeded();
}

void ResponseFileWriter::OnFailed() {
  if (prepared_ != 0) CloseFile();
  HttpResponseSink::OnFailed();
}

bool FileDownload::Setup(const CoreString& folder, const CoreString& name, const CoreString& address) {
  request_.SetUrl(address.CStr());
  request_.SetSink(this);
  name_ = name;
  return Prepare(AppendPathName(folder, name));
}

bool FileDownload::SetNameAndPrepare(const CoreString& path) {
  // The whole path serves as the name here, and the request's address and sink are left as they
  // were.
  name_ = path;
  return Prepare(path);
}

void FileDownload::CheckEntityTag() {
  // Content counts as changed unless the tag sent and the tag received are exactly equal. A
  // response without a tag leaves it at 1 and keeps the earlier entityTag_.
  changed_ = 1;
  const CoreString* tag = request_.GetResponseHeader(kHttpEntityTagHeader);
  if (tag == nullptr) return;
  entityTag_ = *tag;
  const CoreString* sent = request_.GetRequestHeader(kHttpIfNoneMatchHeader);
  if (sent != nullptr) changed_ = *sent == entityTag_ ? 0 : 1;
}
