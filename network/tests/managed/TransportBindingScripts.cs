// The script side of the transport's and analytics' entry points: each check makes managed calls and
// answers what happened as text (an exception as its class name), so the native test can compare.
using System;
using System.Collections.Generic;
using GameEngine.Analytics;
using GameEngine.Networking;

namespace TransportTests
{
    public static class BindingChecks
    {
        static string Raised(Action action)
        {
            try { action(); return "returned"; }
            catch (Exception e) { return e.GetType().Name; }
        }

        static HostTopology Topology()
        {
            var config = new ConnectionConfig();
            config.AddChannel(3);
            return new HostTopology(config, 4);
        }

        public static string WithoutService()
        {
            HostTopology topology = Topology();
            byte error;
            var results = new List<string>();
            results.Add(Raised(() => Transport.AddHost(topology, 0, 0, 0)));
            results.Add(Raised(() => Transport.AddHostAt(topology, "127.0.0.1", 0, 0, 0)));
            results.Add(Raised(() => Transport.AddWebsocketHost(topology, 0)));
            results.Add(Raised(() => Transport.Connect(0, "127.0.0.1", 9, 0, out error)));
            results.Add(Raised(() => Transport.ConnectHostToRelay(0, "127.0.0.1", 9, 1, 2, 3, out error)));
            results.Add(Raised(() => Transport.ConnectToRelayPeer(0, "127.0.0.1", 9, 0, 1, 1, 2, 3, 1000, 1.0f, out error)));
            return string.Join(" ", results.ToArray());
        }

        // Starts the service, opens a host on loopback and connects to the port: "host id connection id error".
        public static string StartAndConnect(string port)
        {
            Transport.Initialize(new TransportConfig());
            int host = Transport.AddHostAt(Topology(), "127.0.0.1", 0, 0, 0);
            byte error;
            int id = Transport.Connect(host, "127.0.0.1", int.Parse(port), 0, out error);
            byte badError;
            Transport.Connect(host + 1, "127.0.0.1", int.Parse(port), 0, out badError);
            return host + " " + id + " " + error + " " + badError;
        }

        public static string SessionResults()
        {
            var session = new AnalyticsSession();
            var results = new List<int>();
            results.Add((int)session.Flush());
            results.Add((int)session.SetUserGender(1));
            results.Add((int)session.SetUserBirthYear(1990));
            results.Add((int)session.SetUserId("player"));
            results.Add((int)session.SendNamedEvent("started"));
            results.Add((int)session.SendTransaction("sword", 1.5, "EUR"));
            results.Add((int)session.SendTransactionWithReceipt("sword", 1.5, "EUR", null, null, true));
            results.Add((int)session.SendCustomEvent(new CustomEvent("level")));
            session.Dispose();
            results.Add((int)session.SetUserGender(1));
            return string.Join(" ", results.ConvertAll(r => r.ToString()).ToArray());
        }

        // Three parameters of three kinds, then the send: "added added added result".
        public static string SendThreeParameters()
        {
            var session = new AnalyticsSession();
            var level = new CustomEvent("level_done");
            bool score = level.AddInt("score", 42);
            bool delta = level.AddSByte("delta", -3);
            bool map = level.AddText("map", "north");
            bool again = level.AddInt("score", 1);
            int result = (int)session.SendCustomEvent(level);
            session.Dispose();
            return score + " " + delta + " " + map + " " + again + " " + result;
        }

        public static string EventWithoutRecord()
        {
            var level = new CustomEvent("level");
            var results = new List<string>();
            results.Add(Raised(() => level.AddBool("a", true)));
            results.Add(Raised(() => level.AddUShort("b", 7)));
            results.Add(Raised(() => level.AddText("c", "d")));
            return string.Join(" ", results.ToArray());
        }

        public static string ReporterSwitch()
        {
            ExceptionReporting.userEnabled = true;
            return ExceptionReporting.userEnabled.ToString();
        }
    }
}
