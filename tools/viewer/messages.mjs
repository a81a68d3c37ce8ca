// Builders of the messages the viewer sends on the data channels: input
// events ("input"), chat messages ("chat") and annotation messages ("tools"),
// plus the reader of incoming chat messages. The limits are the pages' own
// (the development server serves the file at the same path below its root).
import limits from "../../web/src/protocol/limits.json" with { type: "json" };

export { limits };

const clamp01 = (v) => (v < 0 ? 0 : v > 1 ? 1 : v);

/**
 * Maps a pointer position onto the shared picture: 0..1 from the left and top
 * edges of the drawn picture, clamped.
 * @param {{left: number, top: number, width: number, height: number}} rect
 */
export function normalise(clientX, clientY, rect) {
  const w = rect.width > 0 ? rect.width : 1;
  const h = rect.height > 0 ? rect.height : 1;
  return { x: clamp01((clientX - rect.left) / w), y: clamp01((clientY - rect.top) / h) };
}

/** DOM MouseEvent.button → the agent's button text. */
export function buttonName(button) {
  return button === 2 ? "right" : button === 1 ? "middle" : "left";
}

export function mouseMove(x, y) {
  return { type: "mouse_move", x, y };
}

/** @param {"mouse_down"|"mouse_up"} type */
export function mouseButton(type, button, x, y) {
  return { type, button: buttonName(button), x, y };
}

export function mouseWheel(deltaX, deltaY, x, y) {
  return { type: "mouse_wheel", deltaX, deltaY, x, y };
}

/** @param {"key_down"|"key_up"} type @param {KeyboardEvent|object} e */
export function keyEvent(type, e) {
  return {
    type,
    key: String(e.key),
    code: String(e.code),
    ctrlKey: Boolean(e.ctrlKey),
    altKey: Boolean(e.altKey),
    shiftKey: Boolean(e.shiftKey),
    metaKey: Boolean(e.metaKey),
  };
}

export function textEvent(text) {
  return { type: "text", text: String(text) };
}

/** A message id: eight random base-36 digits then the time in base 36. */
export function messageId(now, random = Math.random) {
  return random().toString(36).slice(2, 10) + now.toString(36);
}

/** A chat message, or null when the trimmed text is empty. Cut to the chat text limit. */
export function chatMessage(text, now, random = Math.random) {
  const cut = String(text).trim().slice(0, limits.chatTextMax);
  if (!cut) return null;
  return { kind: "chat", id: messageId(now, random), text: cut, at: now };
}

/** Reads an incoming chat message's text; null for anything that is not one. */
export function readChat(data) {
  if (typeof data !== "string") return null;
  let value;
  try {
    value = JSON.parse(data);
  } catch {
    return null;
  }
  if (!value || typeof value !== "object" || value.kind !== "chat") return null;
  if (typeof value.id !== "string" || typeof value.text !== "string" || value.text === "") return null;
  return { id: value.id, text: value.text };
}

/**
 * The stroke messages for a list of points: one message per `pointsPerMessage` points, all
 * with the same id so the overlay appends them to one stroke.
 */
export function strokeMessages(id, color, width, points) {
  const out = [];
  const step = limits.pointsPerMessage;
  for (let i = 0; i < points.length; i += step) {
    out.push({ kind: "stroke", id, color, width, points: points.slice(i, i + step).map((p) => ({ x: p.x, y: p.y })) });
  }
  return out;
}

export function laser(x, y, color) {
  return { kind: "laser", x, y, color };
}

export const laserHide = () => ({ kind: "laser_hide" });
export const undo = () => ({ kind: "undo" });
export const clear = () => ({ kind: "clear" });

/** "#" and six hexadecimal digits: the only colour form the overlay takes. */
export function isColour(text) {
  return typeof text === "string" && /^#[0-9a-fA-F]{6}$/.test(text);
}
