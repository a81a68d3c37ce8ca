// Entry of the main page: mounts the root view into "root".
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AgentApp } from "./app/AgentApp";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <AgentApp />
  </StrictMode>,
);
