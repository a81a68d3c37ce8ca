import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { FakeTransport, PACKET_PAYLOAD } from "../testing/fakeTransport";
import { INITIAL_PACKET_COST, POLL_MS, QUIET_MS, SendQueue } from "./sendQueue";

class Channel {
  bufferedAmount = 0;
}

describe("send queue", () => {
  let channel: Channel;
  let transport: FakeTransport;
  let samples: number;
  let queue: SendQueue;

  beforeEach(async () => {
    vi.useFakeTimers();
    channel = new Channel();
    transport = new FakeTransport();
    // What the connection sent before "frames" carried anything (handshakes, other channels).
    transport.carry(5_000);
    transport.acknowledgements(12);
    samples = 0;
    queue = new SendQueue(channel, transport, () => samples++);
    await vi.advanceTimersByTimeAsync(0);
  });
  afterEach(() => {
    queue.stop();
    vi.useRealTimers();
  });

  /** Hands `n` bytes to the channel (they sit above SCTP while bufferedAmount says so). */
  const hand = (n: number) => queue.sent(n);
  const nextSample = () => vi.advanceTimersByTimeAsync(POLL_MS);
  const packetsOf = (n: number) => Math.ceil(n / PACKET_PAYLOAD);

  it("counts what the SCTP stack holds below bufferedAmount", async () => {
    hand(1_000_000);
    channel.bufferedAmount = 20_000; // the last 20,000 still above SCTP
    transport.carry(300_000);
    expect(queue.bytes()).toBe(20_000); // nothing is known below it before a sample
    await nextSample();
    expect(queue.bytes()).toBe(20_000 + 680_000);
    transport.carry(600_000);
    channel.bufferedAmount = 0;
    await nextSample();
    expect(queue.bytes()).toBe(100_000);
    transport.carry(100_000);
    await nextSample();
    expect(queue.bytes()).toBe(0);
  });

  it("between samples, counts what was given to SCTP since, less what the wire carries at its measured rate", async () => {
    hand(1_000_000);
    transport.carry(100_000);
    await nextSample();
    transport.carry(60_000); // 1,000 bytes a millisecond
    await nextSample();
    expect(queue.bytes()).toBe(840_000);
    await vi.advanceTimersByTimeAsync(30);
    expect(queue.bytes()).toBe(810_000);
    hand(100_000);
    expect(queue.bytes()).toBe(910_000);
    channel.bufferedAmount = 100_000; // still above SCTP: counted once
    expect(queue.bytes()).toBe(910_000);
  });

  it("reads the counters only while bytes flow or wait", async () => {
    const before = transport.calls;
    await vi.advanceTimersByTimeAsync(10 * POLL_MS);
    expect(transport.calls).toBe(before); // an empty, quiet queue is not read
    hand(10_000);
    hand(10_000);
    await nextSample();
    expect(transport.calls).toBe(before + 1); // one read for both packets
    expect(queue.bytes()).toBe(20_000);
    transport.carry(5_000);
    await nextSample();
    expect(transport.calls).toBe(before + 2);
    transport.carry(15_000);
    await nextSample();
    const drained = transport.calls;
    await vi.advanceTimersByTimeAsync(10 * POLL_MS);
    expect(transport.calls).toBe(drained);
    expect(queue.bytes()).toBe(0);
  });

  it("learns a cheaper packet from a quiet wire, and counts by it from then on, a little long", async () => {
    transport.overhead = 65; // the headers alone: the queue first reads long
    hand(3_000_000);
    transport.carry(3_000_000);
    await nextSample();
    expect(queue.bytes()).toBe(packetsOf(3_000_000) * (INITIAL_PACKET_COST - 65));
    // Nothing handed, nothing above SCTP, no data on the wire: empty once it stays so.
    await vi.advanceTimersByTimeAsync(QUIET_MS - POLL_MS);
    expect(queue.bytes()).toBeGreaterThan(0);
    await vi.advanceTimersByTimeAsync(2 * POLL_MS);
    expect(queue.bytes()).toBe(0);
    hand(500_000);
    transport.carry(450_000);
    await nextSample();
    // 50,000 wait; the part per packet learnt (65) and raised by its margin (3 %) reads 2 bytes more a packet.
    expect(queue.bytes()).toBeCloseTo(50_000 + 0.03 * 65 * packetsOf(450_000), 0);
  });

  it("does not take a wire quiet for less than QUIET_MS for an empty stack (a window-limited sender waits a round trip)", async () => {
    hand(300_000);
    transport.carry(100_000);
    await nextSample();
    await vi.advanceTimersByTimeAsync(Math.floor(QUIET_MS / POLL_MS - 1) * POLL_MS); // no packet for a while
    expect(queue.bytes()).toBe(200_000);
    transport.carry(100_000);
    await nextSample();
    expect(queue.bytes()).toBe(100_000);
  });

  it("never counts less than bufferedAmount, and learns the retransmissions when the wire carries more than it was given", async () => {
    hand(100_000);
    transport.carry(100_000);
    transport.carry(30_000); // the same bytes once more
    await nextSample();
    expect(queue.bytes()).toBe(0);
    hand(200_000);
    channel.bufferedAmount = 10_000;
    transport.carry(50_000);
    await nextSample();
    // 140,000 wait below; the packets now count dearer, so a little more reads as waiting.
    expect(queue.bytes()).toBeGreaterThan(10_000 + 140_000);
    expect(queue.bytes()).toBeLessThan(10_000 + 140_000 + 30_000);
  });

  // A stream that never lets the wire fall quiet: a 25,000-byte packet every
  // 20 ms, which the wire carries at once.
  const stream = async (ms: number) => {
    for (let t = 0; t < ms; t += 20) {
      hand(25_000);
      transport.carry(25_000);
      await vi.advanceTimersByTimeAsync(20);
    }
  };

  it("leaves nothing counted behind by a bufferedAmount that still counted bytes the wire had carried", async () => {
    // bufferedAmount falls by a task the network side posts: a sample can
    // find the bytes both above SCTP and on the wire.
    for (let i = 0; i < 3; i++) {
      hand(30_000);
      channel.bufferedAmount = 30_000;
      transport.carry(30_000);
      await nextSample();
      channel.bufferedAmount = 0;
      await stream(500);
    }
    await nextSample();
    expect(queue.bytes()).toBe(0);
  });

  it("does not use a sample during which a packet was handed", async () => {
    hand(1_000);
    transport.duringCall = () => {
      queue.sent(500_000);
      transport.carry(500_000);
    };
    const seen = samples;
    await nextSample();
    expect(samples).toBe(seen);
    transport.duringCall = null;
    await nextSample();
    expect(queue.bytes()).toBe(1_000);
  });

  it("knows only bufferedAmount once the counters fail, and stops reading once stopped", async () => {
    hand(500_000);
    await nextSample();
    expect(queue.bytes()).toBe(500_000);
    transport.error = new Error("closed");
    await nextSample();
    expect(queue.bytes()).toBe(0);
    transport.error = null;
    hand(500_000);
    queue.stop();
    const calls = transport.calls;
    await vi.advanceTimersByTimeAsync(10 * POLL_MS);
    expect(transport.calls).toBe(calls);
  });
});
