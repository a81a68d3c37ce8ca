// The main page's controller: assembles its behaviour (the session
// controller with its peer, the relays on the peer's channels, the chat, the
// update check and the view's own reads of monitors, permissions and install
// state) and runs the actions the view forwards. Plain objects with explicit
// inputs, so tests drive the whole page against fakes.
import { AnnotationRelay } from "../annotations/relay";
import { Chat, watchMainWindowFocus } from "../chat/chat";
import { type PageLimiters, pageLimiters } from "../chat/rateLimiter";
import type { Host, UnlistenFn } from "../host/types";
import type { PeerRelays } from "../peer/peer";
import { call, fire } from "../protocol/commands";
import { type FrameRelay, startFrameRelay } from "../relays/frameRelay";
import { InputRelay } from "../relays/inputRelay";
import { SessionController, type SignallingSocket } from "../session/controller";
import type { Timers } from "../shared/timers";
import { type FetchLike, runUpdateCheck } from "../update/check";
import { monitorChoice } from "../view/format";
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

export class MainPage {
  private readonly host: Host;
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
      onPermissions: (permission) => this.view.update({ permission }),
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
      framesOpened: (channel, peer) => {
        this.frameRelay = startFrameRelay(host, channel, peer, options.timers);
      },
      endInput: () => this.input.teardown(),
      endChat: () => this.chat.teardown(),
      endTools: () => this.annotations.teardown(),
      forgetFrameChannel: () => {
        this.frameRelay?.stop();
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

  // ---- actions the view forwards (the panels' buttons look at no answer) ----

  selectMonitor(id: number): void {
    this.view.update({ selected: id });
  }

  /** The input permission settings: the permission panel's and the input-error panel's button. */
  openInputSettings(): void {
    fire(this.host, "open_permission_settings", { which: "input" });
  }

  /** The screen recording request; the settings open only once it has succeeded. */
  turnOnScreenRecording(): void {
    call(this.host, "request_screen_permission").then(
      () => fire(this.host, "open_permission_settings", { which: "screen" }),
      () => {},
    );
  }

  openApplicationsFolder(): void {
    fire(this.host, "open_applications_folder");
  }

  restartApp(): void {
    fire(this.host, "restart_app");
  }

  /** Opens the update notice's download address. */
  downloadUpdate(): void {
    const notice = this.view.getSnapshot().notice;
    if (notice) this.host.openUrl(notice.downloadUrl).catch(() => {});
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
    call(this.host, "get_monitors").then(
      (monitors) => this.view.update(monitorChoice(monitors)),
      () => this.view.update(monitorChoice(null)),
    );
  }

  private readPermissions(): void {
    call(this.host, "get_permissions").then(
      (permission) => this.view.update({ permission }),
      () => this.view.update({ permission: null }),
    );
  }

  private readPermissionsAndInstall(): void {
    this.readPermissions();
    call(this.host, "get_install_state").then(
      (install) => {
        if (install) this.view.update({ install });
      },
      () => {},
    );
  }
}
