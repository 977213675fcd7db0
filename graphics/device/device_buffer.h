// DeviceBuffer: the base of every device's vertex and index buffer objects. A device keeps its
// buffers in two circular, doubly linked intrusive lists (vertex buffers, index buffers) so that it
// can release their storage before a device reset; the buffer's own two pointers are its list node.
#pragma once

#include <cstdint>

// A list node; a list head has the same form and points at itself while its list is empty.
struct DeviceBufferListNode {
  DeviceBufferListNode* previous = nullptr;
  DeviceBufferListNode* next = nullptr;
};

enum DeviceBufferKind : int32_t {
  kDeviceBufferVertex = 0,
  kDeviceBufferIndex = 1,
};

class DeviceBuffer : public DeviceBufferListNode {
 public:
  explicit DeviceBuffer(int32_t bufferKind) : kind(bufferKind) {}
  virtual ~DeviceBuffer() = default;
  DeviceBuffer(const DeviceBuffer&) = delete;
  DeviceBuffer& operator=(const DeviceBuffer&) = delete;

  // Whether the device lost the storage's contents (a reset): the owner must upload them again.
  virtual bool IsContentLost() const { return false; }
  // Releases the device-side storage; the buffer object stays usable and is refilled by its next
  // update. The base holds no storage.
  virtual void ReleaseStorage() {}

  bool IsLinked() const { return previous != nullptr; }
  // Usages 1 and 2 mark buffers whose contents are lost on a device reset.
  bool IsVolatile() const { return usage == 1 || usage == 2; }

  int32_t kind;            // DeviceBufferKind; also the index of the device's list
  int32_t usage = 0;       // 0 static
  int32_t backendWord = 0; // the back-ends keep the hint of the last update here
  int32_t size = 0;        // bytes of storage
};
