// The navigation binding benchmark's C# loop: paths planned through the binding and their corners
// written into one reused array.
using GameEngine;

namespace BindingLoops
{
    public static class NavigationPathLoops
    {
        static Vector3[] corners = new Vector3[32];
        static NavigationPath path;

        // count pairs of ends over the walled mesh (x 0 .. 16, z 0 .. 8): starts left of the wall,
        // ends right of it, so that every path goes round it.
        public static float[] MakeEnds(int count)
        {
            System.Random random = new System.Random(5);
            float[] ends = new float[6 * count];
            for (int i = 0; i < count; ++i)
            {
                ends[6 * i] = 0.5f + (float)random.NextDouble() * 5.0f;
                ends[6 * i + 2] = 0.5f + (float)random.NextDouble() * 7.0f;
                ends[6 * i + 3] = 8.5f + (float)random.NextDouble() * 7.0f;
                ends[6 * i + 5] = 0.5f + (float)random.NextDouble() * 7.0f;
            }
            return ends;
        }

        // ends: start x, y, z, end x, y, z per path; the corners found over every pass.
        public static long PlanPaths(float[] ends, int passes)
        {
            if (path == null) path = new NavigationPath();
            long found = 0;
            int count = ends.Length / 6;
            for (int pass = 0; pass < passes; ++pass)
            {
                for (int i = 0; i < count; ++i)
                {
                    Float3 start = new Float3 { x = ends[6 * i], y = ends[6 * i + 1], z = ends[6 * i + 2] };
                    Float3 end = new Float3 { x = ends[6 * i + 3], y = ends[6 * i + 4], z = ends[6 * i + 5] };
                    NavigationManager.ComputePath(ref start, ref end, -1, path);
                    found += path.GetCornersIntoArray(corners);
                }
            }
            return found;
        }
    }
}
