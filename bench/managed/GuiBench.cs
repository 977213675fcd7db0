// The GUI benchmark's participant: a GUI method of 200 buttons, none of which the queued events hit;
// and one GUI frame of 500 buttons and 500 labels drawn through the bindings.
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
            ImmediateGui.depth = depth;
            for (int c = 0; c < 200; ++c)
            {
                Rect rect = new Rect { x = (c % 20) * 40.0f, y = (c / 20) * 30.0f, width = 38.0f, height = 28.0f };
                ImmediateGui.Button(rect, content, style);
            }
        }
    }

    public static class GuiBenchFrame
    {
        static readonly GuiContent label = new GuiContent("Label");
        static readonly GuiContent button = new GuiContent("Button");
        static readonly GuiAppearance style = new GuiAppearance();

        public static void Draw()
        {
            for (int c = 0; c < 500; ++c)
            {
                Rect rect = new Rect { x = (c % 25) * 40.0f, y = (c / 25) * 30.0f, width = 38.0f, height = 14.0f };
                ImmediateGui.Button(rect, button, style);
                rect.y += 14.0f;
                ImmediateGui.Label(rect, label, style);
            }
        }
    }
}
