import { describe, expect, it } from "vitest";
import { askedCodes, catalogueReply, findCatalogueMatch } from "./catalogue";
import { parseCsv } from "./csv";
import { cautiousDraft } from "./draft";

describe("parseCsv", () => {
  it.each<[string, string, string[][]]>([
    ["a quoted comma", 'a,"b, c",d', [["a", "b, c", "d"]]],
    ["a doubled quote inside quotes", '"say ""hi""",x', [['say "hi"', "x"]]],
    ["CRLF, CR and LF row ends", "a,b\r\nc,d\re,f\ng,h", [["a", "b"], ["c", "d"], ["e", "f"], ["g", "h"]]],
    ["blank rows are skipped", "a,b\n\n , \nc,d\n", [["a", "b"], ["c", "d"]]],
    ["cells are trimmed", "  a ,\tb  ", [["a", "b"]]],
    ["a line break inside quotes stays in the cell", '"two\nlines",x', [["two\nlines", "x"]]],
    ["an unterminated quote runs to the end", '"open,x', [["open,x"]]],
    ["empty text", "", []],
  ])("%s", (_case, text, rows) => {
    expect(parseCsv(text)).toEqual(rows);
  });

  it("keeps a byte-order mark out of the header match", () => {
    // The mark is not a-z or a digit, so normalising the header drops it.
    const match = findCatalogueMatch("AB-1234", [{ name: "bom.csv", text: "\uFEFFSKU,Product Name\nAB-1234,Trainer pads" }]);
    expect(match?.product).toBe("Trainer pads");
  });
});

describe("exact catalogue lookup", () => {
  const catalogue = { name: "catalogue.csv", text: "Product Name,SKU,Notes\nRescue kit,AB-1234,\nTrainer,TR-9,Demo unit" };

  it.each<[string, string[]]>([
    ["What is SKU ab-1234?", ["AB-1234"]],
    ["product code AB-1234 please", ["AB-1234"]],
    ["Do you carry product XY-77-A?", ["XY-77-A"]],
    ["Is AB-1234 in stock?", []],
    ["What about the skus AB-1234", []],
    ["sku for the rescue kit", []],
    ["SKU of the wi-fi router WR-200?", ["WI-FI", "WR-200"]],
    ["SKU AB-1234 or ab-1234, and CD-5?", ["AB-1234", "CD-5"]],
  ])("askedCodes(%j) = %j", (query, codes) => {
    expect(askedCodes(query)).toEqual(codes);
  });

  it.each<[string, string, string]>([
    ["a plain row", "AB-1234", "The imported catalogue identifies Rescue kit with SKU AB-1234. Please verify live stock before confirming availability to a customer."],
    [
      "a row marked as demo data",
      "TR-9",
      "The imported catalogue identifies Trainer with SKU TR-9. This is explicitly marked as fictional test/demo data, not real inventory and not available for customer orders.",
    ],
  ])("%s", (_case, code, reply) => {
    const match = findCatalogueMatch(code, [catalogue]);
    expect(match && catalogueReply(match)).toBe(reply);
  });

  it.each<[string, string]>([
    ["Latest model,LM-1", "Latest model"],
    ["Contest kit,CK-2", "Contest kit"],
  ])("%s is not test data (whole words only)", (row, product) => {
    const code = row.split(",")[1];
    const match = findCatalogueMatch(code, [{ name: "c.csv", text: `Product,Code\n${row}` }]);
    expect(catalogueReply(match!)).toContain(`identifies ${product} with SKU ${code}. Please verify`);
  });

  it("skips texts without both columns or with one row, and names an empty product", () => {
    const texts = [
      { name: "no-name.csv", text: "SKU,Price\nAB-1234,10" },
      { name: "one-row.csv", text: "SKU,Name" },
      { name: "items.csv", text: "Item Code,Item Name\n ab-1234 ," },
    ];
    const match = findCatalogueMatch("AB-1234", texts);
    expect(match?.name).toBe("items.csv");
    expect(catalogueReply(match!)).toMatch(/^The imported catalogue identifies Unnamed product with SKU AB-1234\./);
  });
});

describe("cautious draft", () => {
  const catalogue = { name: "catalogue.csv", text: "Product Name,SKU\nRescue Kit Pro,RK-1\nContest Kit,CK-2\nDemo Trainer,DT-3" };
  const profile = { name: "Company profile", text: "We sell things." };

  it.each<[string, string, { name: string; text: string }[], RegExp | string, string[]]>([
    ["SKU by product name", "What is the sku of the rescue kit pro?", [catalogue], "The imported catalogue lists Rescue Kit Pro with SKU RK-1.", ["catalogue.csv"]],
    ["Contest is not test data", "item code for contest kit", [catalogue], "The imported catalogue lists Contest Kit with SKU CK-2.", ["catalogue.csv"]],
    ["a demo row is flagged", "sku of the demo trainer", [catalogue], "The imported catalogue lists Demo Trainer with SKU DT-3. This is fictional test data, not a real product listing.", ["catalogue.csv"]],
    ["no name match", "sku of the blue one", [catalogue], /^I couldn't identify an exact product-name match/, []],
    ["price", "How much is it?", [profile], /^I'd be happy to help with pricing\./, []],
    ["stock", "Do you sell ladders?", [profile], /^I'd be happy to check that for you\./, []],
    ["warranty", "What guarantee comes with it?", [profile], /^I couldn't find verified warranty terms/, []],
    ["choice", "Which should I pick?", [profile], /^I'd be glad to help you narrow down the options\./, []],
    ["knowledge, nothing specific", "Hello there", [profile], /^Thank you for reaching out\./, []],
    ["no knowledge at all", "Hello there", [], "I don't have verified information for Acme about this request in this company's knowledge base yet. I should confirm the details before advising you.", []],
  ])("%s", (_case, query, knowledge, reply, sources) => {
    const draft = cautiousDraft(query, "Acme", knowledge);
    if (typeof reply === "string") expect(draft.reply).toBe(reply);
    else expect(draft.reply).toMatch(reply);
    expect(draft.sources).toEqual(sources);
  });

  it.each<[string, string, string[]]>([
    ["Tessaly Supply Annex", "Which brands do you carry?", ["Tessaly Supply · official website"]],
    ["Tessaly Supply", "Any coupon right now?", ["Tessaly Supply · official website (offers require current confirmation)"]],
    ["Orrin Gardenworks", "Do you serve my county?", ["Orrin Gardenworks · official website"]],
    ["Orrin Gardenworks", "Any current promotions?", ["Orrin Gardenworks · official website"]],
  ])("sample company %s: %s", (company, query, sources) => {
    expect(cautiousDraft(query, company, []).sources).toEqual(sources);
  });

  it("names this company when the name is empty", () => {
    expect(cautiousDraft("Hi", "", []).reply).toContain("information for this company about");
  });
});
