// The main page as it ships (root view, real style sheet, real modules) over
// the page's own fakes: the host, the signalling socket and the peer. Tests in
// real Chromium load it and drive the server's side through `window.fixture`.
// The query "?panels" makes the host answer with the macOS panels shown and
// "?blocked" makes the update check answer with a blocked version; "?two-monitors"
// gives two monitors, the second (a named 2560×1440 one) primary.
import "../src/styles/main.css";

import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

import { AgentRoot } from "../src/app/AgentRoot";
import { MainPage } from "../src/app/mainPage";
import type { SignallingSocket } from "../src/session/controller";
import { FakeHost } from "../src/testing/fakeHost";
import { FakePeer } from "../src/testing/fakePeer";
import { FakeSocket } from "../src/testing/fakeSocket";

const query = new URLSearchParams(location.search);
const host = new FakeHost();
host.respond(
  "get_monitors",
  query.has("two-monitors")
    ? [
        { id: 0, name: "Monitor 1", left: 0, top: 0, width: 1920, height: 1080, is_primary: false },
        { id: 1, name: "DELL U2723QE", left: 1920, top: 0, width: 2560, height: 1440, is_primary: true },
      ]
    : [{ id: 0, name: "Monitor 1", left: 0, top: 0, width: 1920, height: 1080, is_primary: true }],
);
host.respond(
  "get_permissions",
  query.has("panels") ? { screen: false, input: false, applicable: true } : { screen: true, input: true, applicable: false },
);
host.respond("get_install_state", { translocated: query.has("panels") });
const latest = query.has("blocked") ? { latest: "0.9.0", minSupported: "0.6.0" } : { latest: "0.5.2" };

const page = new MainPage({
  host,
  url: "wss://support.test/ws",
  fetch: async () => ({ ok: true, status: 200, json: async () => latest }),
  userAgent: navigator.userAgent,
  createSocket: (url) => new FakeSocket(url) as unknown as SignallingSocket,
  createPeer: (configuration) => new FakePeer(configuration) as unknown as RTCPeerConnection,
});

const fixture = {
  host,
  session: () => page.session.getSnapshot(),
  sockets: () => FakeSocket.instances.length,
  socket: () => FakeSocket.last(),
  /** The types of what the newest socket sent. */
  sent: () => FakeSocket.last().sentTypes(),
  open: () => FakeSocket.last().open(),
  receive: (message: unknown) => FakeSocket.last().receive(message),
  peer: () => FakePeer.last(),
  /** Texts the page sent on the newest peer's "chat" channel. */
  chatSent: () =>
    FakePeer.last()
      .channel("chat")
      .sent.map((m) => (JSON.parse(String(m)) as { text: string }).text),
};

declare global {
  interface Window {
    fixture: typeof fixture;
  }
}
window.fixture = fixture;

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <AgentRoot page={page} />
  </StrictMode>,
);
