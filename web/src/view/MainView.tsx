// The main window's one view, drawn from the session, chat, relay and update
// state it is given. A part whose condition is false is left out entirely.
// Every text from the server, the supporter or a failure is rendered as text.
import type { ChatState } from "../chat/chat";
import { ChatPanel } from "../chat/ChatPanel";
import type { Host } from "../host/types";
import { InputErrorPanel } from "../relays/InputErrorPanel";
import type { SessionSnapshot } from "../session/controller";
import type { UpdateNotice as Notice } from "../update/check";
import { UpdateNotice } from "../update/UpdateNotice";
import { formatAccessCode, formatClock, type MonitorInfo, monitorHint, monitorOptionText } from "./format";
import { InstallPanel, type InstallState, PermissionPanel, type PermissionState, showsInstallPanel, showsPermissionPanel } from "./panels";

export const LIVE_BANNER = "원격 제어 진행 중 · 화면이 공유되고 있습니다";

export interface MainViewProps {
  host: Host;
  session: SessionSnapshot;
  /** The clock time (ms since 1970) the session clock counts to. */
  clockTime: number;
  monitors: readonly MonitorInfo[];
  selectedMonitor: number;
  onSelectMonitor: (id: number) => void;
  permission: PermissionState | null;
  install: InstallState | null;
  inputError: string | null;
  onOpenInputSettings: () => void;
  onCloseInputError: () => void;
  notice: Notice | null;
  chat: ChatState;
  onTyped: (text: string) => void;
  onSend: () => void;
  onStart: () => void;
  onApprove: () => void;
  onReject: () => void;
  onEnd: () => void;
}

function Actions({ phase, hasPeer, blocked, onStart, onApprove, onReject, onEnd }: {
  phase: SessionSnapshot["phase"];
  hasPeer: boolean;
  blocked: boolean;
  onStart: () => void;
  onApprove: () => void;
  onReject: () => void;
  onEnd: () => void;
}) {
  const end = (
    <button type="button" className="danger" onClick={onEnd}>
      즉시 종료
    </button>
  );
  switch (phase) {
    case "idle":
    case "ended":
    case "error":
      // An error keeps the peer; while one exists the end control stays.
      return (
        <>
          <button type="button" className="primary" disabled={blocked} onClick={onStart}>
            지원 받기
          </button>
          {hasPeer && end}
        </>
      );
    case "join_request":
      return (
        <>
          <button type="button" className="primary" onClick={onApprove}>
            접속 승인
          </button>
          <button type="button" className="ghost" onClick={onReject}>
            거절
          </button>
          {end}
        </>
      );
    case "waiting":
    case "live":
      return end;
  }
}

/** In "live", and in "error" while the approved session's peer still exists. */
function showsLiveBanner({ phase, hasPeer, startTime }: SessionSnapshot): boolean {
  return phase === "live" || (phase === "error" && hasPeer && startTime !== null);
}

export function MainView(props: MainViewProps) {
  const { host, session, permission, install, inputError, notice, chat, monitors } = props;
  return (
    <main className="shell">
      <header>
        <h1>Kestova</h1>
        <p className="sub">고객 에이전트</p>
        {session.startTime !== null && (
          <p className="session-clock" title="세션 경과 시간">
            {formatClock(props.clockTime - session.startTime)}
          </p>
        )}
      </header>
      {showsInstallPanel(install) && <InstallPanel host={host} />}
      {showsPermissionPanel(permission) && <PermissionPanel host={host} state={permission!} />}
      {inputError !== null && (
        <InputErrorPanel text={inputError} onOpenSettings={props.onOpenInputSettings} onClose={props.onCloseInputError} />
      )}
      {notice && <UpdateNotice notice={notice} host={host} />}
      <section className="code-panel">
        <p className="label">접속 코드</p>
        <p className="code">{formatAccessCode(session.accessCode)}</p>
        <p className="hint">{session.status}</p>
      </section>
      <div className="field">
        <label htmlFor="monitor">공유할 모니터</label>
        <select
          id="monitor"
          value={props.selectedMonitor}
          disabled={session.phase === "live"}
          onChange={(event) => props.onSelectMonitor(Number(event.target.value))}
        >
          {monitors.map((m, i) => (
            <option key={`${i}:${m.id}`} value={m.id}>
              {monitorOptionText(m, i)}
            </option>
          ))}
        </select>
        <p className="hint">{monitorHint(monitors.length)}</p>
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
      {showsLiveBanner(session) && <div className="live-banner">{LIVE_BANNER}</div>}
    </main>
  );
}
