// The system's capture layer over the kernel's video capture interface: /dev/video* nodes that
// report capture, sizes and intervals from their enumerations, frames converted to 32-bit BGR by
// the conversion library and streamed through mapped buffers on a thread of our own.
#include <errno.h>
#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/os/os_thread.h"
#include "platform/video_capture/capture_backend.h"

namespace {

// Node numbers 0 to 63 are tried. The list and the stream slots both hold at most kMaxStreams
// entries, so one device index serves both.
constexpr int32_t kMaxNodes = 64;
constexpr int32_t kMaxStreams = 20;
constexpr uint32_t kBufferCount = 4;
// Frame intervals are counted in ten-millionths of a second.
constexpr int64_t kUnitsPerSecond = 10000000;
constexpr size_t kFolderCapacity = 240;
constexpr char kDefaultFolder[] = "/dev";

char gFolder[kFolderCapacity] = "/dev";

// The path of node number node in the device folder; false when it does not fit.
bool NodePath(int32_t node, char* path, size_t capacity) {
  // snprintf returns the length the whole path needs, so a result at or above the capacity means
  // it was cut short.
  const int written = std::snprintf(path, capacity, "%s/video%d", gFolder, node);
  return written > 0 && static_cast<size_t>(written) < capacity;
}

// Issues a request through the conversion library and repeats it when a signal interrupts it;
// other failures come back as -1 with errno set. It is meant for descriptors from v4l2_open, while
// the enumeration code calls ioctl directly.
int Control(int fd, unsigned long request, void* argument) {
  int result;
  do {
    result = v4l2_ioctl(fd, request, argument);
  } while (result == -1 && errno == EINTR);
  return result;
}

// Converts a fraction of a second to interval units: 1/30 gives 10000000 / 30 = 333333. The
// numerator is widened before the multiplication, because 1000 * 10000000 already exceeds 32 bits.
// A zero denominator gives 0.
int64_t IntervalUnits(const v4l2_fract& fraction) {
  return fraction.denominator == 0 ? 0 : static_cast<int64_t>(fraction.numerator) * kUnitsPerSecond / fraction.denominator;
}

// One running capture. An fd of -1 marks the slot as free, and a nonzero thread means there is a
// loop to join. The capture thread reads the other fields without a lock, so they are set before
// it starts and reset after it is joined; quit is the one field changed while it runs.
struct Stream {
  int fd = -1;
  void* buffers[kBufferCount] = {};
  size_t lengths[kBufferCount] = {};
  uint32_t bufferCount = 0;
  OsThreadHandle thread = 0;
  std::atomic<bool> quit{false};
  CaptureSampleReceiver* receiver = nullptr;
};

// Device indexes are positions in nodes_, which CountDevices fills, so it must run before a device
// can be opened. Queries open the node briefly, while a started stream keeps its own descriptor
// until Stop.
class V4l2CaptureBackend final : public CaptureBackend {
 public:
  int32_t CountDevices() override {
    count_ = 0;
    for (int32_t node = 0; node < kMaxNodes && count_ < kMaxStreams; ++node) {
      char path[kFolderCapacity + 32];
      if (!NodePath(node, path, sizeof path)) break;
      const int fd = open(path, O_RDWR | O_NONBLOCK);
      // Node numbers may have gaps, so one that cannot be opened is skipped and does not end the
      // scan.
      if (fd < 0) continue;
      v4l2_capability capability{};
      // device_caps describes this very node, capabilities the whole device. The node's own flags
      // win when present, so a metadata node of a camera is not counted as a capture node.
      const bool capture = ioctl(fd, VIDIOC_QUERYCAP, &capability) == 0 &&
                           ((capability.device_caps != 0 ? capability.device_caps : capability.capabilities) &
                            V4L2_CAP_VIDEO_CAPTURE) != 0;
      close(fd);
      if (capture) nodes_[count_++] = node;
    }
    return count_;
  }

  bool GetDeviceName(int32_t device, char* name, size_t capacity) override {
    const int fd = OpenNode(device, false);
    if (fd < 0 || capacity == 0) return false;
    v4l2_capability capability{};
    const bool read = ioctl(fd, VIDIOC_QUERYCAP, &capability) == 0;
    close(fd);
    if (!read) return false;
    std::snprintf(name, capacity, "%s", reinterpret_cast<const char*>(capability.card));
    return true;
  }

  int32_t GetCapabilities(int32_t device, CaptureCapability* out, size_t capacity) override {
    const int fd = OpenNode(device, false);
    // -1 tells a device that could not be opened from one that opened but listed nothing, which
    // gives 0.
    if (fd < 0) return -1;
    size_t count = 0;
    v4l2_fmtdesc format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Enumeration has no count to ask for: the index rises until the driver refuses it or the
    // output is full.
    for (format.index = 0; count < capacity && ioctl(fd, VIDIOC_ENUM_FMT, &format) == 0; ++format.index) {
      v4l2_frmsizeenum size{};
      size.pixel_format = format.pixelformat;
      for (size.index = 0; count < capacity && ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
        CaptureCapability& c = out[count];
        c = CaptureCapability{};
        c.subtype = format.pixelformat;
        if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
          c.minWidth = c.maxWidth = static_cast<int32_t>(size.discrete.width);
          c.minHeight = c.maxHeight = static_cast<int32_t>(size.discrete.height);
          c.granularityX = c.granularityY = 1;
        } else {
          c.minWidth = static_cast<int32_t>(size.stepwise.min_width);
          c.maxWidth = static_cast<int32_t>(size.stepwise.max_width);
          c.minHeight = static_cast<int32_t>(size.stepwise.min_height);
          c.maxHeight = static_cast<int32_t>(size.stepwise.max_height);
          c.granularityX = static_cast<int32_t>(size.stepwise.step_width);
          c.granularityY = static_cast<int32_t>(size.stepwise.step_height);
        }
        // Intervals are asked for at the largest size of the entry, so for a size range they
        // describe its upper end.
        ReadIntervals(fd, format.pixelformat, c.maxWidth, c.maxHeight, &c);
        ++count;
        // A stepwise or continuous answer covers the whole range in one entry, so there is no next
        // index to ask for.
        if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;
      }
    }
    close(fd);
    return static_cast<int32_t>(count);
  }

  bool GetCurrentSize(int32_t device, int32_t* width, int32_t* height) override {
    const int fd = OpenNode(device, false);
    if (fd < 0) return false;
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    const bool read = ioctl(fd, VIDIOC_G_FMT, &format) == 0;
    close(fd);
    if (!read) return false;
    *width = static_cast<int32_t>(format.fmt.pix.width);
    *height = static_cast<int32_t>(format.fmt.pix.height);
    return true;
  }

  bool SelectInput(int32_t device, int32_t connectorType) override {
    const int fd = OpenNode(device, false);
    if (fd < 0) return false;
    // Tuner (1) inputs are tuner inputs; every other connector kind is a camera or plain input.
    const uint32_t wanted = connectorType == 1 ? V4L2_INPUT_TYPE_TUNER : V4L2_INPUT_TYPE_CAMERA;
    v4l2_input input{};
    bool routed = false;
    // Tries the inputs of the wanted kind in order until the driver accepts one; false when none
    // matches or all matching ones are refused.
    for (input.index = 0; !routed && ioctl(fd, VIDIOC_ENUMINPUT, &input) == 0; ++input.index) {
      if (input.type != wanted) continue;
      int index = static_cast<int>(input.index);
      routed = ioctl(fd, VIDIOC_S_INPUT, &index) == 0;
    }
    close(fd);
    return routed;
  }

  bool Start(int32_t device, int32_t width, int32_t height, uint32_t, int64_t frameInterval,
             CaptureSampleReceiver* receiver) override {
    // A slot that is already streaming is refused, so a second Start cannot overwrite a live
    // descriptor and its buffers.
    if (device < 0 || device >= count_ || streams_[device].fd >= 0) return false;
    Stream& stream = streams_[device];
    // Opened through the conversion library, which can offer 32-bit BGR even when the camera
    // itself delivers another format.
    stream.fd = OpenNode(device, true);
    if (stream.fd < 0) return false;
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = static_cast<uint32_t>(width);
    format.fmt.pix.height = static_cast<uint32_t>(height);
    format.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR32;
    format.fmt.pix.field = V4L2_FIELD_ANY;
    // A driver may answer this request with success and a nearby format. Receivers are not told
    // the size, so anything but the exact size and pixel format is refused.
    if (Control(stream.fd, VIDIOC_S_FMT, &format) != 0 || format.fmt.pix.pixelformat != V4L2_PIX_FMT_BGR32 ||
        static_cast<int32_t>(format.fmt.pix.width) != width || static_cast<int32_t>(format.fmt.pix.height) != height) {
      Release(stream);
      return false;
    }
    // The interval becomes a fraction over units per second: 333333 / 10000000 is about 30 frames
    // a second. Zero or a negative value leaves the rate alone.
    if (frameInterval > 0) {
      v4l2_streamparm parameters{};
      parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      parameters.parm.capture.timeperframe.numerator = static_cast<uint32_t>(frameInterval);
      parameters.parm.capture.timeperframe.denominator = static_cast<uint32_t>(kUnitsPerSecond);
      Control(stream.fd, VIDIOC_S_PARM, &parameters);  // a device that keeps its own rate still runs
    }
    v4l2_requestbuffers request{};
    request.count = kBufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (Control(stream.fd, VIDIOC_REQBUFS, &request) != 0 || request.count == 0) {
      Release(stream);
      return false;
    }
    // The driver may grant more or fewer buffers than asked. Extra ones are not mapped or queued,
    // as the arrays hold kBufferCount.
    stream.bufferCount = request.count < kBufferCount ? request.count : kBufferCount;
    // bufferCount is already set here, so when a step fails Release walks the slots and unmaps
    // those filled so far; the rest are still null.
    for (uint32_t i = 0; i < stream.bufferCount; ++i) {
      v4l2_buffer buffer{};
      buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      buffer.memory = V4L2_MEMORY_MMAP;
      buffer.index = i;
      if (Control(stream.fd, VIDIOC_QUERYBUF, &buffer) != 0) {
        Release(stream);
        return false;
      }
      void* mapped = v4l2_mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, stream.fd, buffer.m.offset);
      if (mapped == MAP_FAILED || Control(stream.fd, VIDIOC_QBUF, &buffer) != 0) {
        // This mapping is not yet in the stream's arrays, so Release would miss it.
        if (mapped != MAP_FAILED) v4l2_munmap(mapped, buffer.length);
        Release(stream);
        return false;
      }
      stream.buffers[i] = mapped;
      stream.lengths[i] = buffer.length;
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    stream.receiver = receiver;
    // Cleared for a reused slot, since the previous Release left it true and the new loop would
    // end at once.
    stream.quit.store(false);
    uint32_t threadId = 0;
    // Streaming starts with the buffers already queued, and the thread comes last because its loop
    // uses everything set above.
    if (Control(stream.fd, VIDIOC_STREAMON, &type) != 0 ||
        !OsCreateThread(&StreamLoop, &stream, 0, &stream.thread, &threadId)) {
      Release(stream);
      return false;
    }
    OsSetThreadName(threadId, "VideoCapture");
    return true;
  }

  void Stop(int32_t device) override {
    // Checked against the slots, not the current count, so a stream can still be stopped after a
    // recount has shortened the list. Stopping an idle slot does nothing.
    if (device < 0 || device >= kMaxStreams) return;
    Release(streams_[device]);
  }

  bool LastOpenWasRefused() const override { return refused_; }

 private:
  int OpenNode(int32_t device, bool converting) {
    if (device < 0 || device >= count_) return -1;
    char path[kFolderCapacity + 32];
    if (!NodePath(nodes_[device], path, sizeof path)) return -1;
    // The descriptor must be closed by the matching call: v4l2_close for a converting one, close
    // for a plain one.
    const int fd = converting ? v4l2_open(path, O_RDWR | O_NONBLOCK) : open(path, O_RDWR | O_NONBLOCK);
    // Without access to the node the camera may not be used.
    if (fd < 0) refused_ = errno == EACCES || errno == EPERM;
    return fd;
  }

  // Widens the entry's interval range over what the driver lists for this size: 1/30 and 1/15 give
  // 333333 and 666666. If nothing is listed, both limits stay as they were.
  static void ReadIntervals(int fd, uint32_t pixelFormat, int32_t width, int32_t height, CaptureCapability* c) {
    v4l2_frmivalenum interval{};
    interval.pixel_format = pixelFormat;
    interval.width = static_cast<uint32_t>(width);
    interval.height = static_cast<uint32_t>(height);
    for (interval.index = 0; ioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &interval) == 0; ++interval.index) {
      int64_t shortest, longest;
      if (interval.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
        shortest = longest = IntervalUnits(interval.discrete);
      } else {
        shortest = IntervalUnits(interval.stepwise.min);
        longest = IntervalUnits(interval.stepwise.max);
      }
      // Zero stands for not set yet, so the first interval is taken whatever its length.
      if (c->minFrameInterval == 0 || shortest < c->minFrameInterval) c->minFrameInterval = shortest;
      if (longest > c->maxFrameInterval) c->maxFrameInterval = longest;
      if (interval.type != V4L2_FRMIVAL_TYPE_DISCRETE) break;
    }
  }

  // Body of the capture thread: wait for a filled buffer, take it, show it to the receiver and
  // queue it again, until Release sets quit.
  static uint32_t StreamLoop(void* parameter) {
    auto* stream = static_cast<Stream*>(parameter);
    while (!stream->quit.load()) {
      fd_set set;
      FD_ZERO(&set);
      FD_SET(stream->fd, &set);
      // Waits at most a tenth of a second, so quit is noticed soon even when no frames come. It is
      // set anew for each pass because select may change it.
      timeval wait{0, 100000};
      const int ready = select(stream->fd + 1, &set, nullptr, nullptr, &wait);
      if (ready <= 0) continue;
      v4l2_buffer buffer{};
      buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      buffer.memory = V4L2_MEMORY_MMAP;
      // The descriptor is non-blocking, so a dequeue with nothing ready fails at once and the loop
      // waits again.
      if (Control(stream->fd, VIDIOC_DQBUF, &buffer) != 0) continue;
      if (buffer.index < stream->bufferCount && stream->receiver != nullptr) {
        // The receiver gets the mapped memory itself, which the driver may refill once the buffer
        // is queued again; it must copy what it wants to keep before returning.
        stream->receiver->OnSample(static_cast<const uint8_t*>(stream->buffers[buffer.index]),
                                   static_cast<int32_t>(buffer.bytesused));
      }
      // Without this the driver would run out of buffers after one round and frames would stop.
      Control(stream->fd, VIDIOC_QBUF, &buffer);
    }
    return 0;
  }

  // Returns a slot to its idle state from any stage of Start, so its failure paths and Stop share
  // it, and calling it twice is harmless.
  void Release(Stream& stream) {
    if (stream.thread != 0) {
      stream.quit.store(true);
      // The thread must be gone before the buffers are unmapped and the descriptor closed, as its
      // loop may be using both.
      OsJoinThread(stream.thread, nullptr);
      stream.thread = 0;
    }
    if (stream.fd >= 0) {
      v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      Control(stream.fd, VIDIOC_STREAMOFF, &type);
    }
    for (uint32_t i = 0; i < stream.bufferCount; ++i) {
      if (stream.buffers[i] != nullptr) v4l2_munmap(stream.buffers[i], stream.lengths[i]);
      stream.buffers[i] = nullptr;
    }
    stream.bufferCount = 0;
    if (stream.fd >= 0) v4l2_close(stream.fd);
    stream.fd = -1;
    stream.receiver = nullptr;
  }

  int32_t nodes_[kMaxStreams] = {};
  // Usable device indexes are 0 to count_ - 1; until the first CountDevices every open fails.
  int32_t count_ = 0;
  bool refused_ = false;
  Stream streams_[kMaxStreams];
};

}  // namespace

// Tests replace the folder here with fake device nodes; `game` opens the capture devices under /dev.
void SetCaptureDeviceFolder(const char* folder) {
  // Null, empty or too long a name falls back to the default; 239 characters is the longest that
  // fits with its terminator. The backend stores node numbers, not paths, so count the devices
  // again after a change.
  const char* chosen = folder != nullptr && folder[0] != '\0' && std::strlen(folder) < kFolderCapacity ? folder : kDefaultFolder;
  std::snprintf(gFolder, sizeof gFolder, "%s", chosen);
}

CaptureBackend& GetSystemCaptureBackend() {
  // Created on first use and shared by all callers, so the device list and running streams are
  // shared too.
  static V4l2CaptureBackend backend;
  return backend;
}
