// The sample's GUI script: a label and a button over the first-frame scene, drawn and handled by its
// GUI method; a click on the button is logged.
using GameEngine;

public class SampleGui : ScriptBehaviour
{
    void OnCreated()
    {
        ScriptLog.Write("SampleGui: ready");
    }

    void OnInterface()
    {
        Gui.Label(new Rect { x = 10, y = 150, width = 100, height = 24 }, "GUI");
        if (Gui.Button(new Rect { x = 10, y = 180, width = 100, height = 30 }, "Press"))
        {
            ScriptLog.Write("SampleGui: pressed");
        }
    }
}
