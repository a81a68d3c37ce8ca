// The main window's one view, drawn from the session, chat, relay and update
// state it is given. A part whose condition is false is left out entirely.
// Every text from the server, the supporter or a failure is rendered as text.
// It calls nothing itself: every control forwards its intent to a callback.
import { type MouseEvent, useState } from "react";

import type { ChatState } from "../chat/chat";
import { ChatPanel } from "../chat/ChatPanel";
import type { InstallState, MonitorInfo, PermissionState } from "../protocol/commands";
import { InputErrorPanel } from "../relays/InputErrorPanel";
import type { SessionSnapshot } from "../session/controller";
import type { UpdateNotice as Notice } from "../update/check";
import { UpdateNotice } from "../update/UpdateNotice";
import { ClickSeries } from "./clickSeries";
import { formatAccessCode, formatClock } from "./format";
import { InstallPanel, PermissionPanel, showsInstallPanel, showsPermissionPanel } from "./panels";
import * as T from "./texts";

export interface MainViewProps {
  session: SessionSnapshot;
  /** The clock time (ms since 1970) the session clock counts to. */
  clockTime: number;
  monitors: readonly MonitorInfo[];
  selectedMonitor: number;
  onSelectMonitor: (id: number) => void;
  permission: PermissionState | null;
  install: InstallState | null;
  onOpenApplicationsFolder: () => void;
  onTurnOnScreen: () => void;
  onTurnOnInput: () => void;
  onRestart: () => void;
  inputError: string | null;
  onOpenInputSettings: () => void;
  onCloseInputError: () => void;
  notice: Notice | null;
  onDownload: () => void;
  chat: ChatState;
  onTyped: (text: string) => void;
  onSend: () => void;
  onStart: () => void;
  onApprove: () => void;
  onReject: () => void;
  onEnd: () => void;
}

function Actions({
  phase,
  hasPeer,
  blocked,
  onStart,
  onApprove,
  onReject,
  onEnd,
}: {
  phase: SessionSnapshot["phase"];
  hasPeer: boolean;
  blocked: boolean;
  onStart: () => void;
  onApprove: () => void;
  onReject: () => void;
  onEnd: () => void;
}) {
  const [series] = useState(() => new ClickSeries());
  const onClick = (button: string, action: () => void) => (event: MouseEvent) => {
    if (series.accept(button, event.detail)) action();
  };
  const end = (
    <button type="button" className="danger" onClick={onClick("end", onEnd)}>
      {T.END}
    </button>
  );
  switch (phase) {
    case "idle":
    case "ended":
    case "error":
      // An error keeps the peer; while one exists the end control stays.
      return (
        <>
          <button type="button" className="primary" disabled={blocked} onClick={onClick("start", onStart)}>
            {T.START}
          </button>
          {hasPeer && end}
        </>
      );
    case "join_request":
      return (
        <>
          <button type="button" className="primary" onClick={onClick("approve", onApprove)}>
            {T.APPROVE}
          </button>
          <button type="button" className="ghost" onClick={onClick("reject", onReject)}>
            {T.REJECT}
          </button>
          {end}
        </>
      );
    case "waiting":
    case "live":
      return end;
  }
}

/**
 * The text of the option the closed select shows: the selected monitor's, or
 * the first option's when no option has that id (as a select shows it).
 */
function chosenMonitorText(monitors: readonly MonitorInfo[], selected: number): string {
  if (monitors.length === 0) return "";
  const index = Math.max(
    0,
    monitors.findIndex((m) => m.id === selected),
  );
  return T.monitorOptionText(monitors[index], index);
}

/** In "live", and in "error" while the approved session's peer still exists. */
function showsLiveBanner({ phase, hasPeer, startTime }: SessionSnapshot): boolean {
  return phase === "live" || (phase === "error" && hasPeer && startTime !== null);
}

export function MainView(props: MainViewProps) {
  const { session, permission, install, inputError, notice, chat, monitors } = props;
  return (
    <main className="shell">
      <header>
        <h1>{T.TITLE}</h1>
        <p className="sub">{T.SUBTITLE}</p>
        {session.startTime !== null && (
          <p className="session-clock" title={T.CLOCK_TITLE}>
            {formatClock(props.clockTime - session.startTime)}
          </p>
        )}
      </header>
      {showsInstallPanel(install) && <InstallPanel onOpenApplicationsFolder={props.onOpenApplicationsFolder} />}
      {showsPermissionPanel(permission) && (
        <PermissionPanel
          state={permission}
          onTurnOnScreen={props.onTurnOnScreen}
          onTurnOnInput={props.onTurnOnInput}
          onRestart={props.onRestart}
        />
      )}
      {inputError !== null && (
        <InputErrorPanel text={inputError} onOpenSettings={props.onOpenInputSettings} onClose={props.onCloseInputError} />
      )}
      {notice && <UpdateNotice notice={notice} onDownload={props.onDownload} />}
      <section className="code-panel">
        <p className="label">{T.CODE_LABEL}</p>
        <p className="code">{formatAccessCode(session.accessCode)}</p>
        <p className="hint">{session.status}</p>
      </section>
      <div className="field">
        <label htmlFor="monitor">{T.MONITOR_LABEL}</label>
        <div className="select-box">
          <select
            id="monitor"
            value={props.selectedMonitor}
            disabled={session.phase === "live"}
            onChange={(event) => props.onSelectMonitor(Number(event.target.value))}
          >
            {monitors.map((m, i) => (
              <option key={`${i}:${m.id}`} value={m.id}>
                {T.monitorOptionText(m, i)}
              </option>
            ))}
          </select>
          <span className="select-shown" aria-hidden="true">
            {chosenMonitorText(monitors, props.selectedMonitor)}
          </span>
        </div>
        <p className="hint">{T.monitorHint(monitors.length)}</p>
      </div>
      <div className="actions">
        <Actions
          phase={session.phase}
          hasPeer={session.hasPeer}
          blocked={notice?.blocked === true}
          onStart={props.onStart}
          onApprove={props.onApprove}
          onReject={props.onReject}
          onEnd={props.onEnd}
        />
      </div>
      {chat.open && <ChatPanel history={chat.history} typed={chat.typed} onTyped={props.onTyped} onSend={props.onSend} />}
      {showsLiveBanner(session) && <div className="live-banner">{T.LIVE_BANNER}</div>}
    </main>
  );
}
