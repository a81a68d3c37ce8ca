import { beforeEach, describe, expect, it } from "vitest";

import { FakeHost } from "../testing/fakeHost";
import { FakeDataChannel } from "../testing/fakePeer";
import { SEND_BUFFER_THRESHOLD, startFrameRelay } from "./frameRelay";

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
