// Managed tests of the cursor image and start-up flag rows; the native side checks the cursor the
// manager then shows.
using System;
using GameEngine;

namespace ManagerScripts
{
    public static class CursorImageTests
    {
        [BindingTest]
        public static void SetTheTexture(Texture2D texture)
        {
            var hotspot = new Vector2 { x = 3, y = 5 };
            MouseCursor.SetImage(texture, ref hotspot, 1);
        }

        [BindingTest]
        public static void SetNone()
        {
            var hotspot = new Vector2 { x = 0, y = 0 };
            MouseCursor.SetImage(null, ref hotspot, 0);
        }

        [BindingTest]
        public static void StartupFlagIsClear() { Check.True(!BuildSettings.GetStartupScreenFlagC(), "clear"); }

        [BindingTest]
        public static void StartupFlagIsSet() { Check.True(BuildSettings.GetStartupScreenFlagC(), "set"); }
    }
}
