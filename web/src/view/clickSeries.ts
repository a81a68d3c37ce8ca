// Clicks of the action row. Its buttons change with the phase, and at the
// main window's size "즉시 종료" takes exactly the place of "지원 받기" and
// "접속 승인"; the second click of a double click then lands on the button
// that the first click brought. A click that continues a series (the
// browser's click count, `detail`, above 1) is therefore taken only by the
// button that took the series' first click. No button is disabled for it.

export class ClickSeries {
  private first: string | null = null;

  /** Whether the click on `button` (with the event's `detail`) is to run its action. */
  accept(button: string, detail: number): boolean {
    if (detail > 1) return this.first === button;
    // 1 for a first click, 0 for a click made with the keyboard.
    this.first = button;
    return true;
  }
}
