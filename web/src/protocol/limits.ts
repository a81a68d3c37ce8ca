// The protocol's limits, read from ./limits.json: the one place that the
// pages, the viewer (tools/viewer) and the development server
// (tools/devserver) all take them from. Lengths are UTF-16 code units.
import limits from "./limits.json";

/** Digits of an access code ("created" gives one; the viewer joins with one). */
export const ACCESS_CODE_DIGITS = limits.accessCodeDigits;
/** A chat message's text, in both directions. */
export const CHAT_TEXT_MAX = limits.chatTextMax;
/** A received chat message's id is cut to this length. */
export const CHAT_ID_MAX = limits.chatIdMax;
/** Points of one stroke message; the viewer splits longer strokes. */
export const POINTS_PER_MESSAGE = limits.pointsPerMessage;
/** Points the overlay keeps of one stroke. */
export const POINTS_PER_STROKE = limits.pointsPerStroke;
/** Strokes the overlay keeps. */
export const STROKES_KEPT = limits.strokesKept;
/** A stroke's id is cut to this length. */
export const STROKE_ID_MAX = limits.strokeIdMax;
/** Stroke widths are clamped to this range (pixels of a screen 1,080 pixels high). */
export const WIDTH_MIN = limits.strokeWidthMin;
export const WIDTH_MAX = limits.strokeWidthMax;
/** The supporter's organisation and name (the development server's join message). */
export const SUPPORTER_TEXT_MAX = limits.supporterTextMax;
