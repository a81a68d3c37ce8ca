// A text with emphasis (see ./texts.ts): plain parts as text, { strong }
// parts in bold.
import type { RichText } from "./texts";

export function Rich({ text }: { text: RichText }) {
  return text.map((part, i) => (typeof part === "string" ? part : <strong key={i}>{part.strong}</strong>));
}
