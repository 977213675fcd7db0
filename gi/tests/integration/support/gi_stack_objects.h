// A plain runtime scheduler and runtime objects for tests that keep them on the stack: the runtime
// never frees them (their Release does nothing), so a test takes them out of the tables it put them in.
#pragma once

#include "gi/runtime/objects/gi_objects.h"
#include "gi/runtime/scheduler/gi_scheduler.h"

class StackScheduler : public GiRuntimeScheduler {
 public:
  StackScheduler() : GiRuntimeScheduler(0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0) {}
};

class StackSystem : public GiRuntimeSystem {
 public:
  StackSystem() : GiRuntimeSystem(0) {}
  void Release() override {}
};

class StackCubeMap : public GiRuntimeTable3Object {
 public:
  void Release() override {}
};
