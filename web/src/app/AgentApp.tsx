// Root view of the main page (placeholder until the main page lands).
export function AgentApp() {
  return null;
}
