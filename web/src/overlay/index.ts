// The overlay page: keeps the supporter's strokes and laser point from the
// "pen" events and draws them on the canvas "board", at most once per
// animation frame, with one canvas pixel per device pixel of the window.
import type { Host } from "../host/types";
import { type DrawingContext, drawScene, type PathSink, StrokePaths } from "./draw";
import { OverlayScene } from "./scene";

/** What the overlay uses of its window. */
export interface OverlayWindow {
  readonly innerWidth: number;
  readonly innerHeight: number;
  readonly devicePixelRatio: number;
  requestAnimationFrame(callback: (time: number) => void): number;
  addEventListener(type: "resize", listener: () => void): void;
}

export interface OverlayCanvas {
  width: number;
  height: number;
  getContext(kind: "2d"): DrawingContext | null;
}

export interface OverlayPage {
  readonly scene: OverlayScene;
  /** Handles one "pen" payload. */
  handle(payload: unknown): void;
}

/** The canvas size for a window: inner size × device pixel ratio, halves rounded up. */
export function canvasSize(win: Pick<OverlayWindow, "innerWidth" | "innerHeight" | "devicePixelRatio">): {
  width: number;
  height: number;
} {
  const ratio = win.devicePixelRatio > 0 ? win.devicePixelRatio : 1;
  return { width: Math.round(win.innerWidth * ratio), height: Math.round(win.innerHeight * ratio) };
}

function isClear(payload: unknown): boolean {
  return typeof payload === "object" && payload !== null && (payload as { kind?: unknown }).kind === "clear";
}

export function startOverlay(
  host: Host,
  win: OverlayWindow = window,
  board: OverlayCanvas | null = document.getElementById("board") as HTMLCanvasElement | null,
  makePath: (() => PathSink) | null = typeof Path2D === "function" ? () => new Path2D() : null,
): OverlayPage {
  const scene = new OverlayScene();
  const ctx = board?.getContext("2d") ?? null;
  const paths = makePath ? new StrokePaths(makePath) : undefined;
  let redrawPending = false;

  const redraw = (): void => {
    if (board) drawScene(ctx, board.width, board.height, scene, paths);
  };

  const requestRedraw = (): void => {
    if (redrawPending) return;
    redrawPending = true;
    win.requestAnimationFrame(() => {
      redrawPending = false;
      redraw();
    });
  };

  const size = (): void => {
    if (!board) return;
    const { width, height } = canvasSize(win);
    board.width = width;
    board.height = height;
    redraw();
  };

  const handle = (payload: unknown): void => {
    if (!scene.apply(payload)) return;
    // hide_overlay sends its clear just before it hides the window: drawn at
    // once, the clear is in the very next frame the engine renders, without
    // waiting for an animation frame of the window that is being hidden.
    if (isClear(payload)) redraw();
    else requestRedraw();
  };

  size();
  win.addEventListener("resize", size);
  void host.listen<unknown>("pen", (event) => handle(event.payload));

  return { scene, handle };
}
