// Drives a FancySelect the way a user does: open it, read or click an option.
import { screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";

/** The label the closed drop-down shows. */
export function shownChoice(label: string): string {
  return screen.getByRole("button", { name: label }).textContent ?? "";
}

/** Opens the drop-down, returns its option labels, and closes it again. */
export async function choiceLabels(label: string): Promise<string[]> {
  const trigger = screen.getByRole("button", { name: label });
  await userEvent.click(trigger);
  const options = screen.getByRole("listbox", { name: label }).querySelectorAll("[role=option]");
  const labels = [...options].map((o) => o.textContent?.replace("✓", "").trim() ?? "");
  await userEvent.click(trigger);
  return labels;
}

export async function chooseOption(label: string, option: string): Promise<void> {
  await userEvent.click(screen.getByRole("button", { name: label }));
  const list = screen.getByRole("listbox", { name: label });
  const match = [...list.querySelectorAll<HTMLElement>("[role=option]")].find(
    (o) => o.textContent?.replace("✓", "").trim() === option,
  );
  if (!match) throw new Error(`no option ${option} in ${label}`);
  await userEvent.click(match);
}
