// A stand-in for the transport counters of RTCPeerConnection.getStats(): the
// engine's "transport" entry with bytesSent and packetsSent, as this engine
// reports them. The test moves payload onto the wire with carry(); each
// packet adds its headers to bytesSent.
import { INITIAL_PACKET_COST } from "../peer/sendQueue";

/** Channel payload in one full packet at this engine's packet size. */
export const PACKET_PAYLOAD = 1135;

export class FakeTransport {
  bytesSent = 0;
  packetsSent = 0;
  /** getStats() calls so far. */
  calls = 0;
  /** When set, getStats() rejects with it (a closed connection). */
  error: unknown = null;
  /** Bytes per packet that this transport really spends beside the payload (by default what the queue first assumes). */
  overhead = INITIAL_PACKET_COST;
  /** Runs when a call is made, before its answer is read (a packet arriving meanwhile). */
  duringCall: (() => void) | null = null;

  getStats(): Promise<RTCStatsReport> {
    this.calls++;
    if (this.error) return Promise.reject(this.error);
    this.duringCall?.();
    const report = new Map<string, unknown>([
      ["RTCTransport_0_1", { id: "RTCTransport_0_1", type: "transport", bytesSent: this.bytesSent, packetsSent: this.packetsSent }],
      ["RTCPeerConnection", { id: "RTCPeerConnection", type: "peer-connection", dataChannelsOpened: 4 }],
    ]);
    return Promise.resolve(report as unknown as RTCStatsReport);
  }

  /** Puts `payload` bytes of channel data on the wire, in full packets. */
  carry(payload: number): void {
    const packets = Math.ceil(payload / PACKET_PAYLOAD);
    this.packetsSent += packets;
    this.bytesSent += payload + this.overhead * packets;
  }

  /** Sends `n` packets that carry no channel data (acknowledgements, 80 bytes each). */
  acknowledgements(n: number): void {
    this.packetsSent += n;
    this.bytesSent += 80 * n;
  }
}
