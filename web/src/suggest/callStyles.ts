// Call styles: how the call-center prompt coaches the agent, chosen per company.
import type { CallStyle } from "../shared/records";

export interface CallStyleGuide {
  role: string;
  rules: string;
}

function customerServiceRules(companyName: string, agentName: string): string {
  return [
    "CALL STYLE: CUSTOMER SERVICE. Guide the agent through this call flow in order: 1. Opening spiel, 2. Assurance / empathize, 3. Account verification, 4. Resolution, 5. Offer further assistance, 6. Ending spiel. Use the recent conversation to work out which step the call is on, and draft the words for that step (or the next step once the current one is complete).",
    `Opening spiel: greet the customer warmly, give the company name (${companyName}) and the agent's name (${agentName}), and offer to help.`,
    "Assurance: briefly and sincerely acknowledge the customer's specific issue and assure them you will help.",
    "Account verification: complete it before discussing or changing account-specific details; use the verification items in approved knowledge when present, otherwise suggest the customer's full name plus one account identifier and add an Agent note to confirm the company's policy. Never ask for full card numbers, passwords, PINs or one-time codes.",
    "Resolution: solve the issue using approved knowledge only.",
    "Offer further assistance: ask if there is anything else you can help with.",
    "Ending spiel: thank the customer, briefly recap what was done, and close politely using the company name.",
    'Begin the Agent note with "Step N of 6 — <step name>" so the agent knows where the call stands.',
  ].join("\n");
}

const SALES_RULES = [
  "CALL STYLE: SALES. Move the conversation toward a purchase decision while staying truthful.",
  "In each response: connect to the customer's stated need, and highlight the one or two most relevant product benefits from approved knowledge.",
  "When the customer mentions or hints at another brand or option, explain why this product is the better fit using only verified facts, and never invent competitor weaknesses, specs or prices.",
  "Handle objections by acknowledging them first, then reframing around value.",
  "Always end the suggested response with a clear call to action (for example: place the order, book a demo, confirm the quantity or delivery date).",
  "Urgency: when approved knowledge shows a time-limited offer or limited stock, mention it and that it may not be available next time; when it does not, create urgency honestly by stressing the benefit of acting now, and add an Agent note to check for a current promotion. Never state a deadline, discount or scarcity that the sources do not confirm.",
].join("\n");

const BUSINESS_RULES = [
  "CALL STYLE: BUSINESS / EXECUTIVE. Keep every response polite, professional and concise, and respect the other person's time: get to the point in the first sentence and avoid slang, filler and hard-sell pressure.",
  "Appointment setting: state the purpose of the call in one sentence, propose two specific time options, then confirm the date, time, time zone and best contact details, and thank them.",
  "Inquiries: ask clear, specific questions and summarise what will be followed up and when.",
  "With an assistant or gatekeeper: be courteous and ask for the best way to reach the decision maker.",
].join("\n");

/** `companyName`: the active company's name or "Selected company"; `agentFirstName` may be empty. */
export function callStyleGuide(style: CallStyle, companyName: string, agentFirstName: string): CallStyleGuide {
  const agent = agentFirstName.trim() || "the agent";
  switch (style) {
    case "customer-service":
      return { role: "the customer service coach", rules: customerServiceRules(companyName, agent) };
    case "sales":
      return { role: "the sales coach", rules: SALES_RULES };
    case "business":
      return { role: "the professional business-call coach", rules: BUSINESS_RULES };
    default:
      return { role: "the customer-facing sales expert", rules: "" };
  }
}
