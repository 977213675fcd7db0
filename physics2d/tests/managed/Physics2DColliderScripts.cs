// Calls of the 2D collider and surface material bindings from C#: each answers what the getters
// read back, so that the native test can hold that against the collider's state.
using System;
using System.Globalization;
using GameEngine;
using GameEngine.Physics;

namespace Physics2DBindingScripts
{
    public static class Physics2DColliderCalls
    {
        static string F(float value) { return value.ToString("0.###", CultureInfo.InvariantCulture); }

        // Three points, then one: the single point is refused and the two edges stay.
        public static string EditEdge(EdgeCollision2D edge)
        {
            Float2[] three = { new Float2 { x = -1.0f, y = 0.0f }, new Float2 { x = 0.0f, y = 1.0f },
                               new Float2 { x = 1.0f, y = 0.0f } };
            bool first = edge.SetPoints(three);
            GC.Collect();
            bool second = edge.SetPoints(new Float2[] { new Float2 { x = 5.0f, y = 5.0f } });
            Float2[] read = edge.GetPoints();
            return first + " " + second + " " + edge.GetEdgeCount() + " " + read.Length + " " + F(read[1].y);
        }

        // A second path, then the index of the path count: ArgumentException.
        public static string EditPolygon(PolygonCollision2D polygon)
        {
            Float2[] triangle = { new Float2 { x = 0.0f, y = 0.0f }, new Float2 { x = 1.0f, y = 0.0f },
                                  new Float2 { x = 0.0f, y = 1.0f } };
            polygon.SetPoints(triangle);
            polygon.SetPathCount(2);
            // Apart from the first: an overlap of the two would be a hole.
            Float2[] beside = { new Float2 { x = 3.0f, y = 0.0f }, new Float2 { x = 4.0f, y = 0.0f },
                                new Float2 { x = 3.0f, y = 1.0f } };
            polygon.SetPath(1, beside);
            string text = polygon.GetPathCount() + " " + polygon.GetTotalPointCount() + " " + polygon.GetPath(1).Length;
            try
            {
                polygon.GetPath(polygon.GetPathCount());
                text += " no exception";
            }
            catch (ArgumentException)
            {
                text += " ArgumentException";
            }
            try
            {
                polygon.GetPath(-1);
                text += " no exception";
            }
            catch (ArgumentException)
            {
                text += " ArgumentException";
            }
            return text;
        }

        public static string TuneCircleAndCapsule(CircleCollision2D circle, CapsuleCollision2D capsule)
        {
            circle.SetRadius(2.5f);
            Float2 size = new Float2 { x = 1.0f, y = 3.0f };
            capsule.SetSize(ref size);
            capsule.SetDirection(1);
            Float2 offset = new Float2 { x = 0.5f, y = 0.0f };
            circle.SetOffset(ref offset);
            circle.SetTriggerFlag(true);
            Float2 readSize;
            capsule.GetSize(out readSize);
            return F(circle.GetRadius()) + " " + F(readSize.y) + " " + capsule.GetDirection() + " " +
                   circle.GetTriggerFlag();
        }

        // A material made here, its values clamped, then given to the body of the collider.
        public static string MakeMaterial(RigidBodyComponent2D body, CollisionComponent2D collider)
        {
            SurfaceMaterial2D material = new SurfaceMaterial2D("Ice");
            material.AssignSurfaceFriction(-1.0f);
            material.AssignSurfaceBounce(0.5f);
            GC.Collect();
            body.SetMaterial(material);
            return material.GetName() + " " + F(material.GetSurfaceFriction()) + " " + F(material.GetSurfaceBounce()) +
                   " " + F(collider.GetFriction()) + " " + F(collider.GetBounciness());
        }

        // A box reached as a collider is a box: its size read, changed and read back.
        public static string TuneBox(CollisionComponent2D collider)
        {
            BoxCollision2D box = collider as BoxCollision2D;
            if (box == null) return "not a box: " + collider.GetType().Name;
            Float2 size;
            box.GetSize(out size);
            string text = F(size.x) + " " + F(size.y);
            Float2 wanted = new Float2 { x = 2.0f, y = 0.5f };
            box.SetSize(ref wanted);
            box.GetSize(out size);
            return text + " " + F(size.x) + " " + F(size.y);
        }

        // An edge of three points back to its defaults.
        public static string ResetEdge(EdgeCollision2D edge)
        {
            Float2[] three = { new Float2 { x = -4.0f, y = 0.0f }, new Float2 { x = 0.0f, y = 4.0f },
                               new Float2 { x = 4.0f, y = 0.0f } };
            edge.SetPoints(three);
            string text = edge.GetEdgeCount().ToString();
            edge.Reset();
            return text + " " + edge.GetEdgeCount();
        }

        // The collider swept to the right, its siblings met and then left out: the count and the
        // first hit's travel each time.
        public static string CastPastSiblings(CollisionComponent2D collider)
        {
            Float2 direction = new Float2 { x = 1.0f, y = 0.0f };
            CastHit2D[] hits = new CastHit2D[4];
            int met = collider.CastColliderIntoArray(ref direction, hits, 10.0f, false);
            string text = met + " " + F(hits[0].travel);
            int past = collider.CastColliderIntoArray(ref direction, hits, 10.0f, true);
            return text + " " + past + " " + F(hits[0].travel);
        }

        // The engine body made kinematic, or dynamic again: the stored kind stays what it was.
        public static string MakeKinematic(RigidBodyComponent2D body)
        {
            body.SetEngineKinematic(true);
            return body.GetBodyType().ToString();
        }

        public static string MakeDynamic(RigidBodyComponent2D body)
        {
            body.SetEngineKinematic(false);
            return body.GetBodyType().ToString();
        }

        // Bounds of a collider without shapes: no extent, at its Entity; the friction of the settings' default.
        public static string Shapeless(CollisionComponent2D collider)
        {
            AABB bounds;
            collider.GetBounds(out bounds);
            return F(bounds.center.x) + " " + F(bounds.center.y) + " " + F(bounds.center.z) + " " + F(bounds.extent.x) +
                   " " + F(bounds.extent.y) + " " + F(collider.GetFriction()) + " " + (collider.GetAttachedRigidBody() == null);
        }
    }
}
