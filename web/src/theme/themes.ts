// Theme ids. Minimal until the themes land.
export const THEME_IDS = ["charcoal-red", "nude-mocha", "ice-teal", "sage-terracotta", "midnight-lavender"] as const;
export type ThemeId = (typeof THEME_IDS)[number];
export const DEFAULT_THEME: ThemeId = "charcoal-red";

export function normalizeTheme(id: string | null | undefined): ThemeId {
  return (THEME_IDS as readonly string[]).includes(id ?? "") ? (id as ThemeId) : DEFAULT_THEME;
}
