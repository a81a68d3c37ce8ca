// The development server over real TLS on loopback: the update answer with
// its cross-origin headers, the viewer's files, and both sides of /ws.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { request } from "node:https";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import WebSocket from "ws";

// @ts-expect-error plain ES module of the development server
import { createDevServer, defaultLatest, normaliseLatest } from "./server.mjs";

const dir = mkdtempSync(join(tmpdir(), "kestova-devserver-test-"));
let ca: Buffer;
const servers: any[] = [];

// Making the certificate runs openssl several times: on a loaded machine
// that takes longer than a hook's default ten seconds.
beforeAll(() => {
  execFileSync(join(__dirname, "make-cert.sh"), [join(dir, "cert")]);
  ca = readFileSync(join(dir, "cert", "cert.pem"));
}, 120_000);
afterAll(async () => {
  for (const s of servers) await s.close();
  rmSync(dir, { recursive: true, force: true });
});

/** TLS options of the test's sockets: the test CA, and the name the certificate was made for. */
const tls = () => ({ ca, servername: "localhost" });

/** Polls a condition on the event loop (no fixed sleeps). */
async function until(check: () => boolean) {
  for (let i = 0; i < 500 && !check(); i++) await new Promise((r) => setTimeout(r, 10));
  expect(check()).toBe(true);
}

async function start(options: Record<string, unknown> = {}) {
  const dev = createDevServer({
    cert: readFileSync(join(dir, "cert", "server.pem")),
    key: readFileSync(join(dir, "cert", "server-key.pem")),
    log: () => {},
    ...options,
  });
  servers.push(dev);
  const { port } = await dev.listen(0, "127.0.0.1");
  return { dev, port };
}

function get(port: number, path: string, method = "GET", headers: Record<string, string> = {}, body?: string) {
  return new Promise<{ status: number; headers: Record<string, unknown>; body: string }>((resolve, reject) => {
    const req = request({ host: "127.0.0.1", port, path, method, headers, ca, servername: "localhost" }, (res) => {
      let text = "";
      res.on("data", (c) => (text += c));
      res.on("end", () => resolve({ status: res.statusCode ?? 0, headers: res.headers, body: text }));
    });
    req.on("error", reject);
    req.end(body);
  });
}

describe("update answer", () => {
  it("answers the running version by default, uncached, readable from any origin", async () => {
    const { port } = await start();
    const r = await get(port, "/api/agent/latest?platform=windows", "GET", { origin: "kestova://localhost" });
    expect(r.status).toBe(200);
    expect(JSON.parse(r.body)).toEqual(defaultLatest().body);
    expect(JSON.parse(r.body).latest).toBe(JSON.parse(readFileSync(join(__dirname, "../../package.json"), "utf8")).version);
    expect(r.headers["access-control-allow-origin"]).toBe("*");
    expect(r.headers["cache-control"]).toBe("no-store");
  });

  it("allows only the configured agent origins when given", async () => {
    const { port } = await start({ agentOrigins: ["kestova://localhost"] });
    const good = await get(port, "/api/agent/latest?platform=macos", "GET", { origin: "kestova://localhost" });
    expect(good.headers["access-control-allow-origin"]).toBe("kestova://localhost");
    const bad = await get(port, "/api/agent/latest?platform=macos", "GET", { origin: "https://evil.example" });
    expect(bad.headers["access-control-allow-origin"]).toBeUndefined();
    const pre = await get(port, "/api/agent/latest", "OPTIONS", { origin: "kestova://localhost", "access-control-request-method": "GET" });
    expect(pre.status).toBe(204);
    expect(pre.headers["access-control-allow-origin"]).toBe("kestova://localhost");
  });

  it.each([
    ["a blocking answer", { latest: "0.6.0", minSupported: "0.6.0" }, 200, '{"latest":"0.6.0","minSupported":"0.6.0"}'],
    ["a server failure", { status: 500, body: { latest: "9.9.9" } }, 500, '{"latest":"9.9.9"}'],
    ["a body that is not JSON", { status: 200, body: "<html>" }, 200, "<html>"],
  ])("serves %s as configured through the control API", async (_name, value, status, body) => {
    const { port } = await start();
    const set = await get(port, "/api/dev/latest", "POST", { "content-type": "application/json" }, JSON.stringify(value));
    expect(set.status).toBe(200);
    const r = await get(port, "/api/agent/latest?platform=windows");
    expect([r.status, r.body]).toEqual([status, body]);
    const seen = JSON.parse((await get(port, "/api/dev/update-requests")).body);
    expect(seen).toEqual([{ platform: "windows", origin: null }]);
  });

  it.each([
    [{ latest: "1.0.0" }, { status: 200, body: { latest: "1.0.0" } }],
    [{ status: 404 }, { status: 404, body: null }],
    [
      { status: 42, body: {} },
      { status: 200, body: {} },
    ],
  ])("normalises %j", (value, expected) => {
    expect(normaliseLatest(value)).toEqual(expected);
  });
});

describe("viewer files", () => {
  it.each([
    ["/", 200, "text/html"],
    ["/viewer.mjs", 200, "text/javascript"],
    ["/packet.mjs", 200, "text/javascript"],
    ["/viewer.test.ts", 404, "application/json"],
    ["/../devserver/hub.mjs", 404, "application/json"],
    ["/%2e%2e/devserver/hub.mjs", 404, "application/json"],
    ["/nothing.html", 404, "application/json"],
    ["/web/src/protocol/limits.json", 200, "application/json"],
    ["/web/src/protocol/limits.ts", 404, "application/json"],
    ["/web/src/protocol/chat.ts", 404, "application/json"],
  ])("%s → %d", async (path, status, type) => {
    const { port } = await start();
    const r = await get(port, path);
    expect(r.status).toBe(status);
    expect(String(r.headers["content-type"])).toContain(type);
  });

  it("serves the pages' protocol limits at the path the viewer imports them from", async () => {
    const { port } = await start();
    const r = await get(port, "/web/src/protocol/limits.json");
    const file = JSON.parse(readFileSync(join(__dirname, "../../web/src/protocol/limits.json"), "utf8"));
    expect(JSON.parse(r.body)).toEqual(file);
    // The viewer resolves its import against its own address, the server's root.
    const viewerSource = readFileSync(join(__dirname, "../viewer/messages.mjs"), "utf8");
    const imported = /from "([^"]+limits\.json)"/.exec(viewerSource)![1];
    expect(new URL(imported, `https://127.0.0.1:${port}/messages.mjs`).pathname).toBe("/web/src/protocol/limits.json");
  });
});

describe("signalling socket", () => {
  const open = (port: number) =>
    new Promise<WebSocket>((resolve, reject) => {
      const ws = new WebSocket(`wss://127.0.0.1:${port}/ws`, tls());
      ws.once("open", () => resolve(ws));
      ws.once("error", reject);
    });
  const next = (ws: WebSocket) => new Promise<any>((resolve) => ws.once("message", (d) => resolve(JSON.parse(d.toString()))));

  it("pairs an agent and a supporter by code and relays signals after approval", async () => {
    const { dev, port } = await start({ iceServers: [{ urls: "stun:192.0.2.1" }] });
    const agent = await open(port);
    let m = next(agent);
    agent.send(JSON.stringify({ type: "hello", role: "agent" }));
    const created = await m;
    expect(created.type).toBe("created");
    expect(created.code).toMatch(/^\d{8}$/);
    expect(created.iceServers).toEqual([{ urls: "stun:192.0.2.1" }]);

    const supporter = await open(port);
    const joined = next(supporter);
    m = next(agent);
    supporter.send(JSON.stringify({ type: "join", code: created.code, who: { org: "K", name: "N" } }));
    expect((await joined).type).toBe("joined");
    expect(await m).toEqual({ type: "join_request", who: { org: "K", name: "N" } });

    const approved = next(supporter);
    agent.send(JSON.stringify({ type: "approve" }));
    expect(await approved).toEqual({ type: "approved" });
    const offer = next(supporter);
    agent.send(JSON.stringify({ type: "signal", payload: { kind: "offer", sdp: "v=0" } }));
    expect(await offer).toEqual({ type: "signal", payload: { kind: "offer", sdp: "v=0" } });

    const ended = next(supporter);
    agent.send(JSON.stringify({ type: "leave" }));
    agent.close();
    expect(await ended).toEqual({ type: "ended" });
    await until(() => dev.hub.snapshot().finished[0]?.agentConnected === false);
    const snap = dev.hub.snapshot();
    expect(snap.finished.map((s: any) => [s.code, s.left, s.agentConnected])).toEqual([[created.code, true, false]]);
    supporter.close();
  });

  it("issues tickets that approve the agent's session at its hello", async () => {
    const { port } = await start();
    const r = JSON.parse((await get(port, "/api/dev/tickets", "POST", {}, '{"org":"K","name":"N"}')).body);
    expect(r.ticket.length).toBeGreaterThanOrEqual(20);
    expect(r.link).toBe(`kestova://join?t=${r.ticket}`);
    const agent = await open(port);
    const msgs: any[] = [];
    agent.on("message", (d) => msgs.push(JSON.parse(d.toString())));
    agent.send(JSON.stringify({ type: "hello", role: "agent", ticket: r.ticket }));
    const supporter = await open(port);
    const sm: any[] = [];
    supporter.on("message", (d) => sm.push(JSON.parse(d.toString())));
    supporter.send(JSON.stringify({ type: "join", ticket: r.ticket }));
    await until(() => msgs.length >= 2 && sm.length >= 2);
    expect(msgs.map((x) => x.type)).toEqual(["created", "approved"]);
    expect(sm.map((x) => x.type)).toEqual(["joined", "approved"]);
    agent.close();
    supporter.close();
  });

  it("refuses other paths", async () => {
    const { port } = await start();
    await expect(
      new Promise((resolve, reject) => {
        const ws = new WebSocket(`wss://127.0.0.1:${port}/other`, tls());
        ws.once("open", resolve);
        ws.once("error", reject);
      }),
    ).rejects.toThrow();
  });
});
