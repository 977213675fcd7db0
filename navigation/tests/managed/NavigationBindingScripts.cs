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

        static string VectorText(Float3 v) { return Text(v.x, v.y, v.z); }

        static string NullPathText(Action call)
        {
            try
            {
                call();
                return "no exception";
            }
            catch (NullReferenceException e)
            {
                return e.Message.Length > 0 ? "null" : "empty";
            }
        }

        // A placed agent: a path planned from it around the wall and given back to it, copied out, its
        // own queries, the sync switches, then a warp off the mesh and back onto it.
        public static string PlacedAgentPaths(NavigationAgent agent)
        {
            Float3 target = new Float3 { x = 15.0f, y = 0.0f, z = 1.0f };
            NavigationPath path = new NavigationPath();
            bool planned = agent.ComputePath(ref target, path);
            int planStatus = path.GetStatus();
            int corners = path.GetCorners().Length;
            bool given = agent.SetPath(path);
            NavigationPath copy = new NavigationPath();
            agent.CopyPathTo(copy);
            string paths = Text(planned, planStatus, corners > 2, given, agent.HasPath(), copy.GetStatus(),
                                copy.GetCorners().Length == corners);
            Float3 end;
            agent.GetPathEndPosition(out end);
            Float3 next;
            agent.GetNextPosition(out next);
            NavigationHit edge;
            bool edgeFound = agent.FindNearestEdge(out edge);
            Float3 blocked = new Float3 { x = 7.0f, y = 0.0f, z = 1.0f };
            NavigationHit ray;
            bool rayHit = agent.CastRayOnMesh(ref blocked, out ray);
            string places = VectorText(end) + " " + VectorText(next) + " " + Text(edgeFound, edge.distance < 2.0f,
                                                                                  rayHit, ray.position.x < 7.0f);
            agent.SetSyncRotation(false);
            agent.SetSyncPosition(false);
            string sync = Text(agent.GetSyncPosition(), agent.GetSyncRotation());
            agent.SetSyncPosition(true);
            agent.SetTraverseLinksAutomatically(false);
            agent.SetBrakeAtPathEnd(true);
            sync += " " + Text(agent.GetSyncPosition(), agent.GetTraverseLinksAutomatically(), agent.GetBrakeAtPathEnd());
            string nulls = NullPathText(() => agent.SetPath(null)) + " " + NullPathText(() => agent.CopyPathTo(null));
            Float3 far = new Float3 { x = 50.0f, y = 0.0f, z = 50.0f };
            bool warpedFar = agent.Warp(ref far);
            bool placedFar = agent.IsPlaced();
            Float3 back = new Float3 { x = 3.0f, y = 0.0f, z = 7.0f };
            bool warpedBack = agent.Warp(ref back);
            Float3 at;
            agent.GetNextPosition(out at);
            return paths + " | " + places + " | " + sync + " | " + nulls + " | " +
                   Text(warpedFar, placedFar, warpedBack, agent.IsPlaced(), at.x, at.z);
        }

        // An agent outside the crowd: neutral answers, each operation that needs the crowd reporting.
        public static string UnplacedAgentMotion(NavigationAgent agent)
        {
            Float3 velocity;
            agent.GetVelocity(out velocity);
            NavigationPath path = new NavigationPath();
            agent.CopyPathTo(path);
            NavigationHit hit;
            bool edge = agent.FindNearestEdge(out hit);
            Float3 offset = new Float3 { x = 1.0f, y = 0.0f, z = 0.0f };
            agent.Move(ref offset);
            NavigationLinkData link;
            agent.GetCurrentLinkData(out link);
            NavigationLinkData nextLink;
            agent.GetNextLinkData(out nextLink);
            Float3 target = new Float3 { x = 2.0f, y = 0.0f, z = 2.0f };
            bool planned = agent.ComputePath(ref target, path);
            string text = Text(VectorText(velocity), path.GetStatus(), path.GetCorners().Length, edge,
                               float.IsPositiveInfinity(hit.distance), agent.IsOnLink(), link.valid, link.ownerId,
                               link.endPosition.x, nextLink.valid, planned);
            return text;
        }

        // The cylinder's radius and height (a radius of 0 raised to the minimum), the velocity, the
        // thresholds and a change of shape.
        public static string ObstacleSettings(NavigationObstacle obstacle)
        {
            obstacle.SetRadius(1.5f);
            obstacle.SetHeight(3.0f);
            float radius = obstacle.GetRadius();
            float height = obstacle.GetHeight();
            obstacle.SetRadius(0.0f);
            bool raised = obstacle.GetRadius() > 0.0f;
            Float3 velocity = new Float3 { x = 1.0f, y = 0.0f, z = -2.0f };
            obstacle.SetVelocity(ref velocity);
            Float3 velocityBack;
            obstacle.GetVelocity(out velocityBack);
            obstacle.SetMoveThreshold(0.25f);
            obstacle.SetTimeToStationary(0.75f);
            obstacle.SetShape(1);
            return Text(radius, height, raised) + " | " + VectorText(velocityBack) + " | " +
                   Text(obstacle.GetMoveThreshold(), obstacle.GetTimeToStationary(), obstacle.GetShape());
        }

        // The start set to the current transform, to another one and to null; the end; the link found by
        // its own id and not by another object's.
        public static string LinkEnds(NavigationLinkComponent link, TransformComponent first, TransformComponent second)
        {
            link.SetEnd(second);
            string same = Text(link.GetStart() == first, link.GetEnd() == second);
            link.SetStart(null);
            return same + " " + Text(link.GetStart() == null);
        }

        public static string LinkEndsAgain(NavigationLinkComponent link)
        {
            link.SetStart(link.GetStart());
            link.SetEnd(link.GetEnd());
            return Text(link.GetStart() != null);
        }

        public static string LinkById(NavigationLinkComponent link, TransformComponent other)
        {
            return Text(NavigationLinkComponent.FromObjectId(link.GetObjectId()) == link,
                        NavigationLinkComponent.FromObjectId(other.GetObjectId()) == null,
                        NavigationLinkComponent.FromObjectId(0) == null);
        }

        // The arrays form: as many vertices as the export's floats make, the same indices.
        public static string TriangulationArrays()
        {
            NavigationTriangulation t = NavigationManager.ExportTriangulation();
            Vector3[] vertices;
            int[] indices;
            NavigationManager.ExportTriangulationArrays(out vertices, out indices);
            return Text(vertices.Length * 3 == t.vertices.Length, indices.Length == t.indices.Length,
                        vertices.Length > 0 && vertices[1].x == t.vertices[3] && vertices[1].z == t.vertices[5]);
        }

        public static string Triangulation()
        {
            NavigationTriangulation t = NavigationManager.ExportTriangulation();
            return Text(t.vertices.Length % 3, t.indices.Length == 3 * t.areas.Length, t.areas.Length > 0,
                        Array.TrueForAll(t.indices, i => i >= 0 && 3 * i < t.vertices.Length));
        }
    }
}
