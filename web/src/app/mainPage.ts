// Assembles the main page's behaviour: the session controller with its peer,
// the relays on the peer's channels, the chat, the update check and the
// view's own reads (monitors, permissions, install state). Plain objects with
// explicit inputs, so tests drive the whole page against fakes.
import { Chat, watchMainWindowFocus } from "../chat/chat";
import { type PageLimiters, pageLimiters } from "../chat/rateLimiter";
import { AnnotationRelay } from "../annotations/relay";
import type { Host, UnlistenFn } from "../host/types";
import type { PeerRelays } from "../peer/peer";
import { type FrameRelay, startFrameRelay } from "../relays/frameRelay";
import { InputRelay, openInputSettings } from "../relays/inputRelay";
import type { Timers } from "../relays/timers";
import { SessionController, type SignallingSocket } from "../session/controller";
import { type FetchLike, runUpdateCheck } from "../update/check";
import { type MonitorInfo, monitorChoice } from "../view/format";
import type { InstallState, PermissionState } from "../view/panels";
import { ViewStore } from "../view/viewStore";

export interface MainPageOptions {
  host: Host;
  createSocket?: (url: string) => SignallingSocket;
  createPeer?: (configuration: RTCConfiguration) => RTCPeerConnection;
  fetch?: FetchLike;
  userAgent?: string;
  url?: string;
  limiters?: PageLimiters;
  timers?: Timers;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

function asMonitors(answer: unknown): MonitorInfo[] | null {
  if (!Array.isArray(answer)) return null;
  const ok = answer.every(
    (m) => isObject(m) && Number.isInteger(m.id) && typeof m.name === "string" && typeof m.width === "number" && typeof m.height === "number",
  );
  return ok ? (answer as MonitorInfo[]).map((m) => ({ ...m, is_primary: m.is_primary === true })) : null;
}

function asPermission(answer: unknown): PermissionState | null {
  if (!isObject(answer)) return null;
  const { screen, input, applicable } = answer;
  if (typeof screen !== "boolean" || typeof input !== "boolean" || typeof applicable !== "boolean") return null;
  return { screen, input, applicable };
}

function asInstall(answer: unknown): InstallState | null {
  return isObject(answer) && typeof answer.translocated === "boolean" ? { translocated: answer.translocated } : null;
}

export class MainPage {
  readonly host: Host;
  readonly view = new ViewStore();
  readonly chat: Chat;
  readonly input: InputRelay;
  readonly annotations: AnnotationRelay;
  readonly session: SessionController;
  private frameRelay: FrameRelay | null = null;
  private cleanups: Array<() => void> = [];

  constructor(private readonly options: MainPageOptions) {
    const host = options.host;
    this.host = host;
    const limiters = options.limiters ?? pageLimiters;
    this.chat = new Chat({ host, outgoing: limiters.outgoingChat, incoming: limiters.incomingChat });
    this.input = new InputRelay({
      host,
      timers: options.timers,
      onPermissions: (state) => {
        const permission = asPermission(state);
        if (permission) this.view.update({ permission });
      },
    });
    this.annotations = new AnnotationRelay({
      host,
      limiter: limiters.annotations,
      selectedMonitor: () => this.view.selected,
      setStatus: (text) => this.session.setStatus(text),
      timers: options.timers,
    });
    const relays: PeerRelays = {
      inputMessage: (data) => this.input.handleMessage(data),
      chatCreated: (channel) => this.chat.attachChannel(channel),
      toolsCreated: (channel) => this.annotations.attachChannel(channel),
      framesOpened: (channel) => {
        this.frameRelay = startFrameRelay(host, channel);
      },
      endInput: () => this.input.teardown(),
      endChat: () => this.chat.teardown(),
      endTools: () => this.annotations.teardown(),
      forgetFrameChannel: () => {
        this.frameRelay?.frameChannel.close();
        this.frameRelay = null;
      },
    };
    this.session = new SessionController({
      host,
      relays,
      selectedMonitor: () => this.view.selected,
      resetChat: () => this.chat.resetForSessionStart(),
      url: options.url,
      createSocket: options.createSocket,
      createPeer: options.createPeer,
      timers: options.timers,
    });
  }

  /** The frame channel of the running frame relay, if any. */
  currentFrameChannel() {
    return this.frameRelay?.frameChannel ?? null;
  }

  selectMonitor(id: number): void {
    this.view.update({ selected: id });
  }

  openInputSettings(): void {
    openInputSettings(this.host);
  }

  /** Set-up when the page has loaded; none of the steps waits for another. */
  setUp(): void {
    const host = this.host;
    this.loadMonitors();
    this.keep(watchMainWindowFocus(host));
    this.keep(
      host.currentWindow().onFocusChanged((focused) => {
        if (focused) this.readPermissions();
      }),
    );
    this.readPermissionsAndInstall();
    let startTime = this.session.getSnapshot().startTime;
    this.cleanups.push(
      this.session.subscribe(() => {
        const next = this.session.getSnapshot().startTime;
        if (next === startTime) return;
        startTime = next;
        this.readPermissionsAndInstall();
      }),
    );
    void runUpdateCheck({
      host,
      fetch: this.options.fetch,
      userAgent: this.options.userAgent,
      onNotice: (notice) => this.view.update({ notice }),
      setStatus: (text) => this.session.setStatus(text),
    });
    this.session.setUp();
  }

  /** The page goes: the session ends with "leave" and the listeners are removed. */
  dispose(): void {
    this.session.dispose();
    for (const cleanup of this.cleanups.splice(0)) cleanup();
  }

  private keep(unlisten: Promise<UnlistenFn>): void {
    let removed = false;
    let fn: UnlistenFn | null = null;
    unlisten.then(
      (f) => {
        if (removed) f();
        else fn = f;
      },
      () => {},
    );
    this.cleanups.push(() => {
      removed = true;
      fn?.();
    });
  }

  private loadMonitors(): void {
    this.host.invoke<unknown>("get_monitors").then(
      (answer) => this.view.update(monitorChoice(asMonitors(answer))),
      () => this.view.update(monitorChoice(null)),
    );
  }

  private readPermissions(): void {
    this.host.invoke<unknown>("get_permissions").then(
      (answer) => this.view.update({ permission: asPermission(answer) }),
      () => this.view.update({ permission: null }),
    );
  }

  private readPermissionsAndInstall(): void {
    this.readPermissions();
    this.host.invoke<unknown>("get_install_state").then(
      (answer) => {
        const install = asInstall(answer);
        if (install) this.view.update({ install });
      },
      () => {},
    );
  }
}
