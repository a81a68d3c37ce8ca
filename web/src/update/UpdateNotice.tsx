// The update notice of the main view; blocked when the running version is
// below the server's lowest supported version. The download button forwards
// its intent; the page's controller opens the address.
import { DOWNLOAD, UPDATE_LABEL, updateNoticeText } from "../view/texts";
import type { UpdateNotice as Notice } from "./check";

export interface UpdateNoticeProps {
  notice: Notice;
  onDownload: () => void;
}

export function UpdateNotice({ notice, onDownload }: UpdateNoticeProps) {
  return (
    <section className={notice.blocked ? "update blocked" : "update"}>
      <p className="label">{UPDATE_LABEL}</p>
      <p className="hint">{updateNoticeText(notice)}</p>
      <button type="button" className="ghost" onClick={onDownload}>
        {DOWNLOAD}
      </button>
    </section>
  );
}
