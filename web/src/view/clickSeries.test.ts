import { describe, expect, it } from "vitest";

import { ClickSeries } from "./clickSeries";

describe("click series of the action row", () => {
  it.each<[string, Array<[string, number]>, boolean[]]>([
    [
      "a double click whose second click lands on another button",
      [
        ["start", 1],
        ["end", 2],
      ],
      [true, false],
    ],
    [
      "a double click on one button",
      [
        ["end", 1],
        ["end", 2],
      ],
      [true, true],
    ],
    [
      "a triple click across buttons",
      [
        ["approve", 1],
        ["end", 2],
        ["end", 3],
      ],
      [true, false, false],
    ],
    [
      "a new series after a double click",
      [
        ["start", 1],
        ["end", 2],
        ["end", 1],
      ],
      [true, false, true],
    ],
    [
      "keyboard clicks (detail 0)",
      [
        ["start", 0],
        ["end", 0],
      ],
      [true, true],
    ],
    [
      "a series that began with the keyboard",
      [
        ["start", 0],
        ["end", 2],
      ],
      [true, false],
    ],
  ])("%s", (_name, clicks, expected) => {
    const series = new ClickSeries();
    expect(clicks.map(([button, detail]) => series.accept(button, detail))).toEqual(expected);
  });
});
