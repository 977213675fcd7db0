// NullDeviceRecord: what the null device is asked, frame by frame, written as text lines to a file
// (a batch run's record of its rendering). Per frame: "frame N", then in call order
// "clear MASK R G B A", "viewport X Y W H", "view M0 .. M15", "projection M0 .. M15" (column-major),
// "draw KIND COUNT", and "end" when the frame ends. One record for the process; a null device made
// while it is open writes to it.
#pragma once

#include <cstdint>
#include <cstdio>

#include "foundation/math/matrix44.h"
#include "graphics/device/device_types.h"

class NullDeviceRecord {
 public:
  NullDeviceRecord() = default;
  ~NullDeviceRecord();
  NullDeviceRecord(const NullDeviceRecord&) = delete;
  NullDeviceRecord& operator=(const NullDeviceRecord&) = delete;

  // False (reported) when the file cannot be written.
  bool Open(const char* path);
  void Close();
  bool IsOpen() const { return file_ != nullptr; }

  void BeginFrame();
  void EndFrame();
  void Clear(uint32_t mask, const float* color);
  void Viewport(const RectInt& rect);
  void ViewMatrix(const Matrix44& matrix);
  void ProjectionMatrix(const Matrix44& matrix);
  void Draw(const char* kind, int64_t count);

 private:
  void Matrix(const char* name, const Matrix44& matrix);
  FILE* file_ = nullptr;
  uint64_t frames_ = 0;
  bool inFrame_ = false;
};

// The process's record, null while none is open.
NullDeviceRecord* GetNullDeviceRecord();
// Opens the process's record at path; false (reported) when it cannot be written.
bool OpenNullDeviceRecord(const char* path);
void CloseNullDeviceRecord();
