// The sample camera's image effect: each frame's picture drawn through the built-in invert shader
// into the camera's destination (null: the back buffer). It logs its first draw.
using GameEngine;

public class SampleImageInvert : ScriptBehaviour
{
    Material material;
    int drawn;

    void OnCameraImage(RenderTarget source, RenderTarget destination)
    {
        if (material == null)
        {
            Shader shader = BuiltinAssets.Load(typeof(Shader), "Engine/ImageInvert") as Shader;
            if (shader == null)
            {
                ScriptLog.Write("SampleImageInvert: the built-in invert shader is missing");
                return;
            }
            material = Material.CreateForShader(shader);
        }
        bool blitted = material.BlitImage(source, destination);
        if (drawn++ == 0)
        {
            ScriptLog.Write("SampleImageInvert: first image " + (blitted ? "inverted" : "not drawn") + " into " +
                            (destination == null ? "the back buffer" : "a target"));
        }
    }
}
