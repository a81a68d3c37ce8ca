// The page interface of the desktop host, as the pages use it. The real
// module (./index.ts) speaks to the native side; tests hand page modules a
// fake with the same shape (../testing/fakeHost.ts).

export type UnlistenFn = () => void;

export interface HostEvent<T> {
  event: string;
  payload: T;
}

export type EventHandler<T> = (event: HostEvent<T>) => void;

/**
 * One message of a native-to-page channel: a view of its bytes in what the
 * page pulled with it, so that no message needs an allocation and a copy of
 * its own.
 */
export type ChannelMessage = Uint8Array<ArrayBuffer>;

/** A native-to-page binary channel. */
export interface PageChannel {
  onmessage: (message: ChannelMessage) => void;
  /** The page is done with the channel: the host forgets it and drops its later bytes. */
  close(): void;
}

export type AttentionKind = "critical" | "informational" | null;

export interface CurrentWindow {
  label: string;
  isFocused(): Promise<boolean>;
  isMinimized(): Promise<boolean>;
  /** Calls the handler with the new focus state on every change. */
  onFocusChanged(handler: (focused: boolean) => void): Promise<UnlistenFn>;
  requestUserAttention(kind: AttentionKind): Promise<void>;
}

export interface Host {
  /** Calls a native command; rejects with the command's failure (a string). */
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
  listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<UnlistenFn>;
  /** Sends an event to the pages of one window. */
  emitTo(label: string, event: string, payload?: unknown): Promise<void>;
  /** The application's version from the configuration. */
  getVersion(): Promise<string>;
  currentWindow(): CurrentWindow;
  /** Opens a URL with the system's default handler. */
  openUrl(url: string): Promise<void>;
  /** Creates a channel that can be passed as a command argument. */
  createChannel(onmessage?: (message: ChannelMessage) => void): PageChannel;
}
