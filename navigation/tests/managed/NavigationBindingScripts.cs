// Calls of the navigation settings bindings from C#: each answers what it read back, so that the
// native test can hold that against the area table and the manager.
using System;
using System.Globalization;
using GameEngine;

namespace NavigationBindingScripts
{
    public static class NavigationBindingCalls
    {
        static string Text(params object[] values)
        {
            string[] parts = new string[values.Length];
            for (int i = 0; i < values.Length; ++i)
            {
                object value = values[i];
                parts[i] = value is float ? ((float)value).ToString("0.###", CultureInfo.InvariantCulture)
                                          : Convert.ToString(value, CultureInfo.InvariantCulture);
            }
            return string.Join(" ", parts);
        }

        // An exact name, a prefix of it, a name with one more letter, the empty name, and the costs at
        // and past the ends.
        public static string AreasByNameAndCost()
        {
            NavigationAreaTable.SetAreaCost(2, 7.5f);
            NavigationAreaTable.SetAreaCost(32, 9.0f);
            NavigationAreaTable.SetAreaCost(-1, 9.0f);
            return Text(NavigationAreaTable.FindAreaByName("Leap"), NavigationAreaTable.FindAreaByName("Lea"),
                        NavigationAreaTable.FindAreaByName("Leaps"), NavigationAreaTable.FindAreaByName(""),
                        NavigationAreaTable.GetAreaCost(2), NavigationAreaTable.GetAreaCost(31),
                        NavigationAreaTable.GetAreaCost(32), NavigationAreaTable.GetAreaCost(-1));
        }

        // A horizon at and above the lower bound, and budgets of 0, negative and positive.
        public static string CrowdSettings()
        {
            NavigationManager.SetAvoidanceTimeHorizon(0.0005f);
            float tiny = NavigationManager.GetAvoidanceTimeHorizon();
            NavigationManager.SetAvoidanceTimeHorizon(2.5f);
            NavigationManager.SetPathIterationBudget(-4);
            int negative = NavigationManager.GetPathIterationBudget();
            NavigationManager.SetPathIterationBudget(64);
            return Text(tiny, NavigationManager.GetAvoidanceTimeHorizon(), negative,
                        NavigationManager.GetPathIterationBudget());
        }

        public static string WithoutTheTable()
        {
            try
            {
                NavigationAreaTable.GetAreaCost(0);
                return "no exception";
            }
            catch (Exception e)
            {
                return e.GetType().Name;
            }
        }
    }
}
