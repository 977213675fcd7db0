// The managed side of terrains: the terrain asset's wrapper, the tree kinds a terrain plants, its
// surface layers and the kinds of ground cover that grow on it.
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace GameEngine
{
    // Heights, trees, details and splat layers of one terrain.
    public partial class TerrainAsset : EngineObject
    {
        // One kind's cover written over the window the array's [height, width] covers.
        public void SetDetailLayer(int x, int y, int layer, int[,] values)
        {
            SetDetailLayer(x, y, values != null ? values.GetLength(1) : 0, values != null ? values.GetLength(0) : 0, layer,
                           values);
        }
    }

    // A terrain in the scene: its asset drawn and collided with where its entity stands.
    public partial class TerrainComponent : Component {}

    // The collider of a terrain: the terrain asset its shape is made from.
    public partial class TerrainCollision : CollisionComponent
    {
        public TerrainAsset terrainData
        {
            get { return GetTerrainData(this) as TerrainAsset; }
            set { SetTerrainData(this, value); }
        }
    }

    // One kind of tree: the entity it copies and how far the wind bends it.
    public class TreeTemplate
    {
        public Entity prefab;
        public float windBend;
    }

    // One surface layer: its textures, how they tile, its tint and its scalar.
    public class SplatLayer
    {
        public Texture2D texture;
        public Texture2D normalMap;
        public Vector2 tileSize;
        public Vector2 tileOffset;
        public Color color;
        public float scalar;
    }

    // One kind of ground cover: what grows (an entity's mesh, or a texture drawn as upright quads
    // when fromObject is 0), the ranges its width and height are drawn from, the two colours the
    // ground noise blends between and how finely that noise varies, and how it is drawn (shape 0:
    // billboards; 1: the mesh with its own normals; 2: the mesh with the ground's normals). The
    // engine copies whole values of this struct in place, so the fields keep this order and types.
    [StructLayout(LayoutKind.Sequential)]
    public struct DetailKind
    {
        public Entity sourceObject;
        public Texture2D sourceTexture;
        public Color noiseColourHigh;
        public Color noiseColourLow;
        public float widthLow;
        public float widthHigh;
        public float heightLow;
        public float heightHigh;
        public float noiseScale;
        public float spareFactor;
        public int shape;
        public int fromObject;
    }
}
