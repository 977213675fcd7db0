// The 2D query benchmark's C# loop: rays cast into one reused array of hits through the binding.
using GameEngine;
using GameEngine.Physics;

namespace BindingLoops
{
    public static class Physics2DQueryLoops
    {
        static CastHit2D[] hits = new CastHit2D[8];

        // count rays from points over the 200 by 200 field, in every direction.
        public static float[] MakeRays(int count)
        {
            System.Random random = new System.Random(11);
            float[] rays = new float[4 * count];
            for (int i = 0; i < count; ++i)
            {
                double angle = random.NextDouble() * 2.0 * System.Math.PI;
                rays[4 * i] = (float)(random.NextDouble() * 200.0);
                rays[4 * i + 1] = (float)(random.NextDouble() * 200.0);
                rays[4 * i + 2] = (float)System.Math.Cos(angle);
                rays[4 * i + 3] = (float)System.Math.Sin(angle);
            }
            return rays;
        }

        // rays: origin x, origin y, direction x, direction y per ray; the hits found over every pass.
        public static long CastRays(float[] rays, float distance, int passes)
        {
            long found = 0;
            int count = rays.Length / 4;
            CastHit2D[] into = hits;
            for (int pass = 0; pass < passes; ++pass)
            {
                for (int i = 0; i < count; ++i)
                {
                    Float2 origin = new Float2 { x = rays[4 * i], y = rays[4 * i + 1] };
                    Float2 direction = new Float2 { x = rays[4 * i + 2], y = rays[4 * i + 3] };
                    found += Physics2DModuleInterface.CastRayIntoArray(ref origin, ref direction, into, distance, -1,
                                                                       float.NegativeInfinity, float.PositiveInfinity);
                }
            }
            return found;
        }

        // The managed bytes the given number of casts allocated (0 expected).
        public static long AllocatedByCasts(float[] rays, float distance, int calls)
        {
            int count = rays.Length / 4;
            CastRays(rays, distance, 1);
            long before = System.GC.GetTotalMemory(false);
            long found = CastRays(rays, distance, calls / count);
            long after = System.GC.GetTotalMemory(false);
            return after - before + (found >= 0 ? 0 : 1);
        }
    }
}
