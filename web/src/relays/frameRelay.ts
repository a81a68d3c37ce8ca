// Frame relay: forwards every frame packet that the native stream thread
// sends on the page's frame channel to the "frames" data channel unchanged,
// and answers each forwarded packet with exactly one frame_ack — at once
// while the send buffer stays small, marked congested once it has drained.
// The send buffer is everything the engine holds for "frames" that has not
// left this machine (SendQueue): bufferedAmount alone misses the megabytes
// the SCTP stack queues below it.
import type { ChannelMessage, Host, PageChannel } from "../host/types";
import { SendQueue, type StatsSource } from "../peer/sendQueue";
import { fire } from "../protocol/commands";
import type { Timers } from "../shared/timers";

/** Send-buffer bound for an immediate acknowledgement, and the low threshold. */
export const SEND_BUFFER_THRESHOLD = 65_536;

/** What the relay uses of the "frames" RTCDataChannel. */
export interface FramesDataChannel {
  readonly readyState: string;
  readonly bufferedAmount: number;
  bufferedAmountLowThreshold: number;
  send(data: ChannelMessage): void;
  addEventListener(type: "bufferedamountlow", listener: () => void): void;
}

export interface FrameRelay {
  /** The page-side frame channel passed to attach_frame_channel. */
  readonly frameChannel: PageChannel;
  /** Acknowledgements waiting for the send buffer to drain. */
  pendingAcks(): number;
  /** Ends the relay's reading of the transport (the peer is going). */
  stop(): void;
}

function ack(host: Host, congested: boolean): void {
  fire(host, "frame_ack", { congested });
}

/** Starts a frame relay on a "frames" channel that has just opened. */
export function startFrameRelay(host: Host, frames: FramesDataChannel, peer: StatsSource, timers?: Timers): FrameRelay {
  let pending = 0;

  // Answers every pending acknowledgement, congested, once the queue has
  // drained to the threshold: on "bufferedamountlow" when nothing waits
  // below bufferedAmount, otherwise on the sample that shows it.
  const drained = (): void => {
    if (queue.bytes() > SEND_BUFFER_THRESHOLD) return;
    while (pending > 0) {
      pending--;
      ack(host, true);
    }
  };
  const queue = new SendQueue(
    frames,
    peer,
    () => {
      if (pending > 0 && frames.readyState === "open") drained();
    },
    timers,
  );

  frames.bufferedAmountLowThreshold = SEND_BUFFER_THRESHOLD;
  frames.addEventListener("bufferedamountlow", drained);

  const onPacket = (packet: ChannelMessage): void => {
    if (frames.readyState !== "open") return;
    try {
      frames.send(packet);
      queue.sent(packet.byteLength);
    } catch {
      // A failed send is acknowledged by the buffer rule all the same, so the
      // stream thread's count stays one acknowledgement per packet.
    }
    if (queue.bytes() <= SEND_BUFFER_THRESHOLD) ack(host, false);
    else pending++;
  };

  const frameChannel = host.createChannel(onPacket);
  frameChannel.onmessage = onPacket;
  fire(host, "attach_frame_channel", { channel: frameChannel });

  return { frameChannel, pendingAcks: () => pending, stop: () => queue.stop() };
}
