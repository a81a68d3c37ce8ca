import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { POLL_MS } from "../peer/sendQueue";
import { FakeHost } from "../testing/fakeHost";
import { FakeDataChannel } from "../testing/fakePeer";
import { FakeTransport } from "../testing/fakeTransport";
import { type FrameRelay, type FramesDataChannel, SEND_BUFFER_THRESHOLD, startFrameRelay as start } from "./frameRelay";

// The transport keeps up unless a test says otherwise: nothing waits below bufferedAmount.
const startFrameRelay = (host: FakeHost, frames: FramesDataChannel, transport = new FakeTransport()) => start(host, frames, transport);

function openFrames(): FakeDataChannel {
  const frames = new FakeDataChannel("frames", undefined, []);
  frames.binaryType = "arraybuffer";
  frames.open();
  return frames;
}

function acks(host: FakeHost): boolean[] {
  return host.invokes("frame_ack").map((a) => a!.congested as boolean);
}

describe("frame relay start", () => {
  it("sets the threshold, makes a new frame channel and attaches it", () => {
    const host = new FakeHost();
    const frames = openFrames();
    const relay = startFrameRelay(host, frames);
    expect(frames.bufferedAmountLowThreshold).toBe(65_536);
    expect(host.channels).toHaveLength(1);
    expect(relay.frameChannel).toBe(host.channels[0]);
    expect(host.commandNames()).toEqual(["attach_frame_channel"]);
    expect(host.invokes("attach_frame_channel")[0]).toEqual({ channel: relay.frameChannel });
  });

  it("gives every relay its own frame channel and count", () => {
    const host = new FakeHost();
    const first = openFrames();
    const a = startFrameRelay(host, first);
    first.bufferAfterSend = () => SEND_BUFFER_THRESHOLD + 1;
    a.frameChannel.onmessage(new Uint8Array(8));
    const b = startFrameRelay(host, openFrames());
    expect(b.frameChannel).not.toBe(a.frameChannel);
    expect(a.pendingAcks()).toBe(1);
    expect(b.pendingAcks()).toBe(0);
  });
});

describe("acknowledgement rule", () => {
  let host: FakeHost;
  let frames: FakeDataChannel;
  beforeEach(() => {
    host = new FakeHost();
    frames = openFrames();
  });

  it.each([
    { name: "empty buffer", after: 0, expected: [false], pending: 0 },
    { name: "exactly 65,536", after: 65_536, expected: [false], pending: 0 },
    { name: "one byte over", after: 65_537, expected: [], pending: 1 },
  ])("$name after the send", ({ after, expected, pending }) => {
    frames.bufferAfterSend = () => after;
    const relay = startFrameRelay(host, frames);
    relay.frameChannel.onmessage(new Uint8Array(16));
    expect(acks(host)).toEqual(expected);
    expect(relay.pendingAcks()).toBe(pending);
  });

  it("answers three packets over the threshold with three congested acks on bufferedamountlow", () => {
    frames.bufferAfterSend = () => 200_000;
    const relay = startFrameRelay(host, frames);
    for (let i = 0; i < 3; i++) relay.frameChannel.onmessage(new Uint8Array(32));
    expect(acks(host)).toEqual([]);
    frames.drain(0);
    expect(acks(host)).toEqual([true, true, true]);
    expect(relay.pendingAcks()).toBe(0);
    frames.drain(0);
    frames.bufferedAmount = 100_000;
    frames.drain(10);
    expect(acks(host)).toHaveLength(3);
  });

  it("forwards the very buffer that arrived, a view of its bytes in the pulled batch", () => {
    const relay = startFrameRelay(host, frames);
    const batch = new ArrayBuffer(8 + 4 + 8 + 98_304);
    const packets = [new Uint8Array(batch, 8, 4), new Uint8Array(batch, 20, 98_304)];
    for (const p of packets) relay.frameChannel.onmessage(p);
    expect(frames.sent).toHaveLength(2);
    expect(frames.sent[0]).toBe(packets[0]);
    expect(frames.sent[1]).toBe(packets[1]);
  });

  it("acknowledges a packet whose send failed by the buffer rule", () => {
    frames.sendError = new DOMException("queue full", "OperationError");
    const relay = startFrameRelay(host, frames);
    expect(() => relay.frameChannel.onmessage(new Uint8Array(4))).not.toThrow();
    expect(frames.sent).toEqual([]);
    expect(acks(host)).toEqual([false]);
  });

  it.each(["connecting", "closing", "closed"] as const)("drops a packet unacknowledged while frames is %s", (state) => {
    const relay = startFrameRelay(host, frames);
    frames.readyState = state;
    relay.frameChannel.onmessage(new Uint8Array(4));
    expect(frames.sent).toEqual([]);
    expect(acks(host)).toEqual([]);
  });

  it("sends nothing after the channel closed, and never the pending acks", () => {
    frames.bufferAfterSend = () => 70_000;
    const relay = startFrameRelay(host, frames);
    relay.frameChannel.onmessage(new Uint8Array(4));
    frames.closeFromRemote();
    relay.frameChannel.onmessage(new Uint8Array(4));
    expect(frames.sent).toHaveLength(1);
    expect(acks(host)).toEqual([]);
  });

  it("ignores failing frame_ack and attach_frame_channel calls", async () => {
    host.fail("frame_ack", "nope");
    host.fail("attach_frame_channel", "nope");
    const relay = startFrameRelay(host, frames);
    relay.frameChannel.onmessage(new Uint8Array(4));
    await Promise.resolve();
    expect(acks(host)).toEqual([false]);
  });
});

describe("acknowledgement rule with bytes queued below bufferedAmount", () => {
  let host: FakeHost;
  let frames: FakeDataChannel;
  let transport: FakeTransport;
  beforeEach(() => {
    vi.useFakeTimers();
    host = new FakeHost();
    frames = openFrames();
    transport = new FakeTransport();
  });
  afterEach(() => vi.useRealTimers());

  // The engine takes every packet below bufferedAmount at once; the wire
  // carries what the test lets it.
  const relayOn = async () => {
    const relay = start(host, frames, transport);
    await vi.advanceTimersByTimeAsync(0);
    return relay;
  };
  const packet = (relay: FrameRelay, bytes: number) => relay.frameChannel.onmessage(new Uint8Array(bytes));

  it("holds the acknowledgement while more than 64 KiB wait below, and answers it congested once the wire has carried it down", async () => {
    const relay = await relayOn();
    for (let i = 0; i < 20; i++) packet(relay, 98_304); // 1.97 MB, taken by SCTP, none on the wire
    expect(acks(host)).toEqual(Array(20).fill(false)); // nothing is known below bufferedAmount yet
    transport.carry(100_000);
    await vi.advanceTimersByTimeAsync(POLL_MS);
    packet(relay, 40_000);
    expect(acks(host)).toHaveLength(20);
    expect(relay.pendingAcks()).toBe(1);
    transport.carry(1_800_000); // 106,080 bytes still below
    await vi.advanceTimersByTimeAsync(POLL_MS);
    expect(relay.pendingAcks()).toBe(1);
    transport.carry(50_000); // 56,080 below
    await vi.advanceTimersByTimeAsync(POLL_MS);
    expect(acks(host).slice(20)).toEqual([true]);
    expect(relay.pendingAcks()).toBe(0);
    packet(relay, 4_000);
    expect(acks(host).slice(21)).toEqual([false]);
  });

  it("answers at once while the wire keeps up", async () => {
    const relay = await relayOn();
    for (let i = 0; i < 50; i++) {
      packet(relay, 60_000);
      transport.carry(60_000);
      await vi.advanceTimersByTimeAsync(16);
    }
    expect(acks(host)).toEqual(Array(50).fill(false));
  });

  it("counts bufferedAmount and the bytes below it together", async () => {
    const relay = await relayOn();
    packet(relay, 60_000);
    await vi.advanceTimersByTimeAsync(POLL_MS); // 60,000 below
    frames.bufferAfterSend = () => 10_000;
    packet(relay, 10_000);
    expect(acks(host)).toEqual([false]);
    expect(relay.pendingAcks()).toBe(1);
    // bufferedamountlow alone does not answer while the part below still holds more.
    frames.bufferAfterSend = () => 70_000;
    packet(relay, 70_000);
    frames.drain(0);
    expect(relay.pendingAcks()).toBe(2);
    transport.carry(80_000);
    await vi.advanceTimersByTimeAsync(POLL_MS); // 60,000 below, nothing above
    expect(acks(host)).toEqual([false, true, true]);
  });

  it("never sends the pending acknowledgements once frames has closed, and stops reading the transport", async () => {
    const relay = await relayOn();
    packet(relay, 500_000);
    await vi.advanceTimersByTimeAsync(POLL_MS);
    packet(relay, 1_000);
    expect(relay.pendingAcks()).toBe(1);
    frames.closeFromRemote();
    transport.carry(501_000);
    await vi.advanceTimersByTimeAsync(POLL_MS);
    expect(acks(host)).toEqual([false]);
    relay.stop();
    const calls = transport.calls;
    await vi.advanceTimersByTimeAsync(10 * POLL_MS);
    expect(transport.calls).toBe(calls);
  });
});
