// What the tracker codec fuzz targets share: the engine their modules play through, made once and
// warmed so that the scratch blocks and connection records the first module asks for do not count
// as a leak.
#pragma once

struct AudioEngine;

AudioEngine* TrackerFuzzEngine();
