// The macOS panels of the main view: moving the app out of its temporary
// location, and turning on screen recording and accessibility. Their buttons
// invoke commands without looking at the answers.
import type { Host } from "../host/types";

export interface PermissionState {
  screen: boolean;
  input: boolean;
  applicable: boolean;
}

export interface InstallState {
  translocated: boolean;
}

const fire = (host: Host, command: string, args?: Record<string, unknown>) => {
  host.invoke(command, args).catch(() => {});
};

export function showsInstallPanel(state: InstallState | null): boolean {
  return state !== null && state.translocated === true;
}

export function showsPermissionPanel(state: PermissionState | null): boolean {
  return state !== null && state.applicable === true && (state.screen === false || state.input === false);
}

export function InstallPanel({ host }: { host: Host }) {
  return (
    <section className="update blocked">
      <p className="label">먼저 옮겨 주세요</p>
      <p className="hint">
        {"앱이 "}
        <strong>임시 위치</strong>
        {"에서 실행 중입니다. 이 상태로는 화면 기록 권한을 켜도 저장되지 않습니다 — 실행할 때마다 위치가 바뀌어 맥이 다른 앱으로 봅니다."}
      </p>
      <p className="hint">
        <strong>Kestova Agent</strong>
        {"를 "}
        <strong>응용 프로그램</strong>
        {" 폴더로 끌어다 놓은 뒤 거기서 실행해 주세요."}
      </p>
      <div className="perm-actions">
        <button type="button" className="ghost" onClick={() => fire(host, "open_applications_folder")}>
          응용 프로그램 폴더 열기
        </button>
      </div>
    </section>
  );
}

function permissionHint({ screen, input }: PermissionState): string {
  if (!screen && !input) return "화면 기록과 손쉬운 사용을 켜야 화면이 보이고 조작이 됩니다.";
  if (!input) return "손쉬운 사용을 켜야 지원자가 마우스·키보드를 쓸 수 있습니다.";
  return "화면 기록을 켜야 지원자에게 화면이 보입니다.";
}

export function PermissionPanel({ host, state }: { host: Host; state: PermissionState }) {
  const turnOnScreen = () => {
    host.invoke("request_screen_permission").then(
      () => fire(host, "open_permission_settings", { which: "screen" }),
      () => {},
    );
  };
  return (
    <section className="update blocked">
      <p className="label">맥에서 한 번만 해 주실 일</p>
      <p className="hint">{permissionHint(state)}</p>
      <div className="perm-actions">
        {!state.screen && (
          <button type="button" className="ghost" onClick={turnOnScreen}>
            화면 기록 켜기
          </button>
        )}
        {!state.input && (
          <button type="button" className="ghost" onClick={() => fire(host, "open_permission_settings", { which: "input" })}>
            손쉬운 사용 켜기
          </button>
        )}
        {!state.screen && (
          <button type="button" className="primary" onClick={() => fire(host, "restart_app")}>
            앱 다시 시작
          </button>
        )}
      </div>
      {!state.screen && <p className="hint">화면 기록은 앱을 다시 시작해야 반영됩니다.</p>}
    </section>
  );
}
