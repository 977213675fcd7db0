// A taker-part in the immediate-mode GUI: an object (a script component with a GUI method) that the
// GUI calls once per GUI event on the displays of its mask. It lives inside its owner and joins the
// GUI manager's circular list through the GUI module interface; its owner unlinks it before it goes.
#pragma once

#include <cstdint>

struct ControlIdList;

struct GuiParticipant {
  // Whether the event was used. layout: the call of the layout pre-pass or of a layout participant.
  using CallFunction = bool (*)(GuiParticipant* participant, bool layout, int32_t modeValue, int32_t display);
  // The participant's control-id list, made on first use; null when memory fails.
  using ListGetter = ControlIdList* (*)(GuiParticipant* participant);

  GuiParticipant* previous = this;
  GuiParticipant* next = this;
  void* owner = nullptr;  // what user authorization names as the exclusive participant
  CallFunction call = nullptr;
  // Given by the GUI module when the participant joins: the list's getter and its release.
  ListGetter getList = nullptr;
  void (*releaseList)(GuiParticipant* participant) = nullptr;
  ControlIdList* controlIds = nullptr;
  uint32_t displayMask = 1;  // bit n: takes part on display n
  uint8_t usesLayout = 1;

  GuiParticipant() = default;
  ~GuiParticipant() {
    Unlink();
    if (releaseList != nullptr) releaseList(this);
  }
  GuiParticipant(const GuiParticipant&) = delete;
  GuiParticipant& operator=(const GuiParticipant&) = delete;

  bool IsLinked() const { return next != this; }
  // Inserts this before head (at the back of head's list); a linked participant moves.
  void InsertBefore(GuiParticipant& head) {
    Unlink();
    previous = head.previous;
    next = &head;
    head.previous->next = this;
    head.previous = this;
  }
  void Unlink() {
    previous->next = next;
    next->previous = previous;
    previous = next = this;
  }
};
