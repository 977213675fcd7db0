// What the navigation mesh hands to scripts: its triangulation as plain arrays.
namespace GameEngine
{
    // The navigation components that scripts reach, named after their engine classes; their calls are
    // generated from the navigation binding tables into the other part of each partial class.
    public partial class NavigationAgent : Component {}
    public partial class NavigationObstacle : Component {}
    public partial class NavigationLinkComponent : Component {}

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
