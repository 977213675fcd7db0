// The libjpeg glue (6b interface, with the extended RGB output spaces). The error manager's exit
// long-jumps back into the function that set the jump point; those functions hold only plain data.
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/pixel_formats/image_codecs.h"

namespace {

// One read asks for this many bytes; the buffer itself is allocated two bytes longer so that the
// end marker fits behind a nearly full read.
constexpr size_t kSourceBufferBytes = 65536;
constexpr size_t kDestinationBufferBytes = 65535;
constexpr MemoryTag kMemoryTagJpegBuffers = 9;
const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

// The libjpeg part must stay the first member: libjpeg hands back only a pointer to it, and
// ErrorExit casts that pointer to the whole struct. The message pointer may be null, otherwise it
// must lead to at least 200 bytes.
struct JpegErrorManager {
  jpeg_error_mgr standard;
  jmp_buf jump;
  char* message;
};

// Must not return, since libjpeg carries on in a broken state if its error exit comes back. The
// jump lands in whichever function last called setjmp on this manager, so each function that calls
// into libjpeg and can fail sets its own point first; a jump into a function that has already
// returned is undefined.
void ErrorExit(j_common_ptr info) {
  JpegErrorManager* manager = reinterpret_cast<JpegErrorManager*>(info->err);
  if (manager->message != nullptr) {
    char text[JMSG_LENGTH_MAX];
    manager->standard.format_message(info, text);
    // The prefix takes 6 characters, the text at most 190 and the terminator 1, so 197 bytes at
    // most.
    std::snprintf(manager->message, 200, "JPEG: %.190s", text);
  }
  longjmp(manager->jump, 1);
}
// Replaces the standard handler, which prints to stderr.
void OutputMessage(j_common_ptr) {}

// As with the error manager, the libjpeg part comes first because the callbacks cast info->src
// back to this struct.
struct JpegSource {
  jpeg_source_mgr manager;
  ImageReader* reader;
  JOCTET* buffer;
  bool exhausted;  // the last fill read nothing: the buffer holds only the end-of-image marker
};

// Refills the buffer from the start and never suspends the decoder. A read shorter than the buffer
// is taken as the end of the stream, so Read must return less than asked only there; a short read
// in the middle would plant an end marker inside the image. For example, a final read of 100 bytes
// gives the decoder 102, and a read of nothing gives it the 2 marker bytes.
boolean FillInput(j_decompress_ptr info) {
  JpegSource* source = reinterpret_cast<JpegSource*>(info->src);
  size_t n = source->reader->Read(source->buffer, kSourceBufferBytes);
  source->exhausted = n == 0;
  // A stream cut short ends where it stops: the end-of-image marker finishes the decoder cleanly.
  if (n < kSourceBufferBytes) {
    std::memcpy(source->buffer + n, kEndOfImage, 2);
    n += 2;
  }
  source->manager.next_input_byte = source->buffer;
  source->manager.bytes_in_buffer = n;
  return TRUE;
}

// Stays empty because ReadHeader fills the buffer by hand before the decoder starts; a reset here
// would discard those first bytes.
void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

// Discards what is buffered and refills until the rest of the skip lies inside the buffer. Zero
// and negative counts are ignored.
void SkipInput(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* manager = info->src;
  size_t remaining = static_cast<size_t>(count);
  while (remaining > manager->bytes_in_buffer) {
    remaining -= manager->bytes_in_buffer;
    FillInput(info);
    // Past the end every fill gives the same two-byte marker: a skip of millions of bytes lands
    // where two bytes at a time would have landed it, without the millions of fills.
    if (reinterpret_cast<JpegSource*>(info->src)->exhausted && remaining > manager->bytes_in_buffer) {
      // Keeps the parity that repeated two-byte steps would leave: 7 goes 5, 3, 1 and 8 goes 6, 4,
      // 2. The result fits the two-byte buffer, so the loop ends here.
      remaining = remaining % 2 == 0 ? 2 : 1;
    }
  }
  manager->next_input_byte += remaining;
  manager->bytes_in_buffer -= remaining;
}

// Only creates the decompressor; no input is touched yet. info->err must be set beforehand, and
// info->src afterwards, because creation clears the rest of the struct.
bool ReadJpegHeader(j_decompress_ptr info, JpegErrorManager* errors) {
  if (setjmp(errors->jump) != 0) return false;
  jpeg_create_decompress(info);
  return true;
}

// Passing TRUE makes libjpeg treat a stream with tables but no image as an error, which arrives
// here through the jump.
bool ReadJpegHeaderFields(j_decompress_ptr info, JpegErrorManager* errors) {
  if (setjmp(errors->jump) != 0) return false;
  return jpeg_read_header(info, TRUE) == JPEG_HEADER_OK && info->image_height > 0;
}

bool ReadJpegPixels(j_decompress_ptr info, JpegErrorManager* errors, J_COLOR_SPACE space, uint8_t* pixels,
                    int32_t rowBytes, bool flip) {
  if (setjmp(errors->jump) != 0) return false;
  // Has to come after the header is read, which sets a default output space, and before
  // decompression starts, which fixes it.
  info->out_color_space = space;
  if (!jpeg_start_decompress(info)) return false;
  const JDIMENSION height = info->output_height;
  while (info->output_scanline < height) {
    const JDIMENSION k = info->output_scanline;
    JSAMPROW row = pixels + static_cast<size_t>(flip ? height - 1 - k : k) * static_cast<size_t>(rowBytes);
    if (jpeg_read_scanlines(info, &row, 1) != 1) break;
  }
  // libjpeg raises an error when lines are still unread at this point, so leaving the loop early
  // ends in the jump and returns false.
  jpeg_finish_decompress(info);
  return true;
}

// failed records an append that did not succeed; the callbacks do not stop the compressor, and
// WriteJPEG looks at the flag at the end.
struct JpegDestination {
  jpeg_destination_mgr manager;
  DynamicArray<uint8_t>* output;
  JOCTET* buffer;
  bool failed;
};

void InitDestination(j_compress_ptr info) {
  JpegDestination* destination = reinterpret_cast<JpegDestination*>(info->dest);
  destination->manager.next_output_byte = destination->buffer;
  destination->manager.free_in_buffer = kDestinationBufferBytes;
}

// libjpeg calls this when the buffer is full and expects the whole buffer to be written, whatever
// next_output_byte and free_in_buffer say at that moment. InitDestination then makes it empty
// again.
boolean EmptyOutput(j_compress_ptr info) {
  JpegDestination* destination = reinterpret_cast<JpegDestination*>(info->dest);
  if (!AppendToByteArray(*destination->output, destination->buffer, kDestinationBufferBytes))
    destination->failed = true;
  InitDestination(info);
  return TRUE;
}

void TermDestination(j_compress_ptr info) {
  JpegDestination* destination = reinterpret_cast<JpegDestination*>(info->dest);
  // The last, partly filled buffer: with 65000 bytes still free, 535 are handed on.
  const size_t used = kDestinationBufferBytes - destination->manager.free_in_buffer;
  if (!AppendToByteArray(*destination->output, destination->buffer, used)) destination->failed = true;
}

bool CompressRows(j_compress_ptr info, JpegErrorManager* errors, const uint8_t* pixels, int32_t width,
                  int32_t height, int32_t rowBytes, int32_t quality, JpegDestination* destination) {
  if (setjmp(errors->jump) != 0) return false;
  jpeg_create_compress(info);
  // Set after creation, which clears the struct apart from the error manager.
  info->dest = &destination->manager;
  info->image_width = static_cast<JDIMENSION>(width);
  info->image_height = static_cast<JDIMENSION>(height);
  info->input_components = 3;
  info->in_color_space = JCS_RGB;
  // The defaults are derived from the input colour space, so that is set first; the quality
  // follows because the defaults would overwrite it.
  jpeg_set_defaults(info);
  jpeg_set_quality(info, quality, FALSE);
  jpeg_start_compress(info, TRUE);
  // JPEG stores the top line first while row 0 in memory is the bottom of the picture, so the rows
  // are sent from last to first.
  for (int32_t row = height - 1; row >= 0; --row) {
    JSAMPROW line = const_cast<JSAMPROW>(pixels + static_cast<int64_t>(row) * rowBytes);
    jpeg_write_scanlines(info, &line, 1);
  }
  jpeg_finish_compress(info);
  return true;
}

}  // namespace

// Expects three bytes per pixel in red, green, blue order. Bytes passed to output before a failure
// are not taken back, so its contents count only when true is returned.
bool WriteJPEG(const uint8_t* pixels, int32_t width, int32_t height, int32_t rowBytes, int32_t quality,
               DynamicArray<uint8_t>& output) {
  if (pixels == nullptr || width <= 0 || height <= 0 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION)
    return false;
  JOCTET* buffer = static_cast<JOCTET*>(
      AllocateTagged(kDestinationBufferBytes, 16, kMemoryTagJpegBuffers, 0, __FILE__, __LINE__));
  if (buffer == nullptr) return false;
  char message[200] = {};
  jpeg_compress_struct info;
  // The zeroed struct lets jpeg_destroy_compress run even if creation failed before it had set
  // anything up.
  std::memset(&info, 0, sizeof info);
  JpegErrorManager errors;
  info.err = jpeg_std_error(&errors.standard);
  errors.standard.error_exit = &ErrorExit;
  errors.standard.output_message = &OutputMessage;
  errors.message = message;
  JpegDestination destination;
  destination.manager.init_destination = &InitDestination;
  destination.manager.empty_output_buffer = &EmptyOutput;
  destination.manager.term_destination = &TermDestination;
  destination.output = &output;
  destination.buffer = buffer;
  destination.failed = false;
  const bool written = CompressRows(&info, &errors, pixels, width, height, rowBytes, quality, &destination);
  // Reached on success and failure alike: an error jumps only as far as CompressRows, which
  // returns false, so the compressor and buffer are released in both cases.
  jpeg_destroy_compress(&info);
  FreeTagged(buffer, kMemoryTagJpegBuffers);
  if (!written && message[0] != '\0') ENGINE_ERROR("%s", message);
  return written && !destination.failed;
}

namespace {

// Lives from ReadHeader to Close. info holds pointers to errors and source inside the same block,
// so the state must not be copied or moved.
struct JpegReaderState {
  jpeg_decompress_struct info;
  JpegErrorManager errors;
  JpegSource source;
};

}  // namespace

// Releases the decompressor, then the buffer, then the state that holds the pointer to the buffer.
// Clearing decompressor_ makes a second call do nothing and a later Decode return at once.
void JpegReader::Close() {
  if (decompressor_ == nullptr) return;
  JpegReaderState* state = static_cast<JpegReaderState*>(decompressor_);
  jpeg_destroy_decompress(&state->info);
  FreeTagged(state->source.buffer, kMemoryTagJpegBuffers);
  FreeTagged(state, kMemoryTagJpegBuffers);
  decompressor_ = nullptr;
  errorManager_ = nullptr;
}

// On success the decompressor stays open, positioned behind the header, for Decode to continue
// with; on failure everything allocated here is released.
void JpegReader::ReadHeader() {
  if (failed) return;
  JpegReaderState* state = static_cast<JpegReaderState*>(
      AllocateTagged(sizeof(JpegReaderState), 16, kMemoryTagJpegBuffers, 0, __FILE__, __LINE__));
  JOCTET* buffer = static_cast<JOCTET*>(
      AllocateTagged(kSourceBufferBytes + 2, 16, kMemoryTagJpegBuffers, 0, __FILE__, __LINE__));
  if (state == nullptr || buffer == nullptr) {
    if (state != nullptr) FreeTagged(state, kMemoryTagJpegBuffers);
    if (buffer != nullptr) FreeTagged(buffer, kMemoryTagJpegBuffers);
    Fail("JPEG: the decoder cannot be created");
    return;
  }
  std::memset(state, 0, sizeof *state);
  state->info.err = jpeg_std_error(&state->errors.standard);
  state->errors.standard.error_exit = &ErrorExit;
  state->errors.standard.output_message = &OutputMessage;
  state->errors.message = message;
  if (!ReadJpegHeader(&state->info, &state->errors)) {
    FreeTagged(buffer, kMemoryTagJpegBuffers);
    FreeTagged(state, kMemoryTagJpegBuffers);
    Fail(message);
    return;
  }
  decompressor_ = state;
  errorManager_ = &state->errors;
  state->source.reader = this;
  state->source.buffer = buffer;
  state->source.manager.init_source = &InitSource;
  state->source.manager.fill_input_buffer = &FillInput;
  state->source.manager.skip_input_data = &SkipInput;
  state->source.manager.resync_to_restart = &jpeg_resync_to_restart;
  state->source.manager.term_source = &TermSource;
  state->info.src = &state->source.manager;
  // Needs info.src, the reader and the buffer in place, since FillInput reaches all of them
  // through info.
  FillInput(&state->info);
  if (!ReadJpegHeaderFields(&state->info, &state->errors)) {
    Fail(message[0] != '\0' ? message : "JPEG: the header cannot be read");
    Close();
    return;
  }
  const JDIMENSION w = state->info.image_width;
  const JDIMENSION h = state->info.image_height;
  // The range tests come first so that the casts to int32_t cannot change the value. A refused
  // image leaves width and height unassigned.
  if (w > INT32_MAX || h > INT32_MAX || !IsPixelCountAllocatable(static_cast<int32_t>(w), static_cast<int32_t>(h))) {
    std::snprintf(message, sizeof message, "JPEG: an image of %u x %u pixels is too large", w, h);
    Fail(message);
    Close();
    return;
  }
  width = static_cast<int32_t>(w);
  height = static_cast<int32_t>(h);
}

// Works once per header: each path past the first check ends in Close, including a refused format
// or a null target. The rows must have room for width pixels of the chosen format.
void JpegReader::Decode(uint8_t* pixels, int32_t rowBytes, bool flip, TextureFormat format) {
  if (failed || decompressor_ == nullptr) return;
  J_COLOR_SPACE space;
  // The extended spaces make libjpeg write the target's channel order directly, so no conversion
  // pass follows.
  switch (format) {
    case kPixelFormatRGB24: space = JCS_RGB; break;
    case kPixelFormatRGBA32: space = JCS_EXT_RGBA; break;
    case kPixelFormatARGB32: space = JCS_EXT_ARGB; break;
    case kPixelFormatBGR24: space = JCS_EXT_BGR; break;
    case kPixelFormatBGRA32: space = JCS_EXT_BGRA; break;
    default:
      Fail("JPEG: the decode target format is not supported");
      Close();
      return;
  }
  if (pixels == nullptr) {
    Fail("JPEG: no decode target");
    Close();
    return;
  }
  JpegReaderState* state = static_cast<JpegReaderState*>(decompressor_);
  if (!ReadJpegPixels(&state->info, &state->errors, space, pixels, rowBytes, flip))
    Fail(message[0] != '\0' ? message : "JPEG: the pixels cannot be decoded");
  Close();
}
