// The session's one WebRTC peer connection. The agent always offers and
// creates the four data channels; offers and local candidates leave through
// the session's hold-or-send, so the viewer gets nothing before approval. The
// peer also applies the viewer's answer and candidates, restarts ICE once when
// the connection fails or the watchdog finds it stuck, and tears everything
// down in a fixed order.
import type { Host } from "../host/types";
import { fire } from "../protocol/commands";
import { type OutgoingSignal, parseRemoteSignal } from "../protocol/signalling";
import { STATUS_ICE_RESTART, STATUS_ICE_RESTART_FAILED } from "../session/texts";
import { browserTimers, type Timers } from "../shared/timers";

export const WATCHDOG_MS = 15_000;

/** What the peer asks of the relays on the data channels. */
export interface PeerRelays {
  /** A message arrived on "input" (its raw data). */
  inputMessage(data: unknown): void;
  /** "chat" was created: attach the chat handlers. */
  chatCreated(channel: RTCDataChannel): void;
  /** "tools" was created: attach the annotation relay's message handler. */
  toolsCreated(channel: RTCDataChannel): void;
  /** "frames" opened: start the frame relay (which reads the peer's transport counters). */
  framesOpened(channel: RTCDataChannel, peer: RTCPeerConnection): void;
  // Teardown steps, called in the teardown's order:
  /** Cancels the input relay's move timer and drops the pending move. */
  endInput(): void;
  /** Marks the chat closed, closes and forgets the chat channel, hides the chat card. */
  endChat(): void;
  /** Closes and forgets the tools channel, ends the back-off, hides the overlay when it is shown. */
  endTools(): void;
  /** Forgets the frame relay's native channel. */
  forgetFrameChannel(): void;
}

/** What the peer asks of the session controller. */
export interface PeerSessionHooks {
  iceServers(): RTCIceServer[];
  holdOrSend(payload: OutgoingSignal): void;
  setStatus(text: string): void;
  clearApproved(): void;
  dropHeldSignals(): void;
  clearStartTime(): void;
}

export interface PeerOptions {
  host: Host;
  createPeer: (configuration: RTCConfiguration) => RTCPeerConnection;
  session: PeerSessionHooks;
  relays: PeerRelays;
  timers?: Timers;
}

type CandidateRecord = { candidate: string; sdpMid: string | null; sdpMLineIndex: number | null };

export class SessionPeer {
  private peer: RTCPeerConnection | null = null;
  private input: RTCDataChannel | null = null;
  private frames: RTCDataChannel | null = null;
  private remoteQueue: CandidateRecord[] = [];
  private remoteDescriptionSet = false;
  private restartDone = false;
  private watchdog: { handle: unknown } | null = null;
  private readonly timers: Timers;

  constructor(private readonly options: PeerOptions) {
    this.timers = options.timers ?? browserTimers;
  }

  exists(): boolean {
    return this.peer !== null;
  }

  /** Returns the session's peer, creating it (with its channels and first offer) when none exists. */
  async setUp(): Promise<RTCPeerConnection> {
    if (this.peer) return this.peer;
    const { session, relays } = this.options;
    // Recorded before the first wait, so a set-up started meanwhile shares it.
    const peer = this.options.createPeer({ iceServers: session.iceServers() });
    this.peer = peer;
    const current = () => this.peer === peer;

    const input = peer.createDataChannel("input");
    this.input = input;
    input.onmessage = (event) => relays.inputMessage(event.data);

    // The chat and the annotation relay keep (and later close) their channels.
    relays.chatCreated(peer.createDataChannel("chat"));
    relays.toolsCreated(peer.createDataChannel("tools"));

    const frames = peer.createDataChannel("frames");
    this.frames = frames;
    frames.binaryType = "arraybuffer";
    frames.onopen = () => {
      if (!current()) return;
      this.disarmWatchdog();
      relays.framesOpened(frames, peer);
    };

    peer.onicecandidate = (event) => {
      const c = event.candidate;
      if (!c || !current()) return;
      session.holdOrSend({ kind: "ice", candidate: c.candidate, sdpMid: c.sdpMid ?? null, sdpMLineIndex: c.sdpMLineIndex ?? null });
    };
    peer.onconnectionstatechange = () => {
      if (current() && peer.connectionState === "failed") void this.restartIce();
    };

    const offer = await peer.createOffer();
    await peer.setLocalDescription(offer);
    // An offer of a peer torn down meanwhile would only confuse the next one.
    if (offer.sdp && current()) session.holdOrSend({ kind: "offer", sdp: offer.sdp });
    return peer;
  }

  /** Applies a remote "signal" payload: an answer or a candidate; other kinds are ignored. */
  async applyRemote(payload: unknown): Promise<void> {
    const peer = this.peer;
    const signal = parseRemoteSignal(payload);
    if (!peer || !signal) return;
    if (signal.kind === "answer") {
      await peer.setRemoteDescription({ type: "answer", sdp: signal.sdp });
      if (this.peer !== peer) return;
      this.remoteDescriptionSet = true;
      const queued = this.remoteQueue;
      this.remoteQueue = [];
      for (const record of queued) {
        try {
          await peer.addIceCandidate(record);
        } catch {
          // A refused candidate does not stop the others.
        }
      }
      return;
    }
    const record: CandidateRecord = { candidate: signal.candidate, sdpMid: signal.sdpMid, sdpMLineIndex: signal.sdpMLineIndex };
    if (!this.remoteDescriptionSet || !peer.remoteDescription) {
      this.remoteQueue.push(record);
      return;
    }
    try {
      await peer.addIceCandidate(record);
    } catch {
      // A refused candidate is ignored.
    }
  }

  /** One ICE restart per peer, from whichever trigger comes first. */
  async restartIce(): Promise<void> {
    const peer = this.peer;
    if (!peer || this.restartDone) return;
    const { session } = this.options;
    this.restartDone = true;
    session.setStatus(STATUS_ICE_RESTART);
    try {
      const offer = await peer.createOffer({ iceRestart: true });
      await peer.setLocalDescription(offer);
      if (offer.sdp && this.peer === peer) session.holdOrSend({ kind: "offer", sdp: offer.sdp });
    } catch {
      if (this.peer === peer) session.setStatus(STATUS_ICE_RESTART_FAILED);
    }
  }

  armWatchdog(): void {
    this.disarmWatchdog();
    const entry = { handle: undefined as unknown };
    entry.handle = this.timers.setTimeout(() => {
      if (this.watchdog !== entry) return;
      this.watchdog = null;
      if (this.frames?.readyState === "open") return;
      const ice = this.peer?.iceConnectionState;
      if (ice === "connected" || ice === "completed") return;
      void this.restartIce();
    }, WATCHDOG_MS);
    this.watchdog = entry;
  }

  disarmWatchdog(): void {
    if (this.watchdog) this.timers.clearTimeout(this.watchdog.handle);
    this.watchdog = null;
  }

  watchdogArmed(): boolean {
    return this.watchdog !== null;
  }

  /** Ends the peer and everything that hangs on it; complete whether or not a peer exists. */
  teardown(): void {
    const { host, session, relays } = this.options;
    this.disarmWatchdog();
    this.restartDone = false;
    session.clearApproved();
    session.dropHeldSignals();
    session.clearStartTime();
    relays.endInput();
    relays.endChat();
    relays.endTools();
    this.input?.close();
    this.input = null;
    this.frames?.close();
    this.frames = null;
    this.peer?.close();
    this.peer = null;
    this.remoteQueue = [];
    this.remoteDescriptionSet = false;
    relays.forgetFrameChannel();
    fire(host, "stop_stream");
  }
}
