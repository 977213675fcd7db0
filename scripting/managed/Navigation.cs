// What the navigation mesh hands to scripts: its triangulation as plain arrays.
namespace GameEngine
{
    public sealed class NavigationTriangulation
    {
        // Three floats (x, y, z) per vertex.
        public float[] vertices;
        // Three vertex indices per triangle.
        public int[] indices;
        // The area of each triangle.
        public int[] areas;
    }
}
