// The controller parameter loops of the animation binding benchmark: a float parameter written by
// its 5-character name, and the same parameter written by the id of that name.
using GameEngine.Animation;

namespace BindingLoops
{
    public static class ControllerLoops
    {
        public static int SetByName(ControllerAnimationComponent target, int count)
        {
            for (int i = 0; i < count; ++i) target.SetFloatByName("Speed", i);
            return count;
        }

        public static int SetById(ControllerAnimationComponent target, int count)
        {
            int id = ControllerAnimationComponent.HashName("Speed");
            for (int i = 0; i < count; ++i) target.SetFloatById(id, i);
            return count;
        }
    }
}
