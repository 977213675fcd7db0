// What the 2D physics fuzz targets share: reports dropped and the object system started once with
// the module's classes.
#pragma once

#include "physics2d/module/physics2d_module.h"
#include "serialization/tests/fuzz_reading.h"

inline bool StartPhysics2DFuzzing() {
  static const bool started = [] {
    SetReportHandler(&DropFuzzReport);
    return StartObjectSystem(&RegisterPhysics2DClasses);
  }();
  return started;
}
