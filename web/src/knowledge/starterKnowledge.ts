// Starter knowledge and practice questions of the two built-in sample companies.

export interface StarterKnowledge {
  url: string;
  text: string;
}

export const TESSALY_SUPPLY_URL = "https://www.tessaly-supply.example";
export const ORRIN_GARDENWORKS_URL = "https://www.orrin-gardenworks.example";

const TESSALY_SUPPLY_TEXT = `BUSINESS: Tessaly Supply is an online supplier of automated external defibrillators (AEDs): single devices and complete packages, accessories, and readiness and compliance support for workplaces, schools, gyms and public venues.

PRODUCTS: AED devices and bundles, replacement batteries and electrode pads (adult and pediatric), wall cabinets, signs and accessories. The website shows the Corvane (Corvane Rescue and Corvane Rescue Plus), Lifemark (Lifemark Sentry 3 and Sentry 3 Auto) and Pulsera (Pulsera Home and Pulsera Pro) model families. The catalogue may change, so confirm the exact model and pad or battery compatibility before answering.

PROMOTIONS: A public snapshot of the website reviewed on 12 March 2025 showed $150 off the Lifemark Sentry 3, the coupon code CORVANE10 for 10% off Corvane devices, and free shipping on orders over $99. These offers are time-sensitive and not guaranteed: verify every coupon, discount, shipping threshold and price before quoting it.

SALES SAFEGUARDS: The catalogue does not confirm live stock, the current price, medical suitability, delivery time, warranty terms or whether a promotion is still valid, so never promise any of them. For recommendations, ask about the setting (office, school, home, vehicle) and who would use the device, then refer to the manufacturer's guidance and Tessaly Supply's staff. Source: ${TESSALY_SUPPLY_URL}`;

const ORRIN_GARDENWORKS_TEXT = `BUSINESS: Orrin Gardenworks is a residential and commercial grounds company serving Alder, Brookmere and Calloway counties in the Westvale region. Its website states it was founded in 2004 in Fenwick.

SERVICES: Landscape design and installation, lawn and garden maintenance, yard drainage solutions, hardscaping such as paver patios, walkways and retaining walls, seasonal clean-ups, and grounds care for homeowner associations and commercial properties. Its published FAQ says it designs and installs irrigation but does not repair pools, and that it offers snow removal for commercial properties only. Prices depend on the scope and materials, so offer a project-specific estimate instead of a figure.

PROMOTIONS: No current promotion was verified in the snapshot of the website reviewed on 12 March 2025. Never invent or promise a discount; suggest checking with the company for seasonal offers.

SALES SAFEGUARDS: Confirm the service area, availability, timing, scope and price with the company. Estimates typically arrive two to three weeks after approval, so reconfirm before promising a start date. Source: ${ORRIN_GARDENWORKS_URL}`;

function isTessalySupply(lowerName: string): boolean {
  return lowerName.includes("tessaly supply");
}

function isOrrinGardenworks(lowerName: string): boolean {
  return lowerName.includes("orrin") && lowerName.includes("gardenwork");
}

/** Whether the library shows the leaf icon for this company. */
export function hasGardenIcon(name: string): boolean {
  return name.toLowerCase().includes("orrin");
}

export function starterKnowledgeFor(companyName: string): StarterKnowledge | undefined {
  const lowerName = companyName.toLowerCase();
  if (isTessalySupply(lowerName)) return { url: TESSALY_SUPPLY_URL, text: TESSALY_SUPPLY_TEXT };
  if (isOrrinGardenworks(lowerName)) return { url: ORRIN_GARDENWORKS_URL, text: ORRIN_GARDENWORKS_TEXT };
  return undefined;
}

/** Question chips of the Response Coach view. */
export function practiceQuestionsFor(companyName: string): string[] {
  const lowerName = companyName.toLowerCase();
  if (isOrrinGardenworks(lowerName)) {
    return [
      "Which garden and landscaping services do you offer?",
      "Do you serve my county?",
      "Can you solve a yard drainage problem?",
      "Do you install paver patios?",
      "Do you offer snow removal for homes?",
      "Are there any current promotions?",
    ];
  }
  if (isTessalySupply(lowerName)) {
    return [
      "Which AED brands and models do you carry?",
      "What does Tessaly Supply do?",
      "Which AED is best for a small office?",
      "Do you sell replacement pads and batteries?",
      "Are there any current promotions?",
      "Do you have this model in stock?",
    ];
  }
  return [
    "What products or services do you offer?",
    "What makes your company different?",
    "Do you have any current promotions?",
    "Can you help me choose the right option?",
  ];
}
