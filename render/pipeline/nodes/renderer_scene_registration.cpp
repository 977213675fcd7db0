// The pending and deferred lists of renderers waiting for their scene registration, and the walk
// that applies them. Both lists are process-wide circular lists through each renderer's link; main
// thread only.
#include "app/frame/frame_hooks.h"
#include "objects/interfaces/particle_module_interface.h"
#include "render/pipeline/nodes/renderer.h"

namespace {

struct PendingRendererList {
  RendererListLink head{&head, &head, nullptr};
  bool IsEmpty() const { return head.next == &head; }
  void PushFront(RendererListLink& link) {
    link.previous = &head;
    link.next = head.next;
    head.next->previous = &link;
    head.next = &link;
  }
  // Moves every link of other to the end of this list.
  void AppendAll(PendingRendererList& other) {
    if (other.IsEmpty()) return;
    RendererListLink* first = other.head.next;
    RendererListLink* last = other.head.previous;
    first->previous = head.previous;
    head.previous->next = first;
    last->next = &head;
    head.previous = last;
    other.head.next = other.head.previous = &other.head;
  }
  int32_t Count() const {
    int32_t count = 0;
    for (const RendererListLink* link = head.next; link != &head; link = link->next) ++count;
    return count;
  }
};

PendingRendererList gPending;
PendingRendererList gDeferred;

void Unlink(RendererListLink& link) {
  if (!link.IsLinked()) return;
  link.previous->next = link.next;
  link.next->previous = link.previous;
  link.previous = link.next = nullptr;
}

}  // namespace

void Renderer::SetInSceneList(bool inList) {
  if (!inList) {
    Unlink(pendingLink_);
    return;
  }
  if (gPending.head.next == &pendingLink_) return;
  Unlink(pendingLink_);
  gPending.PushFront(pendingLink_);
}

void ProcessPendingSceneRegistrations(bool takeDeferred) {
  if (takeDeferred) gPending.AppendAll(gDeferred);
  // The walk takes the list as it stands; whatever links itself meanwhile lands in the emptied
  // pending list and waits for the next call that takes the deferred list.
  PendingRendererList walk;
  walk.AppendAll(gPending);
  while (!walk.IsEmpty()) {
    RendererListLink& link = *walk.head.next;
    Unlink(link);
    link.owner->ApplyEnabledState();
  }
  gDeferred.AppendAll(gPending);
}

// Entry point for tests' checks: the renderers waiting to join the scene; game has no reader.
int32_t GetPendingRendererCount() { return gPending.Count(); }
// Entry point for tests' checks: the renderers deferred to the next frame; game has no reader.
int32_t GetDeferredRendererCount() { return gDeferred.Count(); }

void PrepareRenderingFrameHook() {
  // Particle data is complete before anything of the frame is drawn.
  CompleteParticleUpdates();
  ProcessPendingSceneRegistrations(true);
}

void InstallRendererFrameHook() { SetFrameHook(kRendererFrameHookSlot, &PrepareRenderingFrameHook); }
