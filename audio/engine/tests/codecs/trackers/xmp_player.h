// libxmp playing a module from memory, as the independent player the tracker tests and benchmarks
// compare with: 16-bit interleaved stereo at a given rate, the song looping for ever.
#pragma once

#include <xmp.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class XmpPlayer {
 public:
  XmpPlayer() : context_(xmp_create_context()) {}
  ~XmpPlayer() {
    Close();
    xmp_free_context(context_);
  }
  XmpPlayer(const XmpPlayer&) = delete;
  XmpPlayer& operator=(const XmpPlayer&) = delete;

  // Loads the module and starts playing it; interpolation is one of XMP_INTERP_*, separation the
  // stereo separation in percent (libxmp's default is 70).
  bool Open(const std::vector<unsigned char>& bytes, int rate, int interpolation = XMP_INTERP_LINEAR,
            int separation = 70) {
    Close();
    if (xmp_load_module_from_memory(context_, bytes.data(), static_cast<long>(bytes.size())) != 0) return false;
    loaded_ = true;
    if (xmp_start_player(context_, rate, 0) != 0) return false;
    started_ = true;
    xmp_set_player(context_, XMP_PLAYER_INTERP, interpolation);
    xmp_set_player(context_, XMP_PLAYER_MIX, separation);
    return true;
  }
  // The next frames of the song.
  bool Render(int16_t* out, size_t frames) {
    return xmp_play_buffer(context_, out, static_cast<int>(frames * 4), 0) == 0;
  }
  void Close() {
    if (started_) xmp_end_player(context_);
    if (loaded_) xmp_release_module(context_);
    started_ = loaded_ = false;
  }

 private:
  xmp_context context_;
  bool loaded_ = false;
  bool started_ = false;
};
