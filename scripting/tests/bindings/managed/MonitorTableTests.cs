// Managed tests of the monitor rows over the native side's two displays: 800 x 600 at the origin and
// 1024 x 768 to its right, with activation services that accept every step.
using System;
using GameEngine;

namespace ManagerScripts
{
    public static class MonitorTableTests
    {
        [BindingTest]
        public static void SizesActivationPlacementAndThePointLookUp()
        {
            int width, height;
            MonitorTable.GetMaximumSize(1, out width, out height);
            Check.True(width == 1024 && height == 768, "the second display's size");
            foreach (int outside in new[] { -1, 2, int.MinValue })
            {
                width = -7;
                height = -7;
                MonitorTable.GetMaximumSize(outside, out width, out height);
                Check.True(width == -7 && height == -7, "no largest size written for " + outside);
                MonitorTable.GetCurrentSize(outside, out width, out height);
                Check.True(width == -7 && height == -7, "no current size written for " + outside);
                Check.True(!MonitorTable.Activate(outside, 640, 480, 60), "nothing to activate at " + outside);
            }
            MonitorTable.ActivateDefault(1, 2, 3);
            MonitorTable.Nothing();

            Check.True(MonitorTable.Activate(1, 2000, 500, 60), "the second display is switched on");
            MonitorTable.GetCurrentSize(1, out width, out height);
            Check.True(width == 1024 && height == 500, "a width past the monitor is limited: " + width + "x" + height);
            MonitorTable.GetMaximumSize(1, out width, out height);
            Check.True(width == 1024 && height == 768, "the largest size stays");

            Check.True(!MonitorTable.SetWindowPlacement(1, 0, 0, 10, 20), "placement always answers false");
            MonitorTable.GetCurrentSize(1, out width, out height);
            Check.True(width == 1024 && height == 500, "sizes of 0 keep the current one");

            // y counts upward from the bottom of display 0; the second display's window spans x 810
            // to 1834 and, 20 below the top, y 80 to 580.
            int x = -1, y = -1;
            Check.Equal(1, MonitorTable.RelativeMousePosition(815, 100, out x, out y), "a point on the second display");
            Check.True(x == 5 && y == 20, "relative to it: " + x + "," + y);
            Check.Equal(0, MonitorTable.RelativeMousePosition(100, 100, out x, out y), "a point on the first");
            Check.True(x == 100 && y == 100, "relative to it");
            x = y = -3;
            Check.Equal(0, MonitorTable.RelativeMousePosition(-50, -50, out x, out y), "a point on no display");
            Check.True(x == -3 && y == -3, "leaves the outs untouched");
        }
    }
}
