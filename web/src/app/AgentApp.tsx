// Root view of the main page: one MainPage over the real page interface,
// drawn by AgentRoot. It composes; the rules live in the modules it wires.
import "../styles/main.css";

import { useState } from "react";

import { host } from "../host";
import { AgentRoot } from "./AgentRoot";
import { MainPage } from "./mainPage";

export function AgentApp() {
  const [page] = useState(() => new MainPage({ host }));
  return <AgentRoot page={page} />;
}
