// GuiContent: the native copy of a managed content object (text, tooltip, image) that a control
// draws, and the managed side's reading of one.
#pragma once

#include <cstdint>

#include "foundation/text/wide_buffer.h"

struct ManagedObject;

constexpr MemoryTag kMemoryTagGuiText = 69;

struct GuiContent {
  WideBuffer text;  // UTF-16
  WideBuffer tooltip;
  int32_t image = 0;  // instance id of the image's object, 0 for none

  GuiContent() = default;
  GuiContent(const GuiContent&) = delete;
  GuiContent& operator=(const GuiContent&) = delete;
  ~GuiContent() { Clear(); }
  // Frees what the content owns and empties it.
  void Clear();
};

// The managed content's fields in their order (text, image, tooltip); false when they cannot be read.
// The default reads them through the managed runtime with the content class of the GUI entry table,
// and reads nothing without one.
class GuiContentReader {
 public:
  virtual ~GuiContentReader() = default;
  virtual bool ReadFields(ManagedObject* content, ManagedObject** text, ManagedObject** image,
                          ManagedObject** tooltip);
};
// Null restores the default.
void SetGuiContentReader(GuiContentReader* reader);

// A null content is reported as a warning and read as empty. The texts borrow the managed strings'
// characters for the control call the content is read for; a caller that keeps a text past the
// call (a window's title) copies it (tag 69).
void MarshalGuiContent(ManagedObject* content, GuiContent& out);
// One process-wide record, overwritten by the next call.
GuiContent* GetGuiContentScratch(ManagedObject* content);
// A second such record, for the calls that need two contents at once.
GuiContent* GetGuiContentScratchSecondary(ManagedObject* content);
// Frees the scratch records' texts (module stop).
void ReleaseGuiContentScratch();
