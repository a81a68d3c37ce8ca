// The status lines of the main page's code panel, exactly as the customer
// reads them: the session's, the peer's, the overlay's and the update check's.
import type { Requester } from "../protocol/signalling";

export const STATUS_INITIAL = "지원 받기를 누르면 접속 코드가 발급됩니다.";
export const STATUS_CONNECTING = "시그널링 서버에 연결 중…";
export const STATUS_CODE_ISSUED = "접속 코드를 지원자에게 알려주세요. 연결을 기다리는 중…";
export const STATUS_JOIN_REQUEST_ANONYMOUS = "지원자가 접속을 요청했습니다. 승인하면 바로 화면이 공유됩니다.";
export const STATUS_LIVE = "원격 지원이 진행 중입니다. 언제든지 즉시 종료할 수 있습니다.";
export const STATUS_APPROVING = "화면 공유를 시작하는 중입니다…";
export const STATUS_SHARING_FAILED = "화면 공유를 시작하지 못했습니다.";
export const STATUS_REJECTED = "접속을 거절했습니다. 다시 대기 중입니다.";
export const STATUS_PEER_LEFT = "지원자 연결이 끊어졌습니다. 같은 코드로 다시 접속을 기다립니다.";
export const STATUS_ENDED_BY_SERVER = "세션이 종료되었습니다. 지원 받기를 다시 눌러 새 코드를 받아 주세요.";
export const STATUS_ENDED_BY_CUSTOMER = "지원을 종료했습니다.";
export const STATUS_SOCKET_CLOSED = "시그널링 연결이 끊겼습니다.";
export const STATUS_SIGNAL_TOO_EARLY = "연결 준비가 끝나기 전에 응답이 도착했습니다. 다시 시도해 주세요.";
export const STATUS_ICE_RESTART = "연결이 지연되고 있어 경로를 다시 찾는 중입니다…";
export const STATUS_ICE_RESTART_FAILED = "연결에 실패했습니다. 즉시 종료 후 다시 시도해 주세요.";
export const STATUS_UPDATE_BLOCKED = "업데이트가 필요합니다. 새 버전을 설치한 뒤 다시 실행해 주세요.";

export const joinRequested = (who: Requester | null): string =>
  who ? `${who.org} ${who.name} 님이 접속을 요청했습니다. 맞는지 확인한 뒤 승인해 주세요.` : STATUS_JOIN_REQUEST_ANONYMOUS;
export const socketFailed = (url: string): string => `시그널링 연결 실패: ${url}`;
export const messageFailed = (error: string): string => `서버 메시지를 처리하지 못했습니다: ${error}`;
export const peerSetUpFailed = (error: string): string => `연결 준비에 실패했습니다: ${error}`;
export const captureFailed = (error: string): string => `화면 캡처를 시작하지 못했습니다: ${error}`;
export const overlayFailed = (error: string): string => `화면 표시를 열지 못했습니다: ${error}`;
