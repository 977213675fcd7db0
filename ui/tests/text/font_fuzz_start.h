// How the font fuzz targets start: reports dropped, the object system started once with the font
// class, and stopped at exit so that the font class's cleanup ends FreeType and fontconfig.
#pragma once

#include <cstdlib>

#include "objects/core/object_system_lifecycle.h"
#include "serialization/tests/fuzz_reading.h"
#include "ui/text/font_asset.h"

inline bool StartFontFuzzing() {
  static const bool started = [] {
    SetReportHandler(&DropFuzzReport);
    if (!StartObjectSystem(&RegisterFontClass)) return false;
    std::atexit(&StopObjectSystem);
    return true;
  }();
  return started;
}
