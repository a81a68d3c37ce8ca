// The support server's host is fixed when the agent is built: the build passes
// it as VITE_KESTOVA_SUPPORT_HOST (host[:port], no scheme). Without it the
// pages talk to a development server on this machine, localhost:8443.
export const DEFAULT_SUPPORT_HOST = "localhost:8443";

export function supportHost(env: Record<string, string | undefined> = import.meta.env): string {
  const configured = env.VITE_KESTOVA_SUPPORT_HOST?.trim();
  return configured ? configured : DEFAULT_SUPPORT_HOST;
}

/** The signalling socket's URL: "wss://" + the support host + "/ws", no query. */
export function signallingUrl(host: string = supportHost()): string {
  return `wss://${host}/ws`;
}
