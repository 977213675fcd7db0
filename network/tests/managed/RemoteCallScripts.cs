// Behaviours with remote-call methods: a target that adds the amounts it is called with and keeps
// the message info, a twin with the same method on the same object, and the calls the tests make
// through the object's view.
using System;
using GameEngine;

namespace ManagerScripts
{
    public class RemoteCallTarget : ScriptBehaviour
    {
        public int total;
        public int runs;
        public int lastSender = -5;
        public double lastTime;
        public int lastBytes = -1;
        public int byteSum;

        [RemoteCall]
        void Hit(int amount, NetworkCallInfo info)
        {
            total += amount;
            ++runs;
            lastSender = info.sender.index;
            lastTime = info.timestamp;
        }

        [RemoteCall]
        void TakeBytes(byte[] data)
        {
            lastBytes = data.Length;
            byteSum = 0;
            foreach (byte b in data) byteSum += b;
        }

        void NotMarked(int amount) { total += 1000; }

        public void CallHit(NetworkSyncComponent view, int mode, int amount) { view.RemoteCall("Hit", mode, amount); }
        public void CallHitWithFloat(NetworkSyncComponent view) { view.RemoteCall("Hit", 0, 1.5f); }
        public void CallHitOnPlayer(NetworkSyncComponent view, int player, int amount)
        {
            NetworkPeer target;
            target.index = player;
            view.RemoteCall("Hit", target, amount);
        }
        public void CallTakeBytes(NetworkSyncComponent view, int count)
        {
            byte[] data = new byte[count];
            for (int i = 0; i < count; ++i) data[i] = (byte)(i + 1);
            view.RemoteCall("TakeBytes", 2, data);
        }
        public void CallNotMarked(NetworkSyncComponent view) { view.RemoteCall("NotMarked", 2, 1); }

        public string Describe() { return total + " runs " + runs + " from " + lastSender + " bytes " + lastBytes + " sum " + byteSum; }
        public double LastTime() { return lastTime; }
    }

    public class RemoteCallTwin : ScriptBehaviour
    {
        public int total;

        [RemoteCall]
        void Hit(int amount) { total += amount; }

        public string Describe() { return "twin " + total; }
    }
}
