// A 2D rigid body's angle as scripts read it, in degrees about the view axis: the engine body's
// once it exists, before that the angle of its Entity's world rotation about z.
#pragma once

class RigidBodyComponent2D;

float RigidBodyAngleDegrees2D(const RigidBodyComponent2D& body);
