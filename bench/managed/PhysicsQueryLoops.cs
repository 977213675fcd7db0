// The loops of the 3D query binding benchmark: calls casts down onto a grid of boxes, the ray of
// each call taken in turn from the same formula the native peer uses. Each answers the managed
// bytes it allocated (plus 1 only if the casts found nothing, so the work cannot be dropped).
using GameEngine;
using GameEngine.Physics;

namespace BindingLoops
{
    public static class PhysicsQueryLoops
    {
        // Must match the native side's grid and rays.
        const int Columns = 40, Rows = 25, RayCount = 1000;
        const float Spacing = 2.0f;

        static Float3 Origin(int i)
        {
            int cell = i % RayCount;
            return new Float3 { x = (cell % Columns) * Spacing + 0.1f, y = 10.0f, z = (cell / Columns) * Spacing - 0.1f };
        }

        public static long CastNonAlloc(int calls)
        {
            var hits = new RayHit[4];
            Float3 down = new Float3 { x = 0, y = -1, z = 0 };
            long found = 0;
            long before = System.GC.GetAllocatedBytesForCurrentThread();
            for (int i = 0; i < calls; ++i)
            {
                Float3 origin = Origin(i);
                found += Physics3DSystem.RaycastNonAlloc(ref origin, ref down, hits, 20.0f, -1, 0);
            }
            return System.GC.GetAllocatedBytesForCurrentThread() - before + (found > 0 ? 0 : 1);
        }

        public static long CastAll(int calls)
        {
            Float3 down = new Float3 { x = 0, y = -1, z = 0 };
            long found = 0;
            long before = System.GC.GetAllocatedBytesForCurrentThread();
            for (int i = 0; i < calls; ++i)
            {
                Float3 origin = Origin(i);
                found += Physics3DSystem.RaycastAll(ref origin, ref down, 20.0f, -1, 0).Length;
            }
            return System.GC.GetAllocatedBytesForCurrentThread() - before + (found > 0 ? 0 : 1);
        }
    }
}
