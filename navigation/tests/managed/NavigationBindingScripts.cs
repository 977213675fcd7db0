// Calls of the navigation settings bindings from C#: each answers what it read back, so that the
// native test can hold that against the area table and the manager.
using System;
using System.Globalization;
using GameEngine;

namespace NavigationBindingScripts
{
    public static class NavigationBindingCalls
    {
        static string Text(params object[] values) { return BindingTestScripts.CallText.Of(values); }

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

        static string HitText(bool found, NavigationHit hit)
        {
            return Text(found, hit.hit, hit.distance, hit.mask);
        }

        // Above the mesh farther and nearer than the maximum distance, and a ray across it.
        public static string NearestPointsAndARay()
        {
            NavigationHit hit;
            bool far = NavigationManager.FindNearestPoint(ref Above(5.0f), out hit, 1.0f, -1);
            string farText = HitText(far, hit) + " " + float.IsPositiveInfinity(hit.distance);
            bool near = NavigationManager.FindNearestPoint(ref Above(0.5f), out hit, 1.0f, -1);
            string nearText = HitText(near, hit) + " " + Text(hit.position.x, hit.position.z);
            bool masked = NavigationManager.FindNearestPoint(ref Above(0.5f), out hit, 1.0f, 0);
            string maskedText = Text(masked, float.IsPositiveInfinity(hit.distance));
            return farText + " | " + nearText + " | " + maskedText;
        }

        static Float3 above;
        static ref Float3 Above(float height)
        {
            above = new Float3 { x = 1.0f, y = height, z = 1.0f };
            return ref above;
        }

        // A fresh path, a plan from a start that is not a number, a plan across the tile, its corners
        // into arrays of one and of eight, cleared, then the record destroyed.
        public static string PlansAndCorners()
        {
            NavigationPath path = new NavigationPath();
            string fresh = Text(path.GetCorners().Length, path.GetStatus());
            Float3 start = new Float3 { x = float.NaN, y = 0.0f, z = 1.0f };
            Float3 end = new Float3 { x = 7.0f, y = 0.0f, z = 7.0f };
            bool nan = NavigationManager.ComputePath(ref start, ref end, -1, path);
            string afterNan = Text(nan, path.GetStatus(), path.GetCorners().Length);
            start.x = 1.0f;
            bool planned = NavigationManager.ComputePath(ref start, ref end, -1, path);
            Vector3[] corners = path.GetCorners();
            Vector3[] one = new Vector3[1];
            Vector3[] eight = new Vector3[8];
            int intoOne = path.GetCornersIntoArray(one);
            int intoEight = path.GetCornersIntoArray(eight);
            string plan = Text(planned, path.GetStatus(), corners.Length, intoOne, intoEight, corners[0].x, corners[0].z,
                               corners[corners.Length - 1].x, corners[corners.Length - 1].z, eight[0].x);
            path.ClearCorners();
            string cleared = Text(path.GetCorners().Length, path.GetStatus());
            NavigationPath.Destroy(path);
            string gone;
            try
            {
                path.GetStatus();
                gone = "no exception";
            }
            catch (NullReferenceException e)
            {
                gone = e.Message.Length > 0 ? "formatted" : "empty";
            }
            return fresh + " | " + afterNan + " | " + plan + " | " + cleared + " | " + gone;
        }

        public static string AgentSettings(NavigationAgent agent)
        {
            agent.SetPriority(0);
            agent.SetSpeed(3.5f);
            agent.SetStoppingDistance(1.25f);
            return Text(agent.GetPriority(), agent.IsPlaced(), agent.GetSpeed(), agent.GetStoppingDistance(),
                        agent.GetPathStatus());
        }

        public static string UnplacedAgent(NavigationAgent agent)
        {
            float distance = agent.GetRemainingDistance();
            return Text(agent.IsPlaced(), float.IsPositiveInfinity(distance), agent.GetAreaCost(-1));
        }

        public static string ObstacleShape(NavigationObstacle obstacle)
        {
            Float3 size = new Float3 { x = 2.0f, y = 4.0f, z = 6.0f };
            obstacle.SetSize(ref size);
            Float3 back;
            obstacle.GetSize(out back);
            Float3 centre = new Float3 { x = 0.5f, y = 0.0f, z = -1.0f };
            obstacle.SetCenter(ref centre);
            Float3 centreBack;
            obstacle.GetCenter(out centreBack);
            obstacle.SetCarve(true);
            return Text(back.x, back.y, back.z) + " | " + Text(centreBack.x, centreBack.y, centreBack.z) + " | " +
                   Text(obstacle.GetCarve());
        }

        // Settings of a link that is not registered, and areas past both ends of the table.
        public static string LinkSettings(NavigationLinkComponent link)
        {
            link.SetActivated(false);
            link.SetCostOverride(4.5f);
            link.SetBidirectional(false);
            link.SetArea(3);
            link.SetArea(32);
            link.SetArea(-1);
            link.SetAutoUpdatePositions(true);
            return Text(link.GetActivated(), link.GetCostOverride(), link.GetBidirectional(), link.GetArea(),
                        link.GetAutoUpdatePositions(), link.IsOccupied());
        }

        public static string Triangulation()
        {
            NavigationTriangulation t = NavigationManager.ExportTriangulation();
            return Text(t.vertices.Length % 3, t.indices.Length == 3 * t.areas.Length, t.areas.Length > 0,
                        Array.TrueForAll(t.indices, i => i >= 0 && 3 * i < t.vertices.Length));
        }
    }
}
