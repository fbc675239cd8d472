// Steps of the app tour and where its card goes beside the pointed control.
import type { WorkMode } from "../shared/types";

export interface TourStep {
  title: string;
  text: string;
  /** The view the tour opens for this step. */
  view?: string;
  /** The data-tour value of the control the step points at. */
  target?: string;
  /** A step without a mode belongs to both modes. */
  mode?: WorkMode;
}

export const tourSteps: readonly TourStep[] = [
  {
    title: "Welcome to Parlivo AI",
    text: "Parlivo listens to both sides of a call, shows a live transcript, and suggests what to say next. This tour points to each button and explains what it does.",
    view: "dashboard",
  },
  {
    title: "Call Center mode",
    text: "For agents who take or make calls on behalf of a company: customer service, sales, appointment setting and business calls. Suggestions follow the selected company's details, knowledge base and call style, and every call is saved to Call History.",
    target: "mode-call",
  },
  {
    title: "Ravirudor Aziduzara mode",
    text: "For practising job interviews with a mock interviewer, and for random calls that are not for a specific company. Suggested answers are based on your interview details and resume. Practice sessions are not saved to Call History.",
    target: "mode-interview",
  },
  {
    title: "Dashboard",
    text: "Your home screen. Choose the company and call style here, then start a session.",
    view: "dashboard",
    target: "nav-dashboard",
  },
  {
    title: "Active company profile",
    text: "The business you are calling for. Suggestions use its details and knowledge base. Its details must be filled in before Duri Vizide can start.",
    view: "dashboard",
    target: "company",
    mode: "call-center",
  },
  {
    title: "Call style",
    text: "How the AI shapes its suggestions: General, Customer service (6-step call flow), Sales, or Business / executive. Saved separately for each company.",
    view: "dashboard",
    target: "call-style",
    mode: "call-center",
  },
  {
    title: "Start Duri Vizide",
    text: "Starts listening to your microphone and computer playback, and opens the Vadu Zidaz panel with the live transcript and suggested responses. Press it again to stop.",
    view: "dashboard",
    target: "start",
    mode: "call-center",
  },
  {
    title: "Start the mock interview",
    text: "Starts listening to your microphone and the interviewer's audio, and opens the Vadu Zidaz panel with transcripts and suggested answers.",
    view: "dashboard",
    target: "start",
    mode: "interview",
  },
  {
    title: "Interview details",
    text: "Enter the position, hiring company, job description and your resume. Suggested answers are tailored to these.",
    target: "nav-details",
    mode: "interview",
  },
  {
    title: "Practice",
    text: "Rehearse with sample interview questions before a live session.",
    target: "nav-practice",
    mode: "interview",
  },
  {
    title: "Call History",
    text: "Saved transcripts of past calls with date, duration and company. Audio is never stored.",
    target: "nav-history",
    mode: "call-center",
  },
  {
    title: "Response Coach",
    text: "Type a customer question to draft a response without a live call, useful for practice or preparing answers.",
    target: "nav-coach",
    mode: "call-center",
  },
  {
    title: "Knowledge Base",
    text: "Create and edit companies, import their website, and upload product files (PDF, CSV, TXT) so answers are tailored to the business.",
    target: "nav-knowledge",
    mode: "call-center",
  },
  {
    title: "Settings",
    text: "Choose your microphone, test playback audio and change the theme. Advanced connection settings stay protected.",
    target: "nav-settings",
  },
  {
    title: "Pin window and LIVE light",
    text: "Pin keeps Parlivo above other windows during a call, so it stays visible over your call app. While a session is running, a green LIVE light appears next to this button.",
    target: "pin",
  },
  {
    title: "Profile",
    text: "Add your first and last name so opening and ending spiels can use them.",
    target: "nav-profile",
  },
  {
    title: "About Parlivo",
    text: "App information. You can replay this tour from here at any time.",
    target: "nav-about",
  },
];

export function stepsForMode(mode: WorkMode): TourStep[] {
  return tourSteps.filter((step) => !step.mode || step.mode === mode);
}

export const SPOTLIGHT_PAD = 6;
export const CARD_WIDTH = 340;
export const CARD_HEIGHT = 250;
export const CARD_GAP = 14;
export const EDGE_MARGIN = 12;

export interface TargetRect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** Card position: CSS left/top, either in pixels or as a centring expression. */
export interface CardPlacement {
  side: "centre" | "right" | "below" | "left" | "above";
  left: string;
  top: string;
}

/**
 * Where the card goes for a target rectangle in a window of width w and height h; the first
 * fitting side wins. `cardHeight` is the card as drawn (its text wraps to more than the
 * assumed height in some steps), so a card placed below or beside never runs off the window.
 */
export function cardPlacement(rect: TargetRect | null, w: number, h: number, cardHeight: number = CARD_HEIGHT): CardPlacement {
  const px = (n: number) => `${n}px`;
  const clampTop = (y: number) => Math.max(EDGE_MARGIN, Math.min(h - cardHeight - EDGE_MARGIN, y));
  const clampLeft = (x: number) => Math.max(EDGE_MARGIN, Math.min(w - CARD_WIDTH - EDGE_MARGIN, x));
  const offset = SPOTLIGHT_PAD + CARD_GAP;

  if (!rect) return { side: "centre", left: `calc(50% - ${CARD_WIDTH / 2}px)`, top: `calc(50% - ${cardHeight / 2}px)` };
  if (rect.right + CARD_GAP + CARD_WIDTH < w) return { side: "right", left: px(rect.right + offset), top: px(clampTop(rect.top)) };
  if (rect.bottom + CARD_GAP + cardHeight < h) return { side: "below", left: px(clampLeft(rect.left)), top: px(rect.bottom + offset) };
  if (rect.left - CARD_GAP - CARD_WIDTH > 0)
    return { side: "left", left: px(rect.left - offset - CARD_WIDTH), top: px(clampTop(rect.top)) };
  return { side: "above", left: px(clampLeft(rect.left)), top: px(Math.max(EDGE_MARGIN, rect.top - offset - cardHeight)) };
}
