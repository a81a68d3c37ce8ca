// A scriptable stand-in for the browser's WebSocket. The code under test
// creates it through a factory (or as a global `WebSocket`); the test drives
// the server side: open(), receive(), fail(), closeFromServer(), and reads
// what the page sent from `sent` (raw texts) or `sentJson()`.

export type SocketEvent = { type: string; data?: unknown; target: FakeSocket };
type Handler = ((event: SocketEvent) => void) | null;

export class FakeSocket {
  static readonly CONNECTING = 0;
  static readonly OPEN = 1;
  static readonly CLOSING = 2;
  static readonly CLOSED = 3;
  readonly CONNECTING = 0;
  readonly OPEN = 1;
  readonly CLOSING = 2;
  readonly CLOSED = 3;

  /** Every socket made since the last reset(), oldest first. */
  static instances: FakeSocket[] = [];

  static reset(): void {
    FakeSocket.instances = [];
  }

  /** The newest socket; throws when none was made. */
  static last(): FakeSocket {
    const s = FakeSocket.instances[FakeSocket.instances.length - 1];
    if (!s) throw new Error("no FakeSocket was created");
    return s;
  }

  readonly url: string;
  readonly protocols: string | string[] | undefined;
  readyState = FakeSocket.CONNECTING;
  binaryType: "blob" | "arraybuffer" = "blob";
  /** Texts passed to send(), in order. */
  readonly sent: string[] = [];
  /** Whether the page itself called close(). */
  closedByPage = false;
  closeCalls = 0;

  onopen: Handler = null;
  onmessage: Handler = null;
  onerror: Handler = null;
  onclose: Handler = null;
  private listeners = new Map<string, Set<(event: SocketEvent) => void>>();

  constructor(url: string | URL, protocols?: string | string[]) {
    this.url = String(url);
    this.protocols = protocols;
    FakeSocket.instances.push(this);
  }

  addEventListener(type: string, listener: (event: SocketEvent) => void): void {
    let set = this.listeners.get(type);
    if (!set) this.listeners.set(type, (set = new Set()));
    set.add(listener);
  }

  removeEventListener(type: string, listener: (event: SocketEvent) => void): void {
    this.listeners.get(type)?.delete(listener);
  }

  send(data: string): void {
    if (this.readyState !== FakeSocket.OPEN) {
      throw new Error(`FakeSocket.send in readyState ${this.readyState}`);
    }
    this.sent.push(data);
  }

  /** The sent texts parsed as JSON. */
  sentJson(): unknown[] {
    return this.sent.map((t) => JSON.parse(t) as unknown);
  }

  /** The `type` of every sent message, in order. */
  sentTypes(): string[] {
    return this.sentJson().map((m) => (m as { type?: string }).type ?? "");
  }

  /**
   * Closing by the page. Like a browser, a socket closed while still
   * connecting reports an error and then a close; an open one reports a close.
   * Events are delivered synchronously unless `deferEvents` is set.
   */
  close(): void {
    this.closeCalls += 1;
    if (this.readyState === FakeSocket.CLOSED || this.readyState === FakeSocket.CLOSING) return;
    this.closedByPage = true;
    const wasConnecting = this.readyState === FakeSocket.CONNECTING;
    this.readyState = FakeSocket.CLOSING;
    const finish = () => {
      this.readyState = FakeSocket.CLOSED;
      if (wasConnecting) this.dispatch({ type: "error", target: this });
      this.dispatch({ type: "close", target: this });
    };
    if (this.deferEvents) queueMicrotask(finish);
    else finish();
  }

  /** When true, close() delivers its events in a later microtask. */
  deferEvents = false;

  // ---- driven by the test (the server side) ----

  open(): void {
    this.readyState = FakeSocket.OPEN;
    this.dispatch({ type: "open", target: this });
  }

  /** Delivers one message; objects are sent as their JSON text. */
  receive(data: unknown): void {
    const text = typeof data === "string" || data instanceof ArrayBuffer ? data : JSON.stringify(data);
    this.dispatch({ type: "message", data: text, target: this });
  }

  /** The connection fails: error, then close. */
  fail(): void {
    this.readyState = FakeSocket.CLOSED;
    this.dispatch({ type: "error", target: this });
    this.dispatch({ type: "close", target: this });
  }

  /** The server closes the connection. */
  closeFromServer(): void {
    this.readyState = FakeSocket.CLOSED;
    this.dispatch({ type: "close", target: this });
  }

  private dispatch(event: SocketEvent): void {
    const prop = (this as unknown as Record<string, Handler>)[`on${event.type}`];
    if (prop) prop.call(this, event);
    for (const l of [...(this.listeners.get(event.type) ?? [])]) l(event);
  }
}

/** A factory with the WebSocket constructor's shape, for injection. */
export const fakeSocketFactory = (url: string): FakeSocket => new FakeSocket(url);
