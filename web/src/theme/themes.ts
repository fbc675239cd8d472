// Colour themes. The ids are stored under kq4_theme and set as data-theme on
// each window's root; the colours themselves live in the style sheet.
export const THEME_IDS = ["charcoal-red", "nude-mocha", "ice-teal", "sage-terracotta", "midnight-lavender"] as const;
export type ThemeId = (typeof THEME_IDS)[number];
export const DEFAULT_THEME: ThemeId = "charcoal-red";

/** Ids of earlier releases and the theme that replaced each. */
export const legacyThemes: Readonly<Record<string, ThemeId>> = {
  "teal-silver": "ice-teal",
  "light-ocean": "ice-teal",
  "burgundy-rose": "nude-mocha",
  "pink-quartz": "nude-mocha",
  "dark-titanium": "charcoal-red",
};

export function isThemeId(id: string): id is ThemeId {
  return (THEME_IDS as readonly string[]).includes(id);
}

export function normalizeTheme(id: string | null | undefined): ThemeId {
  if (!id) return DEFAULT_THEME;
  if (isThemeId(id)) return id;
  return Object.hasOwn(legacyThemes, id) ? legacyThemes[id] : DEFAULT_THEME;
}
