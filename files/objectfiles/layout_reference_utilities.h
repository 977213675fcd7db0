// Services beside the object-file code over the same layout trees and transfers: the set of objects
// an object depends on, and finding a field of a layout tree by a dotted path (its byte offset in
// the object is then LayoutTree::GetOffset of the node). Legacy 32-bit type names of old trees are
// brought up to date by the tree reader itself (MapLegacyTypeName).
#pragma once

#include <set>

#include "objects/core/object.h"
#include "serialization/layouts/layout_tree.h"

// Adds the object's id and, transitively, the ids of the objects it references through fields
// marked kFieldFollowReference; referenced objects are loaded as needed. Each object is visited
// once, so reference cycles end.
void CollectDependencies(Object* object, std::set<GlobalObjectId>& ids);

// The descendant of start reached by following the dot-separated names one level at a time; the
// null iterator when a name has no child of exactly that name (a path ending in a dot included).
LayoutTreeIterator FindLayoutNodeByPath(LayoutTreeIterator start, const char* path);
