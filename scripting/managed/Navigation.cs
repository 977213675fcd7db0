// What the navigation mesh hands to scripts: its triangulation as plain arrays.
namespace GameEngine
{
    // The navigation components that scripts reach, named after their engine classes; their calls are
    // generated from the navigation binding tables into the other part of each partial class.
    public partial class NavigationAgent : Component {}
    public partial class NavigationObstacle : Component {}
    public partial class NavigationLinkComponent : Component {}

    public partial class NavigationManager
    {
        // The surface's vertices and its triangles' vertex indices (three a triangle) as two new
        // arrays, from one export of the triangulation.
        public static void ExportTriangulationArrays(out Vector3[] vertices, out int[] indices)
        {
            NavigationTriangulation triangulation = ExportTriangulation();
            float[] flat = triangulation != null ? triangulation.vertices : null;
            vertices = new Vector3[flat != null ? flat.Length / 3 : 0];
            for (int i = 0; i < vertices.Length; ++i)
                vertices[i] = new Vector3 { x = flat[3 * i], y = flat[3 * i + 1], z = flat[3 * i + 2] };
            indices = triangulation != null && triangulation.indices != null ? triangulation.indices : new int[0];
        }
    }

    public sealed class NavigationTriangulation
    {
        // Three floats (x, y, z) per vertex.
        public float[] vertices;
        // Three vertex indices per triangle.
        public int[] indices;
        // The area of each triangle.
        public int[] areas;
    }

    // A path planned over the navigation mesh: a handle whose pointer word holds its native record,
    // made with the object and freed by its finaliser. The engine writes the pointer word where a
    // wrapper keeps its native object, the first field: the layout is fixed so that the runtime does
    // not move a reference field there (the collector would then trace the native pointer).
    [System.Runtime.InteropServices.StructLayout(System.Runtime.InteropServices.LayoutKind.Sequential)]
    public sealed partial class NavigationPath
    {
        internal System.IntPtr nativePath;
        public NavigationPath() { Create(this); }
        // At shutdown the engine's memory may be gone already; the process frees everything then.
        ~NavigationPath()
        {
            if (!System.Environment.HasShutdownStarted) Destroy(this);
        }
    }
}
