// The managed side of terrains: the terrain asset's wrapper, the tree kinds a terrain plants and its
// surface layers.
namespace GameEngine
{
    // Heights, trees, details and splat layers of one terrain.
    public class TerrainAsset : EngineObject {}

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
}
