// The effect name the engine gives its own 3D reverb unit. The audio integration finds the unit by
// it (all eleven bytes, terminator included) to route its output through the master group's chain.
#pragma once

constexpr char kThreeDReverbUnitName[] = "ZoneReverb";
static_assert(sizeof kThreeDReverbUnitName == 11, "the name and its terminator");
