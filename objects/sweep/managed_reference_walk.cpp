/*
 * Holds the one pointer through which the sweep reaches the managed walk; the base class answers
 * false or does nothing, so callers need no null check.
 */
#include "objects/sweep/managed_reference_walk.h"

namespace {
ManagedReferenceWalk gAbsentWalk;
ManagedReferenceWalk* gWalk = &gAbsentWalk;
}  // namespace

bool ManagedReferenceWalk::Begin(ObjectReferenceCollector&) { return false; }
void ManagedReferenceWalk::ReportScriptComponent(Object*, ObjectReferenceCollector&) {}
bool ManagedReferenceWalk::Run() { return false; }
void ManagedReferenceWalk::End() {}
void ManagedReferenceWalk::TeardownScriptComponent(Object*) {}

void SetManagedReferenceWalk(ManagedReferenceWalk* walk) { gWalk = walk != nullptr ? walk : &gAbsentWalk; }
ManagedReferenceWalk& GetManagedReferenceWalk() { return *gWalk; }
