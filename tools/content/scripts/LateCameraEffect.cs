// An image effect whose camera comes after it: at its tenth frame step the script adds a camera to
// its own entity, which is active already, and logs the frame of the first image it is given.
using GameEngine;

public class LateCameraEffect : ScriptBehaviour
{
    int frames;
    int images;

    void OnFrameStep()
    {
        if (++frames != 10) return;
        Entity own = Entity.Find("Entity 0");
        Component camera = own != null ? own.AddComponent("Camera") : null;
        ScriptLog.Write("LateCameraEffect: camera " + (camera != null ? "added" : "not added") + " at frame " + frames);
    }

    void OnCameraImage(RenderTarget source, RenderTarget destination)
    {
        if (images++ == 0) ScriptLog.Write("LateCameraEffect: first image at frame " + frames);
    }
}
