// Frame relay: forwards every frame packet that the native stream thread
// sends on the page's frame channel to the "frames" data channel unchanged,
// and answers each forwarded packet with exactly one frame_ack — at once
// while the send buffer stays small, marked congested once it has drained.
import type { ChannelMessage, Host, PageChannel } from "../host/types";
import { fire } from "../protocol/commands";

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
}

function ack(host: Host, congested: boolean): void {
  fire(host, "frame_ack", { congested });
}

/** Starts a frame relay on a "frames" channel that has just opened. */
export function startFrameRelay(host: Host, frames: FramesDataChannel): FrameRelay {
  let pending = 0;

  frames.bufferedAmountLowThreshold = SEND_BUFFER_THRESHOLD;
  frames.addEventListener("bufferedamountlow", () => {
    while (pending > 0) {
      pending--;
      ack(host, true);
    }
  });

  const onPacket = (packet: ChannelMessage): void => {
    if (frames.readyState !== "open") return;
    try {
      frames.send(packet);
    } catch {
      // A failed send is acknowledged by the buffer rule all the same, so the
      // stream thread's count stays one acknowledgement per packet.
    }
    if (frames.bufferedAmount <= SEND_BUFFER_THRESHOLD) ack(host, false);
    else pending++;
  };

  const frameChannel = host.createChannel(onPacket);
  frameChannel.onmessage = onPacket;
  fire(host, "attach_frame_channel", { channel: frameChannel });

  return { frameChannel, pendingAcks: () => pending };
}
