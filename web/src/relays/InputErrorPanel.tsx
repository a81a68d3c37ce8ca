// The input-error panel: shown by the main view while the input relay holds a
// rejection text. The text is rendered as plain text.
import { Rich } from "../view/Rich";
import * as T from "../view/texts";

export interface InputErrorPanelProps {
  text: string;
  onOpenSettings: () => void;
  onClose: () => void;
}

export function InputErrorPanel({ text, onOpenSettings, onClose }: InputErrorPanelProps) {
  return (
    <section className="update blocked">
      <p className="label">{T.INPUT_ERROR_LABEL}</p>
      <p className="hint">{text}</p>
      <p className="hint">
        <Rich text={T.INPUT_ERROR_HINT} />
      </p>
      <div className="perm-actions">
        <button type="button" className="ghost" onClick={onOpenSettings}>
          {T.OPEN_INPUT_SETTINGS}
        </button>
        <button type="button" className="ghost" onClick={onClose}>
          {T.CLOSE}
        </button>
      </div>
    </section>
  );
}
