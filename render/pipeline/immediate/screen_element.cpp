/*
 * Connects screen elements and camera layers to the class system and to a shared element registry.
 * Elements queue their object ids with the registry as they become active or inactive, and the
 * registry lives from the layer class's initialization to its clean-up. DefineScreenElementClasses
 * registers both classes and the texture element, which supplies its own factory.
 */
#include "render/pipeline/immediate/screen_element.h"

#include <new>

#include "foundation/memory/memory_manager.h"
#include "objects/core/core_classes.h"
#include "render/pipeline/immediate/screen_element_registry.h"
#include "render/pipeline/immediate/screen_texture_element.h"

TypeInfo ScreenElement::typeInfo;
TypeInfo ScreenElementLayer::typeInfo;

ScreenElement::ScreenElement(MemoryTag memoryTag, int32_t creationMode) : EnableableComponent(memoryTag, creationMode) {}

void ScreenElement::BecameActive() {
  // Without a registry the request is dropped, not kept for later.
  if (ScreenElementRegistry* registry = GetScreenElementRegistry()) registry->QueueAdd(GetObjectId());
}

void ScreenElement::BecameInactive() {
  if (ScreenElementRegistry* registry = GetScreenElementRegistry()) registry->QueueRemove(GetObjectId());
}

// The lower edges are inclusive, so a point on the border of two adjoining elements hits just one.
// An element at x 10 with width 20 takes 10 up to but not including 30, and one of zero width
// takes nothing.
bool ScreenElement::HitTest(const Float2& point, const FloatRect& pixelRect) {
  const FloatRect r = GetScreenRect(pixelRect);
  return r.x <= point.x && point.x < r.x + r.width && r.y <= point.y && point.y < r.y + r.height;
}

ScreenElementLayer::ScreenElementLayer(MemoryTag memoryTag, int32_t creationMode)
    : EnableableComponent(memoryTag, creationMode) {}

Object* ScreenElementLayer::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateAligned(sizeof(ScreenElementLayer), memoryTag, 16, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) ScreenElementLayer(memoryTag, creationMode) : nullptr;
}

void ScreenElementLayer::InitializeClass() { CreateScreenElementRegistry(); }
void ScreenElementLayer::CleanupClass() { DestroyScreenElementRegistry(); }

bool DefineScreenElementClasses() {
  // The null second entry, where the other classes pass Create, reflects that this class is
  // abstract and cannot be instantiated.
  const bool element = DefineCoreClass(kClassIdScreenElement, {&ScreenElement::typeInfo, nullptr,
                                                               static_cast<int32_t>(sizeof(ScreenElement)), nullptr,
                                                               nullptr, nullptr});
  const bool layer = DefineCoreClass(
      kClassIdScreenElementLayer, {&ScreenElementLayer::typeInfo, &ScreenElementLayer::Create,
                                   static_cast<int32_t>(sizeof(ScreenElementLayer)), &ScreenElementLayer::InitializeClass,
                                   nullptr, &ScreenElementLayer::CleanupClass});
  const bool texture = DefineCoreClass(
      kClassIdScreenTextureElement, {&ScreenTextureElement::typeInfo, &ScreenTextureElement::Create,
                                     static_cast<int32_t>(sizeof(ScreenTextureElement)), nullptr, nullptr,
                                     &ScreenTextureElement::CleanupClass});
  // The results are combined only here, so a failed definition does not stop the later ones from
  // being tried.
  return element && layer && texture;
}

// Undoes the definitions in reverse order, so the base class goes last.
void UndefineScreenElementClasses() {
  UndefineCoreClass(kClassIdScreenTextureElement);
  UndefineCoreClass(kClassIdScreenElementLayer);
  UndefineCoreClass(kClassIdScreenElement);
}
