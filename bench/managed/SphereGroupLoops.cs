// The sphere group benchmark's C# side: one enabled group over a script's array of spheres, and the
// query of its visible spheres into one reused array of indices through the binding.
using GameEngine;

namespace BindingLoops
{
    public static class SphereGroupLoops
    {
        static SphereGroup group;
        static int[] found;

        public static void MakeGroup(int count)
        {
            Vector4[] spheres = new Vector4[count];
            for (int i = 0; i < count; ++i) spheres[i] = new Vector4 { x = i, y = 0, z = 0, w = 1 };
            group = new SphereGroup();
            group.SetSpheres(spheres);
            group.enabled = true;
            found = new int[count];
        }

        // The visible spheres of every pass, any band.
        public static long QueryVisible(int passes)
        {
            long total = 0;
            for (int pass = 0; pass < passes; ++pass) total += group.QueryIndices(true, 0, 2, found, 0);
            return total;
        }

        public static void EndGroup()
        {
            group.Dispose();
            group = null;
        }
    }
}
