// A recording stand-in for the relays that the peer drives. Every call is
// appended to `log` (which a test may share with a FakePeer's `ops` to see
// one combined order).
import type { PeerRelays } from "../peer/peer";

export class FakeRelays implements PeerRelays {
  overlayShown = false;
  readonly inputData: unknown[] = [];
  chatChannel: RTCDataChannel | null = null;
  toolsChannel: RTCDataChannel | null = null;
  framesChannel: RTCDataChannel | null = null;

  constructor(public log: string[] = []) {}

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
  cancelPendingMove(): void {
    this.log.push("relays:cancelPendingMove");
  }
  markChatClosed(): void {
    this.log.push("relays:markChatClosed");
  }
  resetAnnotationBackoff(): void {
    this.log.push("relays:resetAnnotationBackoff");
  }
  takeOverlayShown(): boolean {
    this.log.push("relays:takeOverlayShown");
    const was = this.overlayShown;
    this.overlayShown = false;
    return was;
  }
  forgetFrameChannel(): void {
    this.log.push("relays:forgetFrameChannel");
  }
}
