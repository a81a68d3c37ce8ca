// The chat card page: shows the text of the latest "chat-toast" event as
// plain text and brings the main window back when the card is clicked.
import type { Host } from "../host/types";
import { fire } from "../protocol/commands";
import { DEFAULT_CARD_TEXT } from "./texts";

export function cardText(payload: unknown): string {
  return typeof payload === "string" && payload.length > 0 ? payload : DEFAULT_CARD_TEXT;
}

export function startToast(host: Host, doc: Document = document): void {
  const text = doc.getElementById("text");
  const card = doc.getElementById("open");
  void host.listen<unknown>("chat-toast", (event) => {
    if (text) text.textContent = cardText(event.payload);
  });
  card?.addEventListener("click", () => {
    fire(host, "open_main_from_toast");
  });
}
