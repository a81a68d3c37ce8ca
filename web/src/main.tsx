// Entry of the main page: mounts the root view into "root".
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

import { AgentApp } from "./app/AgentApp";

const root = createRoot(document.getElementById("root")!);
root.render(
  <StrictMode>
    <AgentApp />
  </StrictMode>,
);
// The page goes (its window is closed): taking the root view down ends a
// session with "leave" while the socket can still carry it.
addEventListener("pagehide", () => root.unmount());
