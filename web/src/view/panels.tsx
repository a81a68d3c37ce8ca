// The macOS panels of the main view: moving the app out of its temporary
// location, and turning on screen recording and accessibility. Each button
// forwards its intent; the page's controller runs the commands.
import type { InstallState, PermissionState } from "../protocol/commands";
import { Rich } from "./Rich";
import * as T from "./texts";

export function showsInstallPanel(state: InstallState | null): boolean {
  return state !== null && state.translocated;
}

export function showsPermissionPanel(state: PermissionState | null): state is PermissionState {
  return state !== null && state.applicable && (!state.screen || !state.input);
}

export function InstallPanel({ onOpenApplicationsFolder }: { onOpenApplicationsFolder: () => void }) {
  return (
    <section className="update blocked">
      <p className="label">{T.INSTALL_LABEL}</p>
      <p className="hint">
        <Rich text={T.INSTALL_WHERE} />
      </p>
      <p className="hint">
        <Rich text={T.INSTALL_MOVE} />
      </p>
      <div className="perm-actions">
        <button type="button" className="ghost" onClick={onOpenApplicationsFolder}>
          {T.OPEN_APPLICATIONS_FOLDER}
        </button>
      </div>
    </section>
  );
}

function permissionHint({ screen, input }: PermissionState): string {
  if (!screen && !input) return T.PERMISSION_HINT_BOTH;
  if (!input) return T.PERMISSION_HINT_INPUT;
  return T.PERMISSION_HINT_SCREEN;
}

export interface PermissionPanelProps {
  state: PermissionState;
  onTurnOnScreen: () => void;
  onTurnOnInput: () => void;
  onRestart: () => void;
}

export function PermissionPanel({ state, onTurnOnScreen, onTurnOnInput, onRestart }: PermissionPanelProps) {
  return (
    <section className="update blocked">
      <p className="label">{T.PERMISSION_LABEL}</p>
      <p className="hint">{permissionHint(state)}</p>
      <div className="perm-actions">
        {!state.screen && (
          <button type="button" className="ghost" onClick={onTurnOnScreen}>
            {T.TURN_ON_SCREEN}
          </button>
        )}
        {!state.input && (
          <button type="button" className="ghost" onClick={onTurnOnInput}>
            {T.TURN_ON_INPUT}
          </button>
        )}
        {!state.screen && (
          <button type="button" className="primary" onClick={onRestart}>
            {T.RESTART}
          </button>
        )}
      </div>
      {!state.screen && <p className="hint">{T.RESTART_HINT}</p>}
    </section>
  );
}
