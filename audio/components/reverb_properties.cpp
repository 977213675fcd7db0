#include "audio/components/reverb_properties.h"

namespace {

// Our own rooms, from dry to vast, each inside the I3DL2 ranges: room, room HF, room LF (mB), decay
// time (s), decay HF ratio, reflections (mB), reflections delay (s), reverb (mB), reverb delay (s),
// HF and LF reference (Hz), diffusion and density (%).
#define ROW(room, roomHf, roomLf, decay, ratio, reflections, reflectionsDelay, reverb, reverbDelay, hf, lf, diffusion, \
            density)                                                                                              \
  {0, -1, 1.0f, room, roomHf, roomLf, decay, ratio, 1.0f, reflections, reflectionsDelay, reverb, reverbDelay,       \
   kReverbWord13, 0.0f, hf, lf, diffusion, density, kReverbPropertiesFlags}

const ReverbProperties kPresets[kReverbPresetCount] = {
    ROW(-10000, -10000, 0, 1.00f, 1.00f, -2602, 0.007f, 200, 0.011f, 5000.0f, 250.0f, 0.0f, 0.0f),    // off
    ROW(-1000, -100, 0, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 5000.0f, 250.0f, 100.0f, 100.0f),   // plain
    ROW(-1000, -6000, 0, 0.17f, 0.10f, -1204, 0.001f, 207, 0.002f, 5000.0f, 250.0f, 100.0f, 100.0f),  // cupboard
    ROW(-1000, -454, 0, 0.40f, 0.83f, -1646, 0.002f, 53, 0.003f, 5000.0f, 250.0f, 100.0f, 100.0f),    // small room
    ROW(-1000, -1200, 0, 1.49f, 0.54f, -370, 0.007f, 1030, 0.011f, 5000.0f, 250.0f, 100.0f, 60.0f),   // tiled room
    ROW(-1000, -6000, 0, 0.50f, 0.10f, -1376, 0.003f, -1104, 0.004f, 5000.0f, 250.0f, 100.0f, 100.0f), // lounge
    ROW(-1000, -300, 0, 2.31f, 0.64f, -711, 0.012f, 83, 0.017f, 5000.0f, 250.0f, 100.0f, 100.0f),     // hall
    ROW(-1000, -476, 0, 4.32f, 0.59f, -789, 0.020f, -289, 0.030f, 5000.0f, 250.0f, 100.0f, 100.0f),   // big hall
    ROW(-1000, -500, 0, 3.92f, 0.70f, -1230, 0.020f, -2, 0.029f, 5000.0f, 250.0f, 100.0f, 100.0f),    // arena
    ROW(-1000, -1000, 0, 10.05f, 0.23f, -602, 0.020f, 198, 0.030f, 5000.0f, 250.0f, 100.0f, 100.0f),  // shed
    ROW(-1000, -4000, 0, 0.30f, 0.10f, -1831, 0.002f, -1630, 0.030f, 5000.0f, 250.0f, 100.0f, 100.0f), // carpeted
    ROW(-1000, -300, 0, 1.49f, 0.59f, -1219, 0.007f, 441, 0.011f, 5000.0f, 250.0f, 100.0f, 100.0f),   // corridor
    ROW(-1000, -237, 0, 2.70f, 0.79f, -1214, 0.013f, 395, 0.020f, 5000.0f, 250.0f, 100.0f, 100.0f),   // stone hall
    ROW(-1000, -270, 0, 1.49f, 0.86f, -1204, 0.007f, -4, 0.011f, 5000.0f, 250.0f, 100.0f, 100.0f),    // lane
    ROW(-1000, -3300, 0, 1.49f, 0.54f, -2560, 0.162f, -229, 0.088f, 5000.0f, 250.0f, 79.0f, 100.0f),  // woods
    ROW(-1000, -800, 0, 1.49f, 0.67f, -2273, 0.007f, -1691, 0.011f, 5000.0f, 250.0f, 50.0f, 100.0f),  // street
    ROW(-1000, -2500, 0, 1.49f, 0.21f, -2780, 0.300f, -1434, 0.100f, 5000.0f, 250.0f, 27.0f, 100.0f), // hills
    ROW(-1000, -1000, 0, 1.49f, 0.83f, -10000, 0.061f, 500, 0.025f, 5000.0f, 250.0f, 100.0f, 100.0f), // quarry
    ROW(-1000, -2000, 0, 1.49f, 0.50f, -2466, 0.179f, -1926, 0.100f, 5000.0f, 250.0f, 21.0f, 100.0f), // meadow
    ROW(-1000, 0, 0, 1.65f, 1.50f, -1363, 0.008f, -1153, 0.012f, 5000.0f, 250.0f, 100.0f, 100.0f),    // tunnel
    ROW(-1000, -1000, 0, 2.81f, 0.14f, 429, 0.014f, 1023, 0.021f, 5000.0f, 250.0f, 80.0f, 60.0f),     // pipe
    ROW(-1000, -4000, 0, 1.49f, 0.10f, -449, 0.007f, 1700, 0.011f, 5000.0f, 250.0f, 100.0f, 100.0f),  // submerged
    ROW(-1000, 0, 0, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 5000.0f, 250.0f, 100.0f, 100.0f),      // bright room
    ROW(-1000, -1000, 0, 1.49f, 0.83f, -10000, 0.007f, 500, 0.011f, 5000.0f, 250.0f, 100.0f, 100.0f), // thick room
    ROW(-1000, -100, 0, 8.39f, 1.39f, -115, 0.002f, 985, 0.030f, 5000.0f, 250.0f, 100.0f, 100.0f),    // drugged
    ROW(-1000, -151, 0, 7.56f, 0.91f, -626, 0.020f, 774, 0.030f, 5000.0f, 250.0f, 100.0f, 100.0f),    // dizzy
    ROW(-1000, -1000, 0, 17.23f, 0.39f, -1595, 0.080f, 100, 0.022f, 5000.0f, 250.0f, 50.0f, 100.0f),  // vast
};

#undef ROW

}  // namespace

const ReverbProperties& GetReverbPreset(int32_t preset) {
  if (preset < 0 || preset >= kReverbPresetCount) preset = 1;
  return kPresets[preset];
}
