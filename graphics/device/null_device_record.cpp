/*
 * Logs device calls as text lines, one for each call. The writers return at once while file_ is
 * null, so callers need not ask IsOpen first. BeginFrame and EndFrame share inFrame_, which makes
 * a repeated begin or an unmatched end write nothing.
 */
#include "graphics/device/null_device_record.h"

#include "foundation/reporting/report.h"

namespace {
NullDeviceRecord* gRecord = nullptr;
}  // namespace

NullDeviceRecord::~NullDeviceRecord() { Close(); }

bool NullDeviceRecord::Open(const char* path) {
  // Closes any earlier file first, so reopening does not leak its handle; mode "w" then empties
  // whatever the path held.
  Close();
  file_ = path != nullptr ? std::fopen(path, "w") : nullptr;
  if (file_ == nullptr) {
    ENGINE_ERROR("The device record cannot be written to %s", path != nullptr ? path : "(no path)");
    return false;
  }
  // Numbering restarts with each file. BeginFrame increments before printing, so the first line
  // reads "frame 1".
  frames_ = 0;
  inFrame_ = false;
  return true;
}

void NullDeviceRecord::Close() {
  if (file_ == nullptr) return;
  std::fclose(file_);
  file_ = nullptr;
}

void NullDeviceRecord::BeginFrame() {
  if (file_ == nullptr || inFrame_) return;
  inFrame_ = true;
  std::fprintf(file_, "frame %llu\n", static_cast<unsigned long long>(++frames_));
}

void NullDeviceRecord::EndFrame() {
  if (file_ == nullptr || !inFrame_) return;
  inFrame_ = false;
  std::fputs("end\n", file_);
  // A run that is killed keeps every finished frame.
  std::fflush(file_);
}

void NullDeviceRecord::Clear(uint32_t mask, const float* color) {
  if (file_ == nullptr) return;
  // A null colour is logged as zeros, keeping the line at five values: mask 7 gives "clear 7" and
  // four times 0.000000.
  const float none[4] = {0, 0, 0, 0};
  const float* c = color != nullptr ? color : none;
  std::fprintf(file_, "clear %u %.6f %.6f %.6f %.6f\n", mask, c[0], c[1], c[2], c[3]);
}

void NullDeviceRecord::Viewport(const RectInt& rect) {
  if (file_ != nullptr) std::fprintf(file_, "viewport %d %d %d %d\n", rect.x, rect.y, rect.width, rect.height);
}

void NullDeviceRecord::Matrix(const char* name, const Matrix44& matrix) {
  if (file_ == nullptr) return;
  std::fputs(name, file_);
  for (float value : matrix.m) std::fprintf(file_, " %.6g", value);
  std::fputc('\n', file_);
}

void NullDeviceRecord::ViewMatrix(const Matrix44& matrix) { Matrix("view", matrix); }
void NullDeviceRecord::ProjectionMatrix(const Matrix44& matrix) { Matrix("projection", matrix); }

void NullDeviceRecord::Draw(const char* kind, int64_t count) {
  if (file_ != nullptr) std::fprintf(file_, "draw %s %lld\n", kind, static_cast<long long>(count));
}

NullDeviceRecord* GetNullDeviceRecord() { return gRecord; }

bool OpenNullDeviceRecord(const char* path) {
  if (gRecord == nullptr) gRecord = new NullDeviceRecord();
  return gRecord->Open(path);
}

void CloseNullDeviceRecord() {
  // The destructor closes the file. Pointers taken earlier from GetNullDeviceRecord must not be
  // used afterwards.
  delete gRecord;
  gRecord = nullptr;
}
