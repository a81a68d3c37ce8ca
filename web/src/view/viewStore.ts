// The items the main view keeps itself, plus the update notice it shows.
import type { InstallState, MonitorInfo, PermissionState } from "../protocol/commands";
import { Store } from "../shared/store";
import type { UpdateNotice } from "../update/check";

export interface ViewState {
  monitors: readonly MonitorInfo[];
  /** The monitor currently selected: what start_capture and show_overlay are given. */
  selected: number;
  permission: PermissionState | null;
  install: InstallState | null;
  notice: UpdateNotice | null;
}

export class ViewStore extends Store<ViewState> {
  constructor() {
    super({ monitors: [], selected: 0, permission: null, install: null, notice: null });
  }

  update(change: Partial<ViewState>): void {
    this.set({ ...this.getSnapshot(), ...change });
  }

  get selected(): number {
    return this.getSnapshot().selected;
  }
}
