/*
 * Chains texts by overwriting the previous terminator, whose byte stays counted in free_: capacity
 * 4 holds three characters.
 */
#include "scripting/bindings/support/bounded_text_writer.h"

char* BoundedTextWriter::Append(const char* text) {
  if (position_ == nullptr) return nullptr;
  if (free_ == 0) return position_;
  if (text != nullptr) {
    while (free_ > 1 && *text != '\0') {
      *position_++ = *text++;
      --free_;
    }
  }
  *position_ = '\0';
  return position_;
}
