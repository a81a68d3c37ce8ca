// Records a session teardown into one ordered log: the peer's own operations
// (already appended to `log`), the teardown commands, the socket's sends by
// message type and its close.
import type { FakeHost } from "./fakeHost";
import type { FakeSocket } from "./fakeSocket";

export const TEARDOWN_COMMANDS = ["hide_chat_toast", "hide_overlay", "stop_stream"] as const;

export function recordTeardown(log: string[], host: FakeHost, sock: FakeSocket): void {
  log.length = 0;
  for (const cmd of TEARDOWN_COMMANDS) host.respond(cmd, () => void log.push(`invoke:${cmd}`));
  const send = sock.send.bind(sock);
  sock.send = (data: string) => {
    log.push(`send:${JSON.parse(data).type}`);
    send(data);
  };
  const close = sock.close.bind(sock);
  sock.close = () => {
    log.push("socket:close");
    close();
  };
}
