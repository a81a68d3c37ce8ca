// Shared test equipment: a raw DevTools-protocol client for one page of the
// agent's web engine (reached on the loopback debugging port that tests
// enable), and small helpers for waiting and free ports.
import { createServer } from "node:net";

import WebSocket from "ws";

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** A free TCP port on loopback. */
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on("error", reject);
  });
}

/** One page's DevTools connection: protocol calls and evaluation. */
export class DevToolsPage {
  constructor(webSocketUrl) {
    this.webSocketUrl = webSocketUrl;
    this.nextId = 1;
    this.waiting = new Map();
  }

  async open() {
    this.ws = new WebSocket(this.webSocketUrl, { perMessageDeflate: false });
    await new Promise((resolve, reject) => {
      this.ws.once("open", resolve);
      this.ws.once("error", reject);
    });
    this.ws.on("message", (data) => {
      const m = JSON.parse(String(data));
      const w = this.waiting.get(m.id);
      if (!w) return;
      this.waiting.delete(m.id);
      if (m.error) w.reject(new Error(m.error.message));
      else w.resolve(m.result);
    });
    return this;
  }

  call(method, params = {}) {
    const id = this.nextId++;
    this.ws.send(JSON.stringify({ id, method, params }));
    return new Promise((resolve, reject) => this.waiting.set(id, { resolve, reject }));
  }

  /** Evaluates an expression in the page (awaiting a promise) and answers its JSON value. */
  async evaluate(expression) {
    const r = await this.call("Runtime.evaluate", { expression, awaitPromise: true, returnByValue: true });
    if (r.exceptionDetails) {
      const d = r.exceptionDetails;
      throw new Error(`page exception: ${d.text} ${d.exception?.description ?? ""}`);
    }
    return r.result.value;
  }

  close() {
    this.ws?.close();
  }
}
