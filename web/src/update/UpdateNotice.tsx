// The update notice of the main view; blocked when the running version is
// below the server's lowest supported version.
import type { Host } from "../host/types";
import type { UpdateNotice as Notice } from "./check";

export interface UpdateNoticeProps {
  notice: Notice;
  host: Host;
}

export function updateNoticeText(notice: Notice): string {
  const tail = notice.blocked
    ? " 이 버전으로는 지원을 시작할 수 없습니다. 설치한 뒤 프로그램을 다시 실행해 주세요."
    : " 설치를 권장합니다.";
  return `새 버전 ${notice.latest}이 나왔습니다. 현재 버전은 ${notice.current}입니다.${tail}`;
}

export function UpdateNotice({ notice, host }: UpdateNoticeProps) {
  const download = () => {
    host.openUrl(notice.downloadUrl).catch(() => {});
  };
  return (
    <section className={notice.blocked ? "update blocked" : "update"}>
      <p className="label">업데이트</p>
      <p className="hint">{updateNoticeText(notice)}</p>
      <button type="button" className="ghost" onClick={download}>
        새 버전 내려받기
      </button>
    </section>
  );
}
