// The ways scripts make materials: for a shader, as a copy of another material, or from shader
// source text (which the engine does not compile: it reports and uses the default shader).
namespace GameEngine
{
    public partial class Material
    {
        public Material() {}
        public Material(Shader shader) { CreateFromShader(this, shader); }
        public Material(Material source) { CreateCopy(this, source); }
        public Material(string shaderSource) { CreateFromSourceText(this, shaderSource); }

        public void SetFloat(string name, float value) { SetFloatById(Shader.GetPropertyNameId(name), value); }
        public float GetFloat(string name) { return GetFloatById(Shader.GetPropertyNameId(name)); }
    }
}
