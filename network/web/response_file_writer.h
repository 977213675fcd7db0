// The receivers of an HttpRequest's outcome: HttpResponseSink (finished and succeeded bytes, an
// optional owner told when it finishes), ResponseFileWriter (writes the body into a file it prepared),
// and FileDownload (one address into a named file, with the response's entity tag and whether it
// differs from the one the client sent).
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/files/file.h"
#include "foundation/files/file_entry.h"
#include "foundation/text/core_string.h"
#include "network/web/http_request.h"

class HttpResponseSink;

class HttpResponseSinkOwner {
 public:
  virtual void OnSinkFinished(HttpResponseSink* sink) = 0;

 protected:
  ~HttpResponseSinkOwner() = default;
};

constexpr const char* kHttpEntityTagHeader = "ETag";
constexpr const char* kHttpIfNoneMatchHeader = "If-None-Match";

class HttpResponseSink {
 public:
  explicit HttpResponseSink(HttpResponseSinkOwner* owner = nullptr) : owner_(owner) {}
  virtual ~HttpResponseSink() = default;
  HttpResponseSink(const HttpResponseSink&) = delete;
  HttpResponseSink& operator=(const HttpResponseSink&) = delete;

  // The bytes taken; the base takes all and keeps none.
  virtual size_t OnBody(const uint8_t* data, size_t length);
  virtual void OnSucceeded();
  virtual void OnFailed();
  virtual bool IsFinished() const { return finished_ != 0; }
  virtual bool HasFailed() const { return finished_ != 0 && succeeded_ == 0; }
  virtual void Reset();

 private:
  void Notify();

  uint8_t finished_ = 0;
  uint8_t succeeded_ = 0;
  HttpResponseSinkOwner* owner_;
};

class ResponseFileWriter : public HttpResponseSink {
 public:
  explicit ResponseFileWriter(HttpResponseSinkOwner* owner = nullptr);
  ~ResponseFileWriter() override;

  // Creates the file's folders and the file itself; a second call closes the first file.
  bool Prepare(const CoreString& path);
  bool OpenFile();
  // 0 once an open has failed (the open is not tried again).
  size_t Write(const uint8_t* data, size_t length);
  size_t OnBody(const uint8_t* data, size_t length) override { return Write(data, length); }
  void OnSucceeded() override;
  void OnFailed() override;

  uint64_t GetBytesWritten() const { return bytesWritten_; }
  bool IsFileOpen() const { return fileOpen_ != 0; }
  bool HasOpenFailed() const { return openFailed_ != 0; }
  const CoreString& GetPath() const { return path_; }

 private:
  void CloseFile();

  uint8_t prepared_ = 0;
  uint8_t fileOpen_ = 0;
  uint8_t openFailed_ = 0;
  CoreString path_;
  FileEntry entry_;
  File file_;
  uint64_t bytesWritten_ = 0;
};

class FileDownload : public ResponseFileWriter {
 public:
  FileDownload() = default;

  // The file folder/name of the address; false when its folders or the file cannot be made.
  bool Setup(const CoreString& folder, const CoreString& name, const CoreString& address);
  bool SetNameAndPrepare(const CoreString& path);
  // Once finished: the response's entity tag, and changed unless it equals the one sent.
  void CheckEntityTag();

  HttpRequest& GetRequest() { return request_; }
  const CoreString& GetEntityTag() const { return entityTag_; }
  bool IsChanged() const { return changed_ != 0; }
  const CoreString& GetName() const { return name_; }

 private:
  HttpRequest request_;
  CoreString entityTag_;
  uint8_t changed_ = 0;
  CoreString name_;
};
