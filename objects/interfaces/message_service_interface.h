// The message service's interface (GetMessageServiceInterface, null unless the build settings turn
// the service on): the operations through which the frame loop and the script bindings ask whether
// this copy of the game is the cluster's master and whether its endpoint runs on its own. The
// cluster module implements them; callers only hold the declaration.
#pragma once

#include <cstdint>

#include "objects/interfaces/module_interfaces.h"

class MessageServiceInterface {
 public:
  // Chooses the endpoint from the command line's cluster options (none: no endpoint).
  virtual void StartFromCommandLine() = 0;
  // The endpoint's per-frame exchange; nothing without an endpoint.
  virtual void Step() = 0;
  // True without an endpoint.
  virtual bool IsMaster() = 0;
  // Whether the endpoint runs unsynchronised (a master never is); true without an endpoint.
  virtual bool IsEndpointIdle() = 0;
  // Destroys the endpoint.
  virtual void Shutdown() = 0;
  // -1 without an endpoint.
  virtual int32_t GetNodeId() = 0;
  virtual void SetNodeId(int32_t value) = 0;
  virtual ~MessageServiceInterface() = default;
};
