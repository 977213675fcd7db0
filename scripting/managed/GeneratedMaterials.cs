// Materials whose textures are generated at run time, and the two-text asset whose second text
// scripts read.
namespace GameEngine
{
    public partial class GeneratedMaterial : Material {}
    public partial class GeneratedTexture : EngineObject {}
    public partial class StringPairAsset : EngineObject {}
}
