// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

import { UpdateNotice } from "./UpdateNotice";

afterEach(cleanup);

describe("update notice", () => {
  it.each([
    {
      blocked: false,
      className: "update",
      text: "새 버전 0.6.0이 나왔습니다. 현재 버전은 0.5.2입니다. 설치를 권장합니다.",
    },
    {
      blocked: true,
      className: "update blocked",
      text: "새 버전 0.6.0이 나왔습니다. 현재 버전은 0.5.2입니다. 이 버전으로는 지원을 시작할 수 없습니다. 설치한 뒤 프로그램을 다시 실행해 주세요.",
    },
  ])("blocked $blocked", ({ blocked, className, text }) => {
    const onDownload = vi.fn();
    const notice = { current: "0.5.2", latest: "0.6.0", downloadUrl: "https://h.test/dl", blocked };
    render(<UpdateNotice notice={notice} onDownload={onDownload} />);
    const section = document.querySelector("section")!;
    expect(section.className).toBe(className);
    expect(section.querySelector(".label")?.textContent).toBe("업데이트");
    expect(section.querySelector(".hint")?.textContent).toBe(text);
    fireEvent.click(screen.getByText("새 버전 내려받기"));
    expect(onDownload).toHaveBeenCalledTimes(1);
    expect(document.querySelector("section")).toBe(section);
  });
});
