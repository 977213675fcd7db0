// Calls of the 2D rigid body bindings from C#: each answers what the getters read back, so that the
// native test can hold that against the body's engine state.
using System;
using System.Globalization;
using GameEngine;
using GameEngine.Physics;

namespace Physics2DBindingScripts
{
    public static class Physics2DBodyCalls
    {
        static string F(float value) { return value.ToString("0.###", CultureInfo.InvariantCulture); }

        public static string Rotation(RigidBodyComponent2D body) { return F(body.GetRotation()); }

        // Two glides in one step: the velocity saved before the first is the one read back meanwhile.
        public static string GlideTwice(RigidBodyComponent2D body)
        {
            Float2 velocity = new Float2 { x = 1.5f, y = 0.0f };
            body.AssignVelocity(ref velocity);
            Float2 first = new Float2 { x = 1.0f, y = 0.0f }, second = new Float2 { x = 0.2f, y = 0.1f };
            body.GlideToPosition(ref first);
            body.GlideToPosition(ref second);
            Float2 read;
            body.CurrentVelocity(out read);
            return F(read.x) + " " + F(read.y);
        }

        public static string Velocity(RigidBodyComponent2D body)
        {
            Float2 read;
            body.CurrentVelocity(out read);
            return F(read.x) + " " + F(read.y);
        }

        // An impulse on a kinematic body does nothing; on a dynamic one it changes the velocity.
        public static string Push(RigidBodyComponent2D body)
        {
            Float2 impulse = new Float2 { x = 0.0f, y = 4.0f };
            body.PushAtCentre(ref impulse, 1);
            Float2 read;
            body.CurrentVelocity(out read);
            return F(read.y);
        }

        // The freeze bits by the rotation switch and as a whole; the mass with and without the colliders'.
        public static string FreezeAndMass(RigidBodyComponent2D body)
        {
            body.AssignFreezeFlags(1);
            body.SetHoldRotation(true);
            string bits = body.GetFreezeFlags() + " " + body.GetHoldRotation();
            body.AssignMassFromColliders(false);
            body.AssignMass(3.0f);
            body.AssignSpinDegrees(90.0f);
            return bits + " " + F(body.GetMass()) + " " + F(body.CurrentSpinDegrees()) + " " + body.IsAwake();
        }
    }
}
