// The OpenGL device's per-monitor output records, one per monitor of the window layer. This system
// cannot drive a secondary output: enabling one reports so and fails, and selection and
// presentation then refuse quietly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class RenderDevice;
class RenderSurface;

class MonitorOutputs {
 public:
  struct Record {
    int32_t display;  // the monitor index the record stands for
    int32_t width;
    int32_t height;
    RenderSurface* surface;
    bool enabled;
  };
  // One record per monitor; true when there is at least one.
  bool Resize();
  bool Enable(int32_t index);
  bool Select(int32_t index, RenderDevice& device);
  bool Present(RenderDevice& device);
  void Clear() { records_.clear(); }
  void Free() { std::vector<Record>().swap(records_); }
  size_t GetCount() const { return records_.size(); }

 private:
  std::vector<Record> records_;
};
