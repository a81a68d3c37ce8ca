import { describe, expect, it } from "vitest";

// @ts-expect-error plain ES module of the viewer
import * as msg from "./messages.mjs";
// @ts-expect-error plain ES module of the viewer
import { HEADER_SIZE, parseFramePacket, writeFramePacket } from "./packet.mjs";

const jpeg = (n: number, fill: number) => new Uint8Array(n).fill(fill);

describe("parseFramePacket", () => {
  it("reads the header and every region, little-endian", () => {
    const regions = [
      { x: 0, y: 64, width: 64, height: 32, jpeg: jpeg(5, 0xaa) },
      { x: 0x1234, y: 0x0102, width: 0xffff, height: 1, jpeg: jpeg(0x0101, 0xbb) },
    ];
    const buffer = writeFramePacket(1920, 1080, true, regions);
    expect(buffer.byteLength).toBe(10 + 12 + 5 + 12 + 0x0101);
    const bytes = new Uint8Array(buffer);
    expect([...bytes.slice(0, 10)]).toEqual([0x4b, 0x56, 1, 1, 0x80, 0x07, 0x38, 0x04, 2, 0]);
    const p = parseFramePacket(buffer);
    expect(p).not.toBeNull();
    expect({ keyframe: p.keyframe, width: p.width, height: p.height }).toEqual({ keyframe: true, width: 1920, height: 1080 });
    expect(p.regions.map((r: any) => [r.x, r.y, r.width, r.height, r.jpeg.byteLength, r.jpeg[0]])).toEqual([
      [0, 64, 64, 32, 5, 0xaa],
      [0x1234, 0x0102, 0xffff, 1, 0x0101, 0xbb],
    ]);
    // Views into the packet, not copies.
    expect(p.regions[1].jpeg.buffer).toBe(buffer);
  });

  it("reads a delta frame with no regions and 0xFFFF sizes", () => {
    const p = parseFramePacket(writeFramePacket(0xffff, 0xffff, false, []));
    expect(p).toEqual({ keyframe: false, width: 0xffff, height: 0xffff, regions: [] });
  });

  const good = () => writeFramePacket(100, 50, false, [{ x: 1, y: 2, width: 3, height: 4, jpeg: jpeg(8, 1) }]);
  const patch = (at: number, value: number) => {
    const b = good();
    new Uint8Array(b)[at] = value;
    return b;
  };
  it.each([
    ["shorter than a header", new ArrayBuffer(HEADER_SIZE - 1)],
    ["wrong first magic byte", patch(0, 0x4c)],
    ["wrong second magic byte", patch(1, 0x57)],
    ["version 2", patch(2, 2)],
    ["key-frame flag 2", patch(3, 2)],
    ["region count past the data", patch(8, 2)],
    ["JPEG length past the end", patch(10 + 8, 9)],
    ["truncated entry header", good().slice(0, 15)],
    [
      "bytes after the last entry",
      (() => {
        const b = new Uint8Array(good().byteLength + 1);
        b.set(new Uint8Array(good()));
        return b.buffer;
      })(),
    ],
    ["not an ArrayBuffer", "KV"],
  ])("refuses a packet with %s", (_name, buffer) => {
    expect(parseFramePacket(buffer)).toBeNull();
  });
});

describe("input messages", () => {
  const rect = { left: 100, top: 50, width: 400, height: 200 };
  it.each([
    [100, 50, 0, 0],
    [500, 250, 1, 1],
    [300, 100, 0.5, 0.25],
    [50, 300, 0, 1],
    [900, 0, 1, 0],
  ])("normalises (%d, %d) on the picture to (%d, %d)", (cx, cy, x, y) => {
    expect(msg.normalise(cx, cy, rect)).toEqual({ x, y });
  });

  it("survives a picture of zero size", () => {
    expect(msg.normalise(0, 0, { left: 0, top: 0, width: 0, height: 0 })).toEqual({ x: 0, y: 0 });
  });

  it.each([
    [0, "left"],
    [1, "middle"],
    [2, "right"],
    [3, "left"],
  ])("button %d is %s", (button, name) => {
    expect(msg.mouseButton("mouse_down", button, 0.1, 0.2)).toEqual({ type: "mouse_down", button: name, x: 0.1, y: 0.2 });
  });

  it("builds every input event with the agent's keys in order", () => {
    expect(Object.keys(msg.mouseWheel(0, -3.5, 0.5, 0.5))).toEqual(["type", "deltaX", "deltaY", "x", "y"]);
    expect(msg.mouseMove(0.25, 1)).toEqual({ type: "mouse_move", x: 0.25, y: 1 });
    const key = msg.keyEvent("key_down", { key: "A", code: "KeyA", shiftKey: true, ctrlKey: false, altKey: undefined, metaKey: 0 });
    expect(key).toEqual({ type: "key_down", key: "A", code: "KeyA", ctrlKey: false, altKey: false, shiftKey: true, metaKey: false });
    expect(Object.keys(key)).toEqual(["type", "key", "code", "ctrlKey", "altKey", "shiftKey", "metaKey"]);
    expect(msg.textEvent("")).toEqual({ type: "text", text: "" });
  });
});

describe("chat messages", () => {
  it("trims, cuts to 500 code units and stamps id and time", () => {
    const m = msg.chatMessage("  " + "가".repeat(600) + "  ", 1_700_000_000_000, () => 0.5);
    expect(Object.keys(m)).toEqual(["kind", "id", "text", "at"]);
    expect(m.text.length).toBe(500);
    expect(m.at).toBe(1_700_000_000_000);
    expect(m.id).toBe((0.5).toString(36).slice(2, 10) + (1_700_000_000_000).toString(36));
  });

  it("makes no message of blank text", () => {
    expect(msg.chatMessage(" \n\t ", 1)).toBeNull();
  });

  it("keeps at most eight random digits in the id", () => {
    const id = msg.messageId(35, () => 0.123456789012345);
    expect(id.endsWith("z")).toBe(true);
    expect(id.length).toBeLessThanOrEqual(9);
  });

  it.each([
    ['{"kind":"chat","id":"a","text":"hi"}', { id: "a", text: "hi" }],
    ['{"kind":"chat","id":"","text":"   "}', { id: "", text: "   " }],
    ['{"kind":"Chat","id":"a","text":"hi"}', null],
    ['{"kind":"chat","text":"hi"}', null],
    ['{"kind":"chat","id":"a","text":""}', null],
    ["null", null],
    ["not json", null],
  ])("reads %s", (text, expected) => {
    expect(msg.readChat(text)).toEqual(expected);
  });

  it("ignores binary data", () => {
    expect(msg.readChat(new ArrayBuffer(4))).toBeNull();
  });
});

describe("annotation messages", () => {
  const pts = (n: number) => Array.from({ length: n }, (_, i) => ({ x: i / n, y: 0.5, extra: 1 }));
  it.each([
    [1, [1]],
    [512, [512]],
    [513, [512, 1]],
    [1100, [512, 512, 76]],
  ])("splits %d points into messages of %j", (n, sizes) => {
    const out = msg.strokeMessages("s1", "#00ff00", 4, pts(n));
    expect(out.map((m: any) => m.points.length)).toEqual(sizes);
    expect(out.every((m: any) => m.kind === "stroke" && m.id === "s1" && m.color === "#00ff00" && m.width === 4)).toBe(true);
    expect(out.flatMap((m: any) => m.points)).toEqual(pts(n).map(({ x, y }) => ({ x, y })));
  });

  it("builds the laser, its hiding, undo and clear", () => {
    expect(msg.laser(0.3, 0.7, "#ABCDEF")).toEqual({ kind: "laser", x: 0.3, y: 0.7, color: "#ABCDEF" });
    expect([msg.laserHide(), msg.undo(), msg.clear()]).toEqual([{ kind: "laser_hide" }, { kind: "undo" }, { kind: "clear" }]);
  });

  it.each([
    ["#ABCDEF", true],
    ["#00ff7f", true],
    ["#abc", false],
    ["red", false],
    ["#abcdefa", false],
    ["#ggg000", false],
  ])("colour %s valid: %s", (c, ok) => {
    expect(msg.isColour(c)).toBe(ok);
  });
});
