// Calls of the 2D query bindings from C#: each answers what the hits and colliders read back, so
// that the native test can hold that against the scene it built.
using System;
using System.Globalization;
using GameEngine;
using GameEngine.Physics;

namespace Physics2DBindingScripts
{
    public static class Physics2DQueryCalls
    {
        const float Unlimited = float.PositiveInfinity;

        static string F(float value) { return value.ToString("0.###", CultureInfo.InvariantCulture); }

        static string HitText(CastHit2D hit)
        {
            return F(hit.travel) + " " + F(hit.castFraction) + " " + F(hit.surfaceNormal.x) + " " +
                   F(hit.surfaceNormal.y) + " " + (hit.hitCollider != null ? hit.hitCollider.GetType().Name : "none");
        }

        static Float2 V(float x, float y) { return new Float2 { x = x, y = y }; }

        // A ray to the right from the centre of the box at the origin, with start-inside reports on and off.
        public static string CastFromInside()
        {
            Float2 origin = V(0.0f, 0.0f), direction = V(3.0f, 0.0f);
            CastHit2D inside = new CastHit2D { travel = -1.0f };
            Physics2DSystem.SetQueriesReportStartInside(true);
            Physics2DModuleInterface.CastRay(ref origin, ref direction, 10.0f, -1, Unlimited * -1.0f, Unlimited, out inside);
            CastHit2D[] all = Physics2DModuleInterface.CastRayAll(ref origin, ref direction, 10.0f, -1, -Unlimited, Unlimited);
            Physics2DSystem.SetQueriesReportStartInside(false);
            CastHit2D outside = new CastHit2D { travel = -1.0f };
            Physics2DModuleInterface.CastRay(ref origin, ref direction, 10.0f, -1, -Unlimited, Unlimited, out outside);
            return HitText(inside) + " | " + all.Length + " | " + HitText(outside);
        }

        // Five boxes along the ray: an array of two takes the two nearest; one of six keeps its last element.
        public static string CastIntoShortAndLongArrays()
        {
            Float2 origin = V(-10.0f, 0.0f), direction = V(1.0f, 0.0f);
            CastHit2D[] two = new CastHit2D[2];
            int twoCount = Physics2DModuleInterface.CastRayIntoArray(ref origin, ref direction, two, 100.0f, -1,
                                                                     -Unlimited, Unlimited);
            CastHit2D[] six = new CastHit2D[6];
            six[5].travel = -7.0f;
            GC.Collect();
            int sixCount = Physics2DModuleInterface.CastRayIntoArray(ref origin, ref direction, six, Unlimited, -1,
                                                                     -Unlimited, Unlimited);
            GC.Collect();
            return twoCount + " " + HitText(two[0]) + " " + HitText(two[1]) + " | " + sixCount + " " + F(six[4].travel) +
                   " " + six[4].castFraction.ToString("R", CultureInfo.InvariantCulture) + " " + F(six[5].travel) + " " +
                   (six[5].hitCollider == null);
        }

        // The depth bounds in both orders select the same colliders; a mask without their layer none.
        public static string CastBetweenDepths()
        {
            Float2 origin = V(-10.0f, 0.0f), direction = V(1.0f, 0.0f);
            CastHit2D[] forward = Physics2DModuleInterface.CastRayAll(ref origin, ref direction, 100.0f, -1, 1.0f, 5.0f);
            CastHit2D[] backward = Physics2DModuleInterface.CastRayAll(ref origin, ref direction, 100.0f, -1, 5.0f, 1.0f);
            CastHit2D[] masked = Physics2DModuleInterface.CastRayAll(ref origin, ref direction, 100.0f, 1 << 4, 1.0f, 5.0f);
            string text = forward.Length + " " + backward.Length + " " + masked.Length;
            for (int i = 0; i < forward.Length; ++i)
                text += " " + F(forward[i].travel) + "=" + F(backward[i].travel) + ":" +
                        (forward[i].hitCollider == backward[i].hitCollider);
            return text;
        }

        // The overlaps' three forms over the same box, and the area given by corners in either order.
        public static string FindInBox()
        {
            Float2 centre = V(-2.0f, 0.0f), size = V(5.0f, 1.0f);
            Float2 cornerA = V(0.5f, 0.5f), cornerB = V(-4.5f, -0.5f);
            CollisionComponent2D first = Physics2DModuleInterface.FindColliderInBox(ref centre, ref size, 0.0f, -1,
                                                                                     -Unlimited, Unlimited);
            CollisionComponent2D[] all = Physics2DModuleInterface.FindCollidersInBox(ref centre, ref size, 0.0f, -1,
                                                                                      -Unlimited, Unlimited);
            CollisionComponent2D[] one = new CollisionComponent2D[1];
            int stored = Physics2DModuleInterface.FindCollidersInAreaIntoArray(ref cornerA, ref cornerB, one, -1,
                                                                               -Unlimited, Unlimited);
            CollisionComponent2D[] area = Physics2DModuleInterface.FindCollidersInArea(ref cornerA, ref cornerB, -1,
                                                                                        -Unlimited, Unlimited);
            return (first != null) + " " + all.Length + " " + stored + " " + (one[0] == all[0]) + " " + area.Length +
                   " " + (first == all[0]);
        }

        public static string IgnorePair(CollisionComponent2D a, CollisionComponent2D b)
        {
            Physics2DModuleInterface.SetPairCollisionIgnored(a, b, true);
            string text = Physics2DModuleInterface.IsPairCollisionIgnored(b, a) + " " +
                          Physics2DModuleInterface.IsPairCollisionIgnored(a, a);
            Physics2DModuleInterface.SetPairCollisionIgnored(a, null, true);
            return text + " " + Physics2DModuleInterface.AreTouching(a, b) + " " +
                   Physics2DModuleInterface.TouchesLayerMask(a, -1);
        }
    }
}
