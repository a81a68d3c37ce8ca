// A recording stand-in for the relays that the peer drives. Every call is
// appended to `log` (which a test may share with a FakePeer's `ops` to see
// one combined order). Its end steps do what the real relays do at a peer
// teardown: close their channel and, given a host, hide the card and the
// overlay (the latter only while `overlayShown`).
import type { Host } from "../host/types";
import type { PeerRelays } from "../peer/peer";

export class FakeRelays implements PeerRelays {
  overlayShown = false;
  readonly inputData: unknown[] = [];
  chatChannel: RTCDataChannel | null = null;
  toolsChannel: RTCDataChannel | null = null;
  framesChannel: RTCDataChannel | null = null;

  constructor(
    public log: string[] = [],
    public host: Host | null = null,
  ) {}

  inputMessage(data: unknown): void {
    this.log.push("relays:inputMessage");
    this.inputData.push(data);
  }
  chatCreated(channel: RTCDataChannel): void {
    this.log.push("relays:chatCreated");
    this.chatChannel = channel;
  }
  toolsCreated(channel: RTCDataChannel): void {
    this.log.push("relays:toolsCreated");
    this.toolsChannel = channel;
  }
  framesOpened(channel: RTCDataChannel): void {
    this.log.push("relays:framesOpened");
    this.framesChannel = channel;
  }
  /** Stands for the real relays' teardowns: it closes the channels and hides the card and the overlay. */
  endInput(): void {
    this.log.push("relays:endInput");
  }
  endChat(): void {
    this.log.push("relays:endChat");
    this.chatChannel?.close();
    this.chatChannel = null;
    void this.host?.invoke("hide_chat_toast").catch(() => {});
  }
  endTools(): void {
    this.log.push("relays:endTools");
    this.toolsChannel?.close();
    this.toolsChannel = null;
    if (this.overlayShown) {
      this.overlayShown = false;
      void this.host?.invoke("hide_overlay").catch(() => {});
    }
  }
  forgetFrameChannel(): void {
    this.log.push("relays:forgetFrameChannel");
  }
}
