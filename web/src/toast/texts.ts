// The chat card page's text, exactly as the customer reads it.

/** Shown when a "chat-toast" event carries no text (toast.html shows it before the first event). */
export const DEFAULT_CARD_TEXT = "새 메시지가 도착했습니다.";
