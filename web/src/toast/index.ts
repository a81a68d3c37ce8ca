// The chat card page's behaviour (placeholder until the chat card lands).
import type { Host } from "../host/types";

export function startToast(_host: Host): void {}
