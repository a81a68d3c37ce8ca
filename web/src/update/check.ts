// The update check: once per page load the main page asks the support server
// for the newest and the lowest supported agent version. Every failure ends
// the check silently.
import type { Host } from "../host/types";
import { supportHost } from "../session/config";
import { STATUS_UPDATE_BLOCKED } from "../session/texts";
import { isObject } from "../shared/json";
import { compareVersions } from "./version";

export interface UpdateNotice {
  current: string;
  latest: string;
  downloadUrl: string;
  blocked: boolean;
}

/** "https://" + the support server's host, no path, no trailing slash. */
export function updateBaseUrl(host: string = supportHost()): string {
  return `https://${host}`;
}

export function platformOf(userAgent: string): "macos" | "windows" {
  return userAgent.includes("Mac") ? "macos" : "windows";
}

export type FetchLike = (url: string, init: RequestInit) => Promise<Pick<Response, "ok" | "status" | "json">>;

export interface UpdateCheckOptions {
  host: Host;
  fetch?: FetchLike;
  userAgent?: string;
  baseUrl?: string;
  /** Receives the notice once, when there is one. */
  onNotice: (notice: UpdateNotice) => void;
  /** Writes the main page's status text (blocked case only). */
  setStatus: (text: string) => void;
}

/** Runs the check; answers the notice it set, or null. Never rejects. */
export async function runUpdateCheck(options: UpdateCheckOptions): Promise<UpdateNotice | null> {
  try {
    const baseUrl = options.baseUrl ?? updateBaseUrl();
    const doFetch: FetchLike = options.fetch ?? ((url, init) => globalThis.fetch(url, init));
    const current = await options.host.getVersion();
    const platform = platformOf(options.userAgent ?? globalThis.navigator?.userAgent ?? "");
    const response = await doFetch(`${baseUrl}/api/agent/latest?platform=${platform}`, { cache: "no-store" });
    if (!response.ok || response.status < 200 || response.status > 299) return null;
    const answer: unknown = await response.json();
    const notice = noticeFrom(answer, current, baseUrl);
    if (!notice) return null;
    options.onNotice(notice);
    if (notice.blocked) options.setStatus(STATUS_UPDATE_BLOCKED);
    return notice;
  } catch {
    return null;
  }
}

/** The notice an answer gives for the running version, or null for none. */
export function noticeFrom(answer: unknown, current: string, baseUrl: string): UpdateNotice | null {
  if (!isObject(answer)) return null;
  const { latest, minSupported, setup } = answer;
  if (typeof latest !== "string" || latest.length === 0) return null;
  if (minSupported !== undefined && minSupported !== null && typeof minSupported !== "string") return null;
  const blocked = typeof minSupported === "string" && compareVersions(current, minSupported) === -1;
  if (!blocked && compareVersions(current, latest) >= 0) return null;
  let downloadUrl = baseUrl;
  if (typeof setup === "object" && setup !== null) {
    const url = (setup as { url?: unknown }).url;
    // Only a path is taken: appended to the base address, a text such as
    // "@other.example/x" would otherwise move the link to another host.
    if (typeof url === "string" && url.startsWith("/")) downloadUrl = baseUrl + url;
  }
  return { current, latest, downloadUrl, blocked };
}
