// Scripts of the clip player's script-field tests: a behaviour with animated float fields at the top
// level and inside a struct, a field animation must not reach, and garbage to make the collector
// move what it may.
using System;
using System.Collections.Generic;
using GameEngine;

namespace ManagerScripts
{
    [Serializable]
    public struct ClipFieldLift
    {
        public float height;
        public int steps;
    }

    public class ClipFieldTarget : ScriptBehaviour
    {
        public int counter = 7;
        public float sway = -1;
        public ClipFieldLift lift;
        [NonSerialized] public float hidden = -1;

        public string Describe()
        {
            return String.Format(System.Globalization.CultureInfo.InvariantCulture, "{0} {1} {2} {3}", sway, lift.height,
                                 hidden, counter);
        }

        static List<object> kept = new List<object>();

        // Fills the young generation and promotes part of it, so that a full collection has objects to move.
        public static void Churn()
        {
            for (int i = 0; i < 20000; ++i)
            {
                object garbage = new byte[64 + (i % 7) * 16];
                if (i % 50 == 0) kept.Add(garbage);
            }
        }
    }
}
