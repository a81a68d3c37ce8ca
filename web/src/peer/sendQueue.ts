// What the engine holds of the bytes handed to one data channel and not yet
// sent from this machine. The channel's bufferedAmount counts only what waits
// above the SCTP stack; this engine's SCTP stack (dcSCTP) takes about 2 MB
// more before it pushes back, and that part shows only in the transport's
// counters of getStats(): the bytes the SCTP stack was given (handed −
// bufferedAmount) less the channel payload the transport has put on the wire
// (its bytes less what each of its packets spends on headers, acknowledgements
// and retransmissions). The counters are read only while bytes flow or wait,
// at most once per POLL_MS.
//
// The part spent per packet is learnt: it starts high, so that the
// queue reads too long rather than too short; a queue that reads too long
// holds the acknowledgements, the stream pauses, the SCTP stack runs empty
// and a quiet wire shows it, which both resets the count and corrects the
// part per packet. A count that falls below empty (the wire carried more than
// it was given: retransmissions) corrects it the other way. The wire must
// stay quiet for QUIET_MS: an SCTP stack limited by its congestion window
// sends in bursts and waits a round trip between them.
//
// The count is kept over all the bytes handed, bufferedAmount included, and
// only then split at bufferedAmount: the engine lowers bufferedAmount by a
// task its network side posts, so a sample can find bytes both still above
// SCTP and already on the wire.
import { browserTimers, type Timers } from "../shared/timers";

/**
 * Bytes of one transport packet that are not channel payload, at least: the
 * SCTP common header (12) and DATA chunk header (16), and the DTLS record
 * header (13) with the AES-GCM nonce (8) and tag (16).
 */
export const PACKET_OVERHEAD = 65;

/**
 * The part per packet assumed before the first correction: high, for a lossy
 * link (measured here: about 100 bytes on a clean link, and some 12 % of the
 * packets resent on a 2 Mbit/s link that drops what exceeds its queue).
 */
export const INITIAL_PACKET_COST = 240;

/** After each correction the part per packet is raised by this share, so that an error reads long, not short. */
const COST_MARGIN = 0.03;

/** The most a packet is taken to spend (a link that loses a third of its packets). */
const MAX_PACKET_COST = 600;

/** The engine answers getStats() from a report it keeps for 50 ms; a shorter poll would read it twice. */
export const POLL_MS = 60;

/** A wire interval with fewer bytes than this carried no data packet (only acknowledgements). */
const IDLE_WIRE_BYTES = 600;

/** How long the wire stays quiet, with nothing handed, before the SCTP stack is taken as empty. */
export const QUIET_MS = 200;

/** Packets since the last reset below which a reset does not correct the part per packet. */
const MIN_PACKETS_TO_LEARN = 100;

/** What the queue reads of the data channel. */
export interface QueuedChannel {
  readonly bufferedAmount: number;
}

/** What the queue reads of the peer connection. */
export interface StatsSource {
  getStats(): Promise<RTCStatsReport>;
}

interface WireCounters {
  bytes: number;
  packets: number;
}

function wireCounters(report: RTCStatsReport): WireCounters | null {
  let found: WireCounters | null = null;
  report.forEach((s: { type?: string; bytesSent?: unknown; packetsSent?: unknown }) => {
    if (found || s.type !== "transport" || typeof s.bytesSent !== "number") return;
    found = { bytes: s.bytesSent, packets: typeof s.packetsSent === "number" ? s.packetsSent : 0 };
  });
  return found;
}

const clamp = (x: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, x));

export class SendQueue {
  /** Bytes passed to send() on the channel. */
  private handed = 0;
  /** Bytes in the SCTP stack and not yet on the wire, at the latest sample. */
  private hidden = 0;
  /** Bytes given to the SCTP stack by the latest sample, and when it was taken. */
  private toSctpAtSample = 0;
  private sampledAt = 0;
  /** Channel payload the wire carried per millisecond while the SCTP stack had bytes waiting; 0 until known. */
  private drainRate = 0;
  /** Bytes per packet that are not this channel's payload (learnt). */
  private packetCost = INITIAL_PACKET_COST;
  /** Bytes handed and the wire counters when the engine last held nothing of them. */
  private empty: { handed: number; wire: WireCounters } | null = null;
  private lastWire: WireCounters | null = null;
  private handedAtLastSample = 0;
  /** The latest sample at which bytes were handed, waited above SCTP or went on the wire. */
  private busyAt = 0;
  private timer: unknown = null;
  private polling = false;
  private stopped = false;

  /** onSample runs after every sample. */
  constructor(
    private readonly channel: QueuedChannel,
    private readonly source: StatsSource,
    private readonly onSample: () => void,
    private readonly timers: Timers = browserTimers,
  ) {
    // The first sample, taken before anything is handed, is the empty queue.
    this.poll();
  }

  /** Counts a send of `bytes` on the channel; cheap, called for every packet. */
  sent(bytes: number): void {
    this.handed += bytes;
    if (this.timer === null && !this.polling) this.schedule();
  }

  /**
   * The bytes waiting in the engine: bufferedAmount and those below it. While
   * the latest sample found the wire behind, the bytes given to the SCTP
   * stack since count as waiting, less what the wire carries at the rate it
   * has shown; while it found the wire keeping up, they are taken as gone.
   */
  bytes(): number {
    const above = this.channel.bufferedAmount;
    if (this.hidden === 0) return above;
    const given = this.handed - above - this.toSctpAtSample;
    const left = this.drainRate * (performance.now() - this.sampledAt);
    return above + Math.max(0, this.hidden + given - left);
  }

  /** Ends the polling (the channel has gone). */
  stop(): void {
    this.stopped = true;
    if (this.timer !== null) this.timers.clearTimeout(this.timer);
    this.timer = null;
  }

  private schedule(): void {
    if (this.stopped) return;
    this.timer = this.timers.setTimeout(() => {
      this.timer = null;
      this.poll();
    }, POLL_MS);
  }

  private poll(): void {
    if (this.stopped) return;
    this.polling = true;
    const handedBefore = this.handed;
    this.source.getStats().then(
      (report) => {
        this.polling = false;
        if (this.stopped) return;
        // A packet handed while the counters were read may or may not be in
        // them: such a sample says nothing exact, the next one will.
        if (this.handed === handedBefore) this.take(wireCounters(report));
        if (this.hidden > 0 || this.handed !== this.handedAtLastSample) this.schedule();
      },
      () => {
        this.polling = false;
        // No counters (the connection is closing): the part above SCTP is all that is known.
        this.hidden = 0;
        this.onSample();
      },
    );
  }

  private take(wire: WireCounters | null): void {
    if (!wire) return;
    const at = performance.now();
    const above = this.channel.bufferedAmount;
    const toSctp = this.handed - above;
    const last = this.lastWire;
    if (this.empty === null) this.empty = { handed: this.handed, wire };
    // Nothing handed, nothing above SCTP and no data packet on the wire for
    // QUIET_MS: the SCTP stack holds nothing of ours.
    const busy = last === null || this.handed !== this.handedAtLastSample || above > 0 || wire.bytes - last.bytes >= IDLE_WIRE_BYTES;
    if (busy) this.busyAt = at;
    const quiet = !busy && at - this.busyAt >= QUIET_MS;
    const packets = wire.packets - this.empty.wire.packets;
    let total = this.total(wire);
    if (quiet) {
      // The count should read 0 here: what it reads instead is the error of
      // the part per packet over the packets since the last reset.
      if (packets >= MIN_PACKETS_TO_LEARN)
        this.packetCost = clamp((this.packetCost - total / packets) * (1 + COST_MARGIN), PACKET_OVERHEAD, MAX_PACKET_COST);
      this.empty = { handed: this.handed, wire };
      this.setHidden(0, toSctp, at, wire);
      return;
    }
    if (total < 0) {
      // The wire carried more than it was given (retransmissions): each
      // packet costs more than counted, and the count goes on from nothing
      // below bufferedAmount. Only the whole count tells this: the part below
      // bufferedAmount alone reads below nothing whenever bufferedAmount
      // still counts bytes the wire has carried.
      if (packets >= MIN_PACKETS_TO_LEARN)
        this.packetCost = clamp((this.packetCost - total / packets) * (1 + COST_MARGIN), PACKET_OVERHEAD, MAX_PACKET_COST);
      this.empty = { handed: toSctp, wire };
      total = above;
    }
    // bufferedAmount is lowered by a task the network side posts, so it can
    // still count bytes the SCTP stack has taken: the part below it is the
    // whole count less bufferedAmount, never less than nothing.
    const level = Math.max(0, total - above);
    if (this.hidden > 0 && level > 0 && last !== null && at > this.sampledAt) {
      // The SCTP stack had bytes waiting all through the interval: the wire
      // carried what the link lets through.
      const carried = wire.bytes - last.bytes - this.packetCost * (wire.packets - last.packets);
      const rate = Math.max(0, carried) / (at - this.sampledAt);
      this.drainRate = this.drainRate === 0 ? rate : 0.7 * this.drainRate + 0.3 * rate;
    }
    this.setHidden(level, toSctp, at, wire);
  }

  /** Bytes handed since the SCTP stack was last known empty and not yet on the wire, above SCTP included. */
  private total(wire: WireCounters): number {
    const empty = this.empty!;
    return this.handed - empty.handed - (wire.bytes - empty.wire.bytes - this.packetCost * (wire.packets - empty.wire.packets));
  }

  private setHidden(hidden: number, toSctp: number, at: number, wire: WireCounters): void {
    this.hidden = hidden;
    this.toSctpAtSample = toSctp;
    this.sampledAt = at;
    this.lastWire = wire;
    this.handedAtLastSample = this.handed;
    this.onSample();
  }
}
