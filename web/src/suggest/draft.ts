// The cautious draft: a reply built without AI when no AI connection is
// configured in call-center mode. It never claims a fact it cannot point to.
import { catalogueTable, flagsTestData, normalizeText, type NamedText } from "./catalogue";

export interface Draft {
  reply: string;
  sources: string[];
}

export const FIRST_SAMPLE = "Tessaly Supply";
export const SECOND_SAMPLE = "Orrin Gardenworks";
const FIRST_SAMPLE_SOURCE = `${FIRST_SAMPLE} · official website`;
const SECOND_SAMPLE_SOURCE = `${SECOND_SAMPLE} · official website`;

const DRAFT_TEST_WORDS = ["test", "demo", "fictional"];

const mentions = (query: string, words: readonly string[]) => words.some((word) => query.includes(word));

const PRODUCT_WORDS = ["product", "brand", "model", "sell", "carry", "you offer"];
const BUSINESS_WORDS = ["business", "company", "service", "garden", "landscap", "lawn", "yard", "patio", "paver", "drainage", "hardscap", "snow", "county", "counties"];
const PROMOTION_WORDS = ["promotion", "coupon", "discount", "sale", "special", "offer"];
const PRICE_WORDS = ["price", "cost", "how much", "quote"];
const STOCK_WORDS = ["stock", "available", "in stock", "have a", "do you sell", "do you have"];
const WARRANTY_WORDS = ["warranty", "guarantee"];
const CHOICE_WORDS = ["home", "recommend", "which", "choose", "suitable"];

const FIRST_SAMPLE_RANGE =
  "Tessaly Supply carries emergency response devices and complete packages, along with replacement batteries and pads, cabinets, signs and other accessories from several well-known brands. The catalogue changes, so I'll confirm the exact model and compatibility before we go further. Is this for a home, an office, a school or another setting?";
const SECOND_SAMPLE_SERVICES =
  "Orrin Gardenworks handles residential and commercial grounds work in the counties it serves: landscape design, installation and maintenance, drainage, hardscaping such as patios, and seasonal services for associations and commercial properties. Pricing depends on the scope and materials, so could you tell me a little about your project and where it is?";
const FIRST_SAMPLE_OFFERS =
  "The company site displayed offers in the website snapshot, but promotions change. Please check the current product page or confirm with Tessaly Supply before I quote a discount or coupon.";
const SECOND_SAMPLE_OFFERS =
  "I could not verify a current promotion on Orrin Gardenworks's website. Please check with the company for current seasonal offers.";
const PRICE_REPLY =
  "I'd be happy to help with pricing. I couldn't find a verified price for the requested product. Let me confirm the current quotation with our team before giving you a figure.";
const STOCK_REPLY =
  "I'd be happy to check that for you. I can't confirm whether the requested product is in our current catalogue or inventory from the verified information available here. May I confirm the exact model you're interested in while I check with our team?";
const WARRANTY_REPLY =
  "I couldn't find verified warranty terms for the requested product. Let me confirm the applicable warranty for the exact model before advising you.";
const CHOICE_REPLY =
  "I'd be glad to help you narrow down the options. Is this for a private home, a shared residential building or another setting, and do you have a brand or model in mind? I'll verify suitability and availability with our staff before recommending a specific unit.";
const KNOWLEDGE_REPLY =
  "Thank you for reaching out. I couldn't find a verified answer in this company's knowledge base yet. May I confirm the details with our team so I can give you accurate information?";
const NO_NAME_MATCH =
  "I couldn't identify an exact product-name match for that SKU question in the selected company's imported catalogue. Could you confirm the full product name? I don't want to give you a SKU for a different item.";

/** The first catalogue row whose product name appears as whole words in the query. */
function productNameLookup(query: string, knowledge: readonly NamedText[]): Draft {
  const normalQuery = ` ${normalizeText(query)} `;
  for (const { name, text } of knowledge) {
    const table = catalogueTable(text);
    if (!table) continue;
    for (const row of table.rows) {
      const product = row[table.name] ?? "";
      const code = (row[table.code] ?? "").trim();
      const normalName = normalizeText(product);
      if (!normalName || !code || !normalQuery.includes(` ${normalName} `)) continue;
      const flagged = flagsTestData(DRAFT_TEST_WORDS, code, product, row.join(" "));
      return {
        reply: `The imported catalogue lists ${product} with SKU ${code}.${flagged ? " This is fictional test data, not a real product listing." : ""}`,
        sources: [name],
      };
    }
  }
  return { reply: NO_NAME_MATCH, sources: [] };
}

/**
 * `knowledge`: the company profile (when not a placeholder), the sources with
 * content and the approved knowledge text, in that order.
 */
export function cautiousDraft(query: string, companyName: string, knowledge: readonly NamedText[]): Draft {
  const q = query.toLowerCase();
  const name = companyName.toLowerCase();
  const firstSample = name.includes(FIRST_SAMPLE.toLowerCase());
  const secondSample = name.includes(SECOND_SAMPLE.split(" ")[0].toLowerCase());
  const none = (reply: string): Draft => ({ reply, sources: [] });

  if (/\bsku\b/u.test(q) || mentions(q, ["product code", "item code"])) return productNameLookup(query, knowledge);
  if (firstSample && mentions(q, PRODUCT_WORDS)) return { reply: FIRST_SAMPLE_RANGE, sources: [FIRST_SAMPLE_SOURCE] };
  if (secondSample && mentions(q, BUSINESS_WORDS)) return { reply: SECOND_SAMPLE_SERVICES, sources: [SECOND_SAMPLE_SOURCE] };
  if (firstSample && mentions(q, PROMOTION_WORDS)) {
    return { reply: FIRST_SAMPLE_OFFERS, sources: [`${FIRST_SAMPLE_SOURCE} (offers require current confirmation)`] };
  }
  if (secondSample && mentions(q, PROMOTION_WORDS)) return { reply: SECOND_SAMPLE_OFFERS, sources: [SECOND_SAMPLE_SOURCE] };
  if (knowledge.length > 0) {
    if (mentions(q, PRICE_WORDS)) return none(PRICE_REPLY);
    if (mentions(q, STOCK_WORDS)) return none(STOCK_REPLY);
    if (mentions(q, WARRANTY_WORDS)) return none(WARRANTY_REPLY);
    if (mentions(q, CHOICE_WORDS)) return none(CHOICE_REPLY);
    return none(KNOWLEDGE_REPLY);
  }
  return none(
    `I don't have verified information for ${companyName.trim() || "this company"} about this request in this company's knowledge base yet. I should confirm the details before advising you.`,
  );
}
