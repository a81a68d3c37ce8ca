// The overlay page's behaviour (placeholder until the annotation overlay lands).
import type { Host } from "../host/types";

export function startOverlay(_host: Host): void {}
