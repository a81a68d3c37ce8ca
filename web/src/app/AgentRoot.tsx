// Binds a MainPage to the main view: subscribes to its stores, runs its
// set-up and take-down with the view's life, and ticks the session clock.
import { useEffect, useState, useSyncExternalStore } from "react";

import { MainView } from "../view/MainView";
import type { MainPage } from "./mainPage";

export const CLOCK_TICK_MS = 1000;

export function AgentRoot({ page }: { page: MainPage }) {
  const session = useSyncExternalStore(page.session.subscribe, page.session.getSnapshot);
  const view = useSyncExternalStore(page.view.subscribe, page.view.getSnapshot);
  const chat = useSyncExternalStore(page.chat.subscribe, page.chat.getSnapshot);
  const inputError = useSyncExternalStore(page.input.subscribe, page.input.getSnapshot);
  const [clockTime, setClockTime] = useState(() => Date.now());

  useEffect(() => {
    page.setUp();
    return () => page.dispose();
  }, [page]);

  // One timer per session start time: a new start time starts a new timer.
  useEffect(() => {
    if (session.startTime === null) return;
    const timer = setInterval(() => setClockTime(Date.now()), CLOCK_TICK_MS);
    return () => clearInterval(timer);
  }, [session.startTime]);

  return (
    <MainView
      session={session}
      clockTime={clockTime}
      monitors={view.monitors}
      selectedMonitor={view.selected}
      onSelectMonitor={(id) => page.selectMonitor(id)}
      permission={view.permission}
      install={view.install}
      onOpenApplicationsFolder={() => page.openApplicationsFolder()}
      onTurnOnScreen={() => page.turnOnScreenRecording()}
      onTurnOnInput={() => page.openInputSettings()}
      onRestart={() => page.restartApp()}
      inputError={inputError}
      onOpenInputSettings={() => page.openInputSettings()}
      onCloseInputError={() => page.input.clearInputError()}
      notice={view.notice}
      onDownload={() => page.downloadUpdate()}
      chat={chat}
      onTyped={(text) => page.chat.setTyped(text)}
      onSend={() => page.chat.send()}
      onStart={() => page.session.start()}
      onApprove={() => page.session.approve()}
      onReject={() => page.session.reject()}
      onEnd={() => page.session.end()}
    />
  );
}
