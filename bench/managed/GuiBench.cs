// The GUI benchmark's participant: a GUI method of 200 buttons, none of which the queued events hit.
using GameEngine;

namespace BindingLoops
{
    public class GuiBenchParticipant
    {
        public int depth;
        static readonly GuiContent content = new GuiContent("");
        static readonly GuiAppearance style = new GuiAppearance();

        public static GuiBenchParticipant Make(int depth) { return new GuiBenchParticipant { depth = depth }; }

        public void OnInterface()
        {
            Gui.depth = depth;
            for (int c = 0; c < 200; ++c)
            {
                Rect rect = new Rect { x = (c % 20) * 40.0f, y = (c / 20) * 30.0f, width = 38.0f, height = 28.0f };
                Gui.Button(rect, content, style);
            }
        }
    }
}
