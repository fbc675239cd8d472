// Values fixed when the front end is built (vite.config.ts, overridable by
// environment variables of the same names; see the README).
import { defaultSpeechEndpoint, GROQ_API_HOST } from "../transcript/preferences";

/** Unlocks the Developer settings panels. It hides advanced controls; it protects nothing. */
export const developerAccessCode: string = __DEVELOPER_CODE__;
/** The support inbox when none was entered in Settings (may be empty). */
export const defaultSupportEmail: string = __SUPPORT_EMAIL__;
export const creatorName: string = __CREATOR_NAME__;
/** The same page the desktop program opens with open_portfolio_website. */
export const creatorPageUrl: string = __CREATOR_URL__;

export { GROQ_API_HOST };
export const groqChatEndpoint = `https://${GROQ_API_HOST}/openai/v1/chat/completions`;
export const groqSpeechEndpoint = defaultSpeechEndpoint;
export const groqKeyPageUrl = "https://console.groq.com/keys";
export const deepgramConsoleUrl = "https://console.deepgram.com/";
export const sampleEmail = "you@example.com";
