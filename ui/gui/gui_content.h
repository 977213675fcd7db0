// GuiContent: the native copy of a managed content object (text, tooltip, image) that a control
// draws, and the managed side's reading of one.
#pragma once

#include <cstdint>

#include "foundation/text/wide_buffer.h"

struct ManagedObject;

struct GuiContent {
  WideBuffer text;     // UTF-16, borrowed from the managed string while the content is drawn
  WideBuffer tooltip;
  int32_t image = 0;   // instance id of the image's object, 0 for none
};

// The managed content's fields in their order; false when they cannot be read (no runtime).
class GuiContentReader {
 public:
  virtual ~GuiContentReader() = default;
  virtual bool ReadFields(ManagedObject* /*content*/, ManagedObject** /*text*/, ManagedObject** /*image*/,
                          ManagedObject** /*tooltip*/) {
    return false;
  }
};
// Null restores the default ("no runtime": every content reads as empty).
void SetGuiContentReader(GuiContentReader* reader);

// A null content is reported as a warning and read as empty. The texts borrow the managed strings'
// characters: the caller keeps the content alive and unmoved (pinned) while out is used.
void MarshalGuiContent(ManagedObject* content, GuiContent& out);
// One process-wide record, overwritten by the next call.
GuiContent* GetGuiContentScratch(ManagedObject* content);
