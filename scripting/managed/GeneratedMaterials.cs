// Materials whose textures are generated at run time, and the two-text asset whose second text
// scripts read.
namespace GameEngine
{
    public partial class GeneratedMaterial : Material {}
    public partial class GeneratedTexture : EngineObject {}
    public partial class StringPairAsset : EngineObject {}
}

namespace GameEngine
{
    // What a script learns of one input of a generated material.
    public sealed class GeneratedInputDescription
    {
        public string name, label, group;
        public int kind;
        public int flag;
        public float minimum, maximum, thirdSetting;
        public string[] optionNames;
        public string[] texts;
    }
}
