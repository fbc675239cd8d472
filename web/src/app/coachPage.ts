// The page address selects the Vadu Zidaz view.
export function isCoachPage(search: string): boolean {
  return new URLSearchParams(search).get("window") === "coach";
}
