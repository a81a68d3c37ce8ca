// The chat panel of the main view: the history as plain text, an end mark
// scrolled into view after every change of the history, and the input row.
import { type KeyboardEvent, useEffect, useRef } from "react";

import { CHAT_TEXT_MAX } from "../protocol/limits";
import * as T from "../view/texts";
import type { ChatEntry } from "./chat";

export interface ChatPanelProps {
  history: readonly ChatEntry[];
  typed: string;
  onTyped: (text: string) => void;
  onSend: () => void;
}

export function ChatPanel({ history, typed, onTyped, onSend }: ChatPanelProps) {
  const logRef = useRef<HTMLDivElement>(null);

  // Only the log scrolls, until its end mark is in view; scrollIntoView would
  // scroll the page as well and push the header and the clock out of view.
  useEffect(() => {
    const log = logRef.current;
    if (log) log.scrollTop = log.scrollHeight;
  }, [history]);

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== "Enter") return;
    // The Enter that ends an input method's composition (Korean syllables)
    // only commits it; the next Enter sends. Some browsers report that key
    // only by the key code 229.
    if (event.nativeEvent.isComposing || event.keyCode === 229) return;
    event.preventDefault();
    onSend();
  };

  return (
    <section className="chat">
      <p className="label">{T.CHAT_LABEL}</p>
      <div className="chat-log" ref={logRef}>
        {history.length === 0 ? (
          <p className="chat-empty">{T.CHAT_EMPTY}</p>
        ) : (
          history.map((entry, index) => (
            <div key={`${index}:${entry.id}`} className={entry.mine ? "bubble-row mine" : "bubble-row theirs"}>
              <span className="bubble-who">{entry.mine ? T.CHAT_MINE : T.CHAT_THEIRS}</span>
              <p className="bubble">{entry.text}</p>
            </div>
          ))
        )}
        {/* The end mark: the log is scrolled until it is in view. */}
        <div />
      </div>
      <div className="chat-input">
        <input
          type="text"
          value={typed}
          maxLength={CHAT_TEXT_MAX}
          placeholder={T.CHAT_PLACEHOLDER}
          onChange={(event) => onTyped(event.target.value)}
          onKeyDown={onKeyDown}
        />
        <button type="button" className="primary" disabled={typed.trim().length === 0} onClick={onSend}>
          {T.CHAT_SEND}
        </button>
      </div>
    </section>
  );
}
