// The development support server: TLS, the signalling socket at /ws (agents
// and supporters), the update answer at /api/agent/latest, the viewer page,
// and a small control API under /api/dev/ for tests and the run command.
//
//   node tools/devserver/server.mjs --cert DIR [--host 127.0.0.1] [--port 8443]
//       [--latest JSON] [--agent-origin ORIGIN]... [--ice-servers JSON]
//
// DIR holds server.pem and server-key.pem (tools/devserver/make-cert.sh).
// On start it prints one JSON line {"listening": "https://host:port"}, then
// one line "access code: NNNNNNNN" for every session an agent opens.

import { readdirSync, readFileSync } from "node:fs";
import { createServer } from "node:https";
import { dirname, extname, join } from "node:path";
import { fileURLToPath } from "node:url";

import { WebSocketServer } from "ws";

import limits from "../../web/src/protocol/limits.json" with { type: "json" };
import { Hub } from "./hub.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const viewerDir = join(here, "..", "viewer");
// The protocol's limits, shared with the pages: the viewer imports them by the
// same relative path that it has in the repository.
const LIMITS_PATH = "/web/src/protocol/limits.json";
const limitsFile = join(here, "..", "..", LIMITS_PATH);
const MAX_WS_MESSAGE = 1 << 20;
const MAX_BODY = 64 * 1024;

const CONTENT_TYPES = {
  ".html": "text/html; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
};

function repoVersion() {
  try {
    return JSON.parse(readFileSync(join(here, "..", "..", "package.json"), "utf8")).version;
  } catch {
    return "0.0.0";
  }
}

/** The default update answer: the running version is the newest, nothing is blocked. */
export function defaultLatest() {
  const version = repoVersion();
  return { status: 200, body: { latest: version, minSupported: null, setup: { url: `/download/kestova-agent-${version}.exe` } } };
}

/**
 * Normalises a configured update answer. Accepts {status?, body?} or a bare
 * body object; a string body is served as it stands (to show a non-JSON answer).
 */
export function normaliseLatest(value) {
  if (value && typeof value === "object" && ("body" in value || "status" in value)) {
    const status = Number.isInteger(value.status) && value.status >= 100 && value.status <= 599 ? value.status : 200;
    return { status, body: value.body ?? null };
  }
  return { status: 200, body: value };
}

/** The viewer's static files: only plain files directly in tools/viewer with a known type. */
function viewerFiles() {
  const files = new Map();
  for (const name of readdirSync(viewerDir)) {
    const type = CONTENT_TYPES[extname(name)];
    if (!type || name.includes(".test.")) continue;
    files.set(name, type);
  }
  return files;
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    let size = 0;
    const chunks = [];
    req.on("data", (chunk) => {
      size += chunk.length;
      if (size > MAX_BODY) {
        reject(new Error("body too large"));
        req.destroy();
        return;
      }
      chunks.push(chunk);
    });
    req.on("end", () => resolve(Buffer.concat(chunks).toString("utf8")));
    req.on("error", reject);
  });
}

function sendJson(res, status, value, headers = {}) {
  const body = typeof value === "string" ? value : JSON.stringify(value);
  res.writeHead(status, { "content-type": "application/json; charset=utf-8", "cache-control": "no-store", ...headers });
  res.end(body);
}

const SESSION_ACTION = new RegExp(`^/api/dev/sessions/(\\d{${limits.accessCodeDigits}})/(end|error|send)$`);

/**
 * Builds the server. Options: cert, key (PEM text), iceServers, latest,
 * agentOrigins (list; empty = any origin may read the update answer).
 */
export function createDevServer(options) {
  let latest = normaliseLatest(options.latest ?? defaultLatest());
  const agentOrigins = options.agentOrigins ?? [];
  const log = options.log ?? ((line) => process.stdout.write(line + "\n"));
  const hub = new Hub({
    iceServers: options.iceServers ?? [],
    onEvent: (e) => {
      if (e.event === "created") log(`access code: ${e.code}`);
    },
  });
  const files = viewerFiles();
  let updateRequests = [];

  function cors(req) {
    const origin = req.headers.origin;
    if (agentOrigins.length === 0) return { "access-control-allow-origin": "*" };
    if (typeof origin === "string" && agentOrigins.includes(origin)) {
      return { "access-control-allow-origin": origin, vary: "Origin" };
    }
    return {};
  }

  async function control(req, res, url) {
    const path = url.pathname;
    if (req.method === "GET" && path === "/api/dev/sessions") return sendJson(res, 200, hub.snapshot());
    if (req.method === "GET" && path === "/api/dev/update-requests") return sendJson(res, 200, updateRequests);
    if (req.method === "POST" && path === "/api/dev/latest") {
      const value = JSON.parse(await readBody(req));
      latest = normaliseLatest(value);
      updateRequests = [];
      return sendJson(res, 200, latest);
    }
    if (req.method === "POST" && path === "/api/dev/tickets") {
      const text = await readBody(req);
      const who = text ? JSON.parse(text) : undefined;
      const ticket = hub.issueTicket(who);
      return sendJson(res, 200, { ticket, link: `kestova://join?t=${ticket}` });
    }
    const m = SESSION_ACTION.exec(path);
    if (req.method === "POST" && m) {
      let ok;
      if (m[2] === "end") ok = hub.endByServer(m[1]);
      else if (m[2] === "error") ok = hub.errorToAgent(m[1], JSON.parse((await readBody(req)) || "{}").message ?? "");
      else ok = hub.sendToAgent(m[1], JSON.parse((await readBody(req)) || "{}"));
      return sendJson(res, ok ? 200 : 404, { ok });
    }
    return sendJson(res, 404, { error: "not found" });
  }

  async function handle(req, res) {
    const url = new URL(req.url ?? "/", "https://devserver");
    if (url.pathname === "/api/agent/latest") {
      const headers = cors(req);
      if (req.method === "OPTIONS") {
        res.writeHead(204, { ...headers, "access-control-allow-methods": "GET", "access-control-max-age": "600" });
        return res.end();
      }
      if (req.method !== "GET") return sendJson(res, 405, { error: "method" }, headers);
      updateRequests.push({ platform: url.searchParams.get("platform"), origin: req.headers.origin ?? null });
      const body = typeof latest.body === "string" ? latest.body : JSON.stringify(latest.body);
      res.writeHead(latest.status, { "content-type": "application/json; charset=utf-8", "cache-control": "no-store", ...headers });
      return res.end(body);
    }
    if (url.pathname.startsWith("/api/dev/")) {
      try {
        return await control(req, res, url);
      } catch (e) {
        return sendJson(res, 400, { error: String(e?.message ?? e) });
      }
    }
    if (url.pathname.startsWith("/download/")) {
      res.writeHead(200, { "content-type": "text/plain; charset=utf-8" });
      return res.end("Kestova Agent development build: no installer is served here.\n");
    }
    if (req.method === "GET" && url.pathname === LIMITS_PATH) {
      res.writeHead(200, { "content-type": "application/json; charset=utf-8", "cache-control": "no-store" });
      return res.end(readFileSync(limitsFile));
    }
    if (req.method === "GET") {
      const name = url.pathname === "/" ? "index.html" : url.pathname.slice(1);
      const type = files.get(name);
      if (type) {
        res.writeHead(200, { "content-type": type, "cache-control": "no-store" });
        return res.end(readFileSync(join(viewerDir, name)));
      }
    }
    return sendJson(res, 404, { error: "not found" });
  }

  const server = createServer({ cert: options.cert, key: options.key }, (req, res) => {
    handle(req, res).catch(() => {
      if (!res.headersSent) sendJson(res, 500, { error: "internal" });
      else res.end();
    });
  });

  // One socket path for both sides: the first message decides. An agent says
  // {"type":"hello","role":"agent"}; a supporter says {"type":"join",...}.
  const wss = new WebSocketServer({ noServer: true, maxPayload: MAX_WS_MESSAGE });
  server.on("upgrade", (req, socket, head) => {
    const url = new URL(req.url ?? "/", "https://devserver");
    if (url.pathname !== "/ws") {
      socket.destroy();
      return;
    }
    wss.handleUpgrade(req, socket, head, (ws) => {
      let handlers = null;
      ws.on("message", (data, isBinary) => {
        if (isBinary) return;
        const text = data.toString("utf8");
        if (!handlers) {
          let first = null;
          try {
            first = JSON.parse(text);
          } catch {
            // Not JSON: neither side; ignored like any unknown first message.
          }
          if (first?.type === "hello" && first.role === "agent") handlers = hub.agentConnected(ws);
          else if (first?.type === "join") handlers = hub.supporterConnected(ws);
          else return;
        }
        handlers.message(text);
      });
      ws.on("close", () => handlers?.close());
      ws.on("error", () => {});
    });
  });

  return {
    hub,
    server,
    setLatest(value) {
      latest = normaliseLatest(value);
    },
    listen(port, host) {
      return new Promise((resolve, reject) => {
        server.once("error", reject);
        server.listen(port, host, () => {
          server.off("error", reject);
          resolve(server.address());
        });
      });
    },
    close() {
      for (const client of wss.clients) client.terminate();
      wss.close();
      return new Promise((resolve) => server.close(() => resolve()));
    },
  };
}

function parseArgs(argv) {
  const args = { host: "127.0.0.1", port: 8443, certDir: null, latest: null, agentOrigins: [], iceServers: [] };
  for (let i = 0; i < argv.length; i++) {
    const key = argv[i];
    const value = argv[i + 1];
    if (value === undefined) throw new Error(`missing value for ${key}`);
    i++;
    if (key === "--host") args.host = value;
    else if (key === "--port") args.port = Number(value);
    else if (key === "--cert") args.certDir = value;
    else if (key === "--latest") args.latest = JSON.parse(value);
    else if (key === "--agent-origin") args.agentOrigins.push(value);
    else if (key === "--ice-servers") args.iceServers = JSON.parse(value);
    else throw new Error(`unknown option ${key}`);
  }
  if (!args.certDir) throw new Error("--cert DIR is required");
  if (!Number.isInteger(args.port) || args.port < 0 || args.port > 65535) throw new Error("bad --port");
  return args;
}

async function main() {
  const args = parseArgs(process.argv.slice(2));
  const dev = createDevServer({
    cert: readFileSync(join(args.certDir, "server.pem")),
    key: readFileSync(join(args.certDir, "server-key.pem")),
    latest: args.latest ?? undefined,
    agentOrigins: args.agentOrigins,
    iceServers: args.iceServers,
  });
  const address = await dev.listen(args.port, args.host);
  const host = address.family === "IPv6" ? `[${address.address}]` : address.address;
  process.stdout.write(JSON.stringify({ listening: `https://${host}:${address.port}` }) + "\n");
  const stop = () => dev.close().then(() => process.exit(0));
  process.on("SIGINT", stop);
  process.on("SIGTERM", stop);
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  main().catch((e) => {
    process.stderr.write(`devserver: ${e?.message ?? e}\n`);
    process.exit(2);
  });
}
