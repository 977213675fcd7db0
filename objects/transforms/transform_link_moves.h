// Moving the tree links of one transform to another, for the repair of an Entity that holds more
// than one transform: the other transform takes the first one's place under its parent, its scene
// root membership and its children, and optionally its local pose.
#pragma once

class TransformComponent;

// from ends with no parent, no children and no storage; to's whole tree gets fresh storage.
void MoveTransformLinks(TransformComponent* from, TransformComponent* to, bool copyPose);

// The two-component offset of the layout transform (class 224) takes x and y of a copied position.
// The layout module installs its setter; until then the offset is not touched.
using LayoutOffsetSetter = void (*)(TransformComponent* transform, float x, float y);
void SetLayoutOffsetSetter(LayoutOffsetSetter setter);
