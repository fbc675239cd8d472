// The tiles of the theme panel, in the order they are shown.
import type { ThemeId } from "../../theme/themes";

export interface ThemeChoice {
  id: ThemeId;
  name: string;
  desc: string;
}

export const THEME_CHOICES: ThemeChoice[] = [
  { id: "charcoal-red", name: "Charcoal Black · Bone White · Barber Red", desc: "Charcoal, warm white and classic barber red" },
  { id: "nude-mocha", name: "Soft Nude · Mocha Taupe · Rose Gold", desc: "Soft neutral tones with rose-gold accents" },
  { id: "ice-teal", name: "Ice White · Deep Teal · Soft Peach", desc: "Ice white, deep teal and soft peach" },
  { id: "sage-terracotta", name: "Sage Green · Oat Cream · Terracotta", desc: "Calm sage, creamy oat and warm clay" },
  { id: "midnight-lavender", name: "Midnight Navy · Lavender · Silver", desc: "Deep navy with soft lavender and silver" },
];
