// The managed side of terrains: the terrain asset's wrapper and the tree kinds a terrain plants.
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
}
