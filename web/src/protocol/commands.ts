// The native commands the pages call: each command's arguments and, for the
// commands whose answer a page reads, the parser of that answer. Pages call
// commands only through `call` and `fire`, so a command's name, its argument
// keys and the shape of its answer are written down once, here.
import type { Host, PageChannel } from "../host/types";
import { isObject } from "../shared/json";

/** One monitor as get_monitors answers it; `id` is its position in the system's enumeration. */
export interface MonitorInfo {
  id: number;
  name: string;
  left: number;
  top: number;
  width: number;
  height: number;
  is_primary: boolean;
}

/** The answer of get_permissions (the macOS panels; Windows answers `applicable` false). */
export interface PermissionState {
  screen: boolean;
  input: boolean;
  applicable: boolean;
}

/** The part of get_install_state's answer that the page reads. */
export interface InstallState {
  translocated: boolean;
}

/** The arguments of every command the pages call; `undefined` for none. */
export interface CommandArgs {
  // Main page: its own reads, the session and the relays.
  get_monitors: undefined;
  get_permissions: undefined;
  get_install_state: undefined;
  take_join_ticket: undefined;
  start_capture: { monitorId: number };
  stop_stream: undefined;
  attach_frame_channel: { channel: PageChannel };
  frame_ack: { congested: boolean };
  inject_input: { event: unknown };
  show_overlay: { monitorId: number };
  hide_overlay: undefined;
  show_chat_toast: { text: string };
  hide_chat_toast: undefined;
  // Main page: the panels' buttons.
  open_applications_folder: undefined;
  request_screen_permission: undefined;
  open_permission_settings: { which: "screen" | "input" };
  restart_app: undefined;
  // Chat card page.
  open_main_from_toast: undefined;
}

export type Command = keyof CommandArgs;

/** Monitors with the fields the view needs; `is_primary` other than true reads as false. */
export function parseMonitors(answer: unknown): MonitorInfo[] | null {
  if (!Array.isArray(answer)) return null;
  const ok = answer.every(
    (m) =>
      isObject(m) && Number.isInteger(m.id) && typeof m.name === "string" && typeof m.width === "number" && typeof m.height === "number",
  );
  return ok ? (answer as MonitorInfo[]).map((m) => ({ ...m, is_primary: m.is_primary === true })) : null;
}

export function parsePermission(answer: unknown): PermissionState | null {
  if (!isObject(answer)) return null;
  const { screen, input, applicable } = answer;
  if (typeof screen !== "boolean" || typeof input !== "boolean" || typeof applicable !== "boolean") return null;
  return { screen, input, applicable };
}

export function parseInstall(answer: unknown): InstallState | null {
  return isObject(answer) && typeof answer.translocated === "boolean" ? { translocated: answer.translocated } : null;
}

/** A stored ticket, or null when none is stored (an empty text or anything else). */
export function parseTicket(answer: unknown): string | null {
  return typeof answer === "string" && answer !== "" ? answer : null;
}

/** The parsers of the answers the pages read; an answer of the wrong shape parses as null. */
export const ANSWERS = {
  get_monitors: parseMonitors,
  get_permissions: parsePermission,
  get_install_state: parseInstall,
  take_join_ticket: parseTicket,
} satisfies { [C in Command]?: (answer: unknown) => unknown };

/** What a call resolves to: the parsed answer where the pages read it, otherwise nothing. */
export type Answer<C extends Command> = C extends keyof typeof ANSWERS ? ReturnType<(typeof ANSWERS)[C]> : void;

type ArgsOf<C extends Command> = CommandArgs[C] extends undefined ? [] : [args: CommandArgs[C]];

const PARSERS: Partial<Record<Command, (answer: unknown) => unknown>> = ANSWERS;

/**
 * Calls a command; resolves with its parsed answer (nothing to read for a
 * command without a parser), rejects with the command's failure.
 */
export function call<C extends Command>(host: Host, command: C, ...args: ArgsOf<C>): Promise<Answer<C>> {
  const answer = host.invoke<unknown>(command, args[0]);
  const parse = PARSERS[command];
  return (parse ? answer.then(parse) : answer) as Promise<Answer<C>>;
}

/** Calls a command whose answer and failure nobody looks at. */
export function fire<C extends Command>(host: Host, command: C, ...args: ArgsOf<C>): void {
  host.invoke(command, args[0]).catch(() => {});
}
