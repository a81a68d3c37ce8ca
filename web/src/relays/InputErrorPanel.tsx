// The input-error panel: shown by the main view while the input relay holds a
// rejection text. The text is rendered as plain text.

export interface InputErrorPanelProps {
  text: string;
  onOpenSettings: () => void;
  onClose: () => void;
}

export function InputErrorPanel({ text, onOpenSettings, onClose }: InputErrorPanelProps) {
  return (
    <section className="update blocked">
      <p className="label">조작이 전달되지 않았습니다</p>
      <p className="hint">{text}</p>
      <p className="hint">
        {"대개 "}
        <strong>손쉬운 사용</strong>
        {" 권한이 빠진 경우입니다. 켜 두셨더라도 앱을 새로 설치했다면 "}
        <strong>껐다 다시 켜야</strong>
        {" 살아납니다."}
      </p>
      <div className="perm-actions">
        <button type="button" className="ghost" onClick={onOpenSettings}>
          손쉬운 사용 열기
        </button>
        <button type="button" className="ghost" onClick={onClose}>
          닫기
        </button>
      </div>
    </section>
  );
}
