// Scriptable stand-ins for RTCPeerConnection and RTCDataChannel. Every
// operation the page makes is appended to `ops` of the peer (channel closes
// included, as "close:<label>"), so tests can check order. Operations can be
// made to fail (failNext) or to wait until the test releases them (gate).

import { FakeTransport } from "./fakeTransport";

type Listener = (event: any) => void; // eslint-disable-line @typescript-eslint/no-explicit-any

class Emitter {
  private listeners = new Map<string, Set<Listener>>();

  addEventListener(type: string, listener: Listener): void {
    let set = this.listeners.get(type);
    if (!set) this.listeners.set(type, (set = new Set()));
    set.add(listener);
  }

  removeEventListener(type: string, listener: Listener): void {
    this.listeners.get(type)?.delete(listener);
  }

  protected emit(type: string, event: Record<string, unknown> = {}): void {
    const full = { type, target: this, ...event };
    const prop = (this as unknown as Record<string, Listener | null | undefined>)[`on${type}`];
    if (prop) prop.call(this, full);
    for (const l of [...(this.listeners.get(type) ?? [])]) l(full);
  }
}

export type ChannelState = "connecting" | "open" | "closing" | "closed";

export class FakeDataChannel extends Emitter {
  readonly label: string;
  readonly ordered: boolean;
  readonly protocol: string;
  readonly negotiated: boolean;
  readonly options: RTCDataChannelInit | undefined;
  readyState: ChannelState = "connecting";
  binaryType: "blob" | "arraybuffer" = "blob";
  bufferedAmount = 0;
  bufferedAmountLowThreshold = 0;
  /** Everything passed to send(), in order (the same objects). */
  readonly sent: unknown[] = [];
  /** When set, send() throws this. */
  sendError: unknown = null;
  /** When set, bufferedAmount becomes its answer after each send. */
  bufferAfterSend: ((data: unknown) => number) | null = null;

  onopen: Listener | null = null;
  onclose: Listener | null = null;
  onmessage: Listener | null = null;
  onerror: Listener | null = null;
  onbufferedamountlow: Listener | null = null;

  constructor(
    label: string,
    options: RTCDataChannelInit | undefined,
    private readonly ops: string[],
  ) {
    super();
    this.label = label;
    this.options = options;
    this.ordered = options?.ordered ?? true;
    this.protocol = options?.protocol ?? "";
    this.negotiated = options?.negotiated ?? false;
  }

  send(data: unknown): void {
    if (this.readyState !== "open") throw new DOMException("channel not open", "InvalidStateError");
    if (this.sendError) throw this.sendError;
    this.sent.push(data);
    if (this.bufferAfterSend) this.bufferedAmount = this.bufferAfterSend(data);
  }

  /** Closing by the page: "closing" now, "closed" and the close event in a microtask. */
  close(): void {
    this.ops.push(`close:${this.label}`);
    if (this.readyState === "closed" || this.readyState === "closing") return;
    this.readyState = "closing";
    queueMicrotask(() => {
      this.readyState = "closed";
      this.emit("close");
    });
  }

  // ---- driven by the test (the remote side) ----

  open(): void {
    this.readyState = "open";
    this.emit("open");
  }

  receive(data: unknown): void {
    this.emit("message", { data });
  }

  closeFromRemote(): void {
    this.readyState = "closed";
    this.emit("close");
  }

  /** The send buffer drains to `amount`; fires bufferedamountlow when it reaches the threshold. */
  drain(amount = 0): void {
    const was = this.bufferedAmount;
    this.bufferedAmount = amount;
    if (was > this.bufferedAmountLowThreshold && amount <= this.bufferedAmountLowThreshold) {
      this.emit("bufferedamountlow");
    }
  }
}

export interface Deferred {
  promise: Promise<void>;
  release(): void;
  reject(error: unknown): void;
}

function deferred(): Deferred {
  let release!: () => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<void>((res, rej) => {
    release = res;
    reject = rej;
  });
  return { promise, release, reject };
}

type Op = "createOffer" | "setLocalDescription" | "setRemoteDescription" | "addIceCandidate";

export class FakePeer extends Emitter {
  static instances: FakePeer[] = [];

  static reset(): void {
    FakePeer.instances = [];
  }

  static last(): FakePeer {
    const p = FakePeer.instances[FakePeer.instances.length - 1];
    if (!p) throw new Error("no FakePeer was created");
    return p;
  }

  readonly configuration: RTCConfiguration | undefined;
  /** Operations in order: "createDataChannel:<label>", "createOffer", "createOffer:iceRestart",
   * "setLocalDescription", "setRemoteDescription:<type>", "addIceCandidate", "close", "close:<label>". */
  readonly ops: string[] = [];
  readonly channels: FakeDataChannel[] = [];
  readonly addedCandidates: RTCIceCandidateInit[] = [];
  connectionState: RTCPeerConnectionState = "new";
  iceConnectionState: RTCIceConnectionState = "new";
  signalingState: RTCSignalingState = "stable";
  localDescription: RTCSessionDescriptionInit | null = null;
  remoteDescription: RTCSessionDescriptionInit | null = null;
  /** The SDP text of the next offers; a function gets the offer's number (1, 2, …) and whether it restarts ICE. */
  offerSdp: string | ((n: number, iceRestart: boolean) => string) = (n, r) => `v=0 offer ${n}${r ? " restart" : ""}`;
  /** addIceCandidate refuses candidates for which this answers true. */
  refuseCandidate: (c: RTCIceCandidateInit) => boolean = () => false;
  closed = false;

  onicecandidate: Listener | null = null;
  onconnectionstatechange: Listener | null = null;
  oniceconnectionstatechange: Listener | null = null;
  ondatachannel: Listener | null = null;

  private offers = 0;
  private failures = new Map<Op, unknown[]>();
  private gates = new Map<Op, Deferred[]>();

  constructor(configuration?: RTCConfiguration) {
    super();
    this.configuration = configuration;
    FakePeer.instances.push(this);
  }

  /** The next call of `op` fails with `error`. */
  failNext(op: Op, error: unknown): void {
    const list = this.failures.get(op) ?? [];
    list.push(error);
    this.failures.set(op, list);
  }

  /** The next call of `op` waits until the returned gate is released (or rejected). */
  gate(op: Op): Deferred {
    const d = deferred();
    const list = this.gates.get(op) ?? [];
    list.push(d);
    this.gates.set(op, list);
    return d;
  }

  private async run(op: Op): Promise<void> {
    const gate = this.gates.get(op)?.shift();
    if (gate) await gate.promise;
    const failure = this.failures.get(op)?.shift();
    if (failure !== undefined) throw failure;
  }

  /** The transport counters of a link that keeps up: every byte sent on a channel is on the wire. */
  getStats(): Promise<RTCStatsReport> {
    const transport = new FakeTransport();
    for (const ch of this.channels)
      for (const d of ch.sent) transport.carry(d instanceof ArrayBuffer || ArrayBuffer.isView(d) ? d.byteLength : String(d).length);
    return transport.getStats();
  }

  createDataChannel(label: string, options?: RTCDataChannelInit): FakeDataChannel {
    this.ops.push(`createDataChannel:${label}`);
    const ch = new FakeDataChannel(label, options, this.ops);
    this.channels.push(ch);
    return ch;
  }

  channel(label: string): FakeDataChannel {
    const ch = this.channels.find((c) => c.label === label);
    if (!ch) throw new Error(`no channel "${label}"`);
    return ch;
  }

  async createOffer(options?: RTCOfferOptions): Promise<RTCSessionDescriptionInit> {
    const restart = options?.iceRestart === true;
    this.ops.push(restart ? "createOffer:iceRestart" : "createOffer");
    await this.run("createOffer");
    this.offers += 1;
    const sdp = typeof this.offerSdp === "function" ? this.offerSdp(this.offers, restart) : this.offerSdp;
    return { type: "offer", sdp };
  }

  async setLocalDescription(description?: RTCSessionDescriptionInit): Promise<void> {
    this.ops.push("setLocalDescription");
    await this.run("setLocalDescription");
    this.localDescription = description ?? null;
  }

  async setRemoteDescription(description: RTCSessionDescriptionInit): Promise<void> {
    this.ops.push(`setRemoteDescription:${description.type}`);
    await this.run("setRemoteDescription");
    this.remoteDescription = description;
  }

  async addIceCandidate(candidate?: RTCIceCandidateInit): Promise<void> {
    this.ops.push("addIceCandidate");
    await this.run("addIceCandidate");
    if (candidate && this.refuseCandidate(candidate)) throw new DOMException("refused", "OperationError");
    if (candidate) this.addedCandidates.push(candidate);
  }

  close(): void {
    this.ops.push("close");
    this.closed = true;
    this.connectionState = "closed";
    this.iceConnectionState = "closed";
    this.signalingState = "closed";
  }

  // ---- driven by the test ----

  /** A local candidate event; null ends gathering. */
  emitCandidate(c: { candidate: string; sdpMid: string | null; sdpMLineIndex: number | null } | null): void {
    const candidate = c ? { ...c, toJSON: () => ({ ...c }) } : null;
    this.emit("icecandidate", { candidate });
  }

  setConnectionState(state: RTCPeerConnectionState): void {
    this.connectionState = state;
    this.emit("connectionstatechange");
  }

  setIceConnectionState(state: RTCIceConnectionState): void {
    this.iceConnectionState = state;
    this.emit("iceconnectionstatechange");
  }
}

/** A factory with the RTCPeerConnection constructor's shape, for injection. */
export const fakePeerFactory = (configuration: RTCConfiguration): FakePeer => new FakePeer(configuration);
