// A behaviour whose network state is a counter and a position: the same state method writes them on
// the sending side and reads them back on the receiving side. It keeps its stream to show that a
// stream used after its call raises.
using System;
using GameEngine;

namespace ManagerScripts
{
    public class StateCarrier : ScriptBehaviour
    {
        public int count;
        public Vector3 place;
        public int calls;
        public int reads;
        public int lastSender = -5;
        NetworkStateStream kept;

        void OnSerializeNetworkState(NetworkStateStream stream, NetworkMessageInfo info)
        {
            ++calls;
            if (stream.isReading) ++reads;
            stream.Serialize(ref count);
            stream.Serialize(ref place, 0.01f);
            lastSender = info.sender.index;
            kept = stream;
        }

        public void Set(int newCount, float x, float y, float z)
        {
            count = newCount;
            place.x = x;
            place.y = y;
            place.z = z;
        }

        public string Describe()
        {
            return count + " " + place.x + " " + place.y + " " + place.z + " reads " + reads + " from " + lastSender;
        }

        public int Calls() { return calls; }

        public bool KeptStreamRaises()
        {
            if (kept == null) return false;
            try { kept.Serialize(ref count); }
            catch (Exception) { return true; }
            return false;
        }
    }
}
