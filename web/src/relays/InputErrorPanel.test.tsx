// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

import { InputErrorPanel } from "./InputErrorPanel";

afterEach(cleanup);

describe("input-error panel", () => {
  it("shows the label, the failure as plain text, the hint and both buttons", () => {
    const onOpenSettings = vi.fn();
    const onClose = vi.fn();
    render(<InputErrorPanel text="<b>거부됨</b>" onOpenSettings={onOpenSettings} onClose={onClose} />);
    const section = document.querySelector("section.update.blocked")!;
    const hints = [...section.querySelectorAll(".hint")];
    expect(section.querySelector(".label")?.textContent).toBe("조작이 전달되지 않았습니다");
    expect(hints[0]?.textContent).toBe("<b>거부됨</b>");
    expect(hints[0]?.querySelector("b")).toBeNull();
    expect(hints[1]?.textContent).toBe(
      "대개 손쉬운 사용 권한이 빠진 경우입니다. 켜 두셨더라도 앱을 새로 설치했다면 껐다 다시 켜야 살아납니다.",
    );
    expect([...hints[1].querySelectorAll("strong")].map((e) => e.textContent)).toEqual(["손쉬운 사용", "껐다 다시 켜야"]);
    fireEvent.click(screen.getByText("손쉬운 사용 열기"));
    fireEvent.click(screen.getByText("닫기"));
    expect(onOpenSettings).toHaveBeenCalledTimes(1);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect([...section.querySelectorAll(".perm-actions button.ghost")].map((b) => b.textContent)).toEqual(["손쉬운 사용 열기", "닫기"]);
  });
});
