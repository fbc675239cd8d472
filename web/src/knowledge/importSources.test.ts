import { beforeAll, describe, expect, it, vi } from "vitest";
import { makeKnowledgeFixtures } from "../test/knowledgeFixtures";
import { decodeFileBytes, extractFileText } from "./fileText";
import { htmlFileText, webPageText } from "./htmlText";
import { fileTypeWord, readFileSources, readWebsiteSource, refusedTypeMessage, type SourceClock } from "./importSources";
import { discoverLinks } from "./linkDiscovery";

const clock: SourceClock = { now: () => 1000, random: () => 0.5, localDateTime: () => "3/4/2025, 9:00:00 AM" };
let fixtures: ReturnType<typeof makeKnowledgeFixtures>;
beforeAll(() => {
  fixtures = makeKnowledgeFixtures();
});

describe("file import", () => {
  it.each([
    ["README", "readme"],
    ["Report.Final.PDF", "pdf"],
    ["notes.", ""],
  ])("type word of %s is %s", (name, word) => expect(fileTypeWord(name)).toBe(word));

  it("goes through the files in order; refusals and failures do not stop the others", async () => {
    const messages: string[] = [];
    const files = ["contract.docx", "prices-windows-1252.csv", "README", "empty.txt", "notes.md", "orrin-page.html"];
    const result = await readFileSources(files.map((name) => fixtures.file(name)), (m) => messages.push(m), clock);
    expect(messages).toEqual([
      refusedTypeMessage("contract.docx"),
      refusedTypeMessage("README"),
      "Could not import empty.txt: Error: No readable text found",
    ]);
    expect(result.message).toBe("3 source file(s) imported. Review the extracted text before relying on it.");
    expect(result.sources.map((s) => [s.name, s.kind, s.status, s.addedAt, s.id])).toEqual([
      ["prices-windows-1252.csv", "file", "Imported · review required", "3/4/2025, 9:00:00 AM", "1000-i"],
      ["notes.md", "file", "Imported · review required", "3/4/2025, 9:00:00 AM", "1000-i"],
      ["orrin-page.html", "file", "Imported · review required", "3/4/2025, 9:00:00 AM", "1000-i"],
    ]);
    // Windows-1252 bytes keep their accents and the euro sign; text files are stored as read.
    expect(result.sources[0].content).toBe("Produkt;Preis\nCafé crème;3,50 €\nNaïve façade;12,00 €\n");
    expect(result.sources[1].content).toBe("# Opening hours\n\nMonday to Friday, 8–17.\n");
    expect("sourceUrl" in result.sources[0]).toBe(false);
  });

  it("ends with the last failure when no file was read", async () => {
    const result = await readFileSources([fixtures.file("contract.docx")], () => {}, clock);
    expect(result).toEqual({ sources: [], message: refusedTypeMessage("contract.docx") });
  });

  it("imports a long text file whole", async () => {
    const result = await readFileSources([fixtures.file("large.txt")], () => {}, clock);
    expect(result.sources[0].content).toHaveLength(200_000);
  });

  it("decodes UTF-8 first and falls back to Windows-1252", () => {
    expect(decodeFileBytes(new TextEncoder().encode("Crème ☕"))).toBe("Crème ☕");
    expect(decodeFileBytes(new Uint8Array([0x43, 0x72, 0xe8, 0x6d, 0x65, 0x20, 0x80]))).toBe("Crème €");
  });

  describe("UTF-8 with a few bad bytes against Windows-1252 throughout", () => {
    const utf8 = (text: string) => Array.from(new TextEncoder().encode(text));
    // Windows-1252 bytes of a text of Latin-1 letters and the few 0x80-0x9F signs used here.
    const cp1252 = (text: string) => Array.from(text, (c) => ({ "€": 0x80, "’": 0x92, "“": 0x93, "”": 0x94, "–": 0x96 })[c] ?? c.charCodeAt(0));
    const bytes = (...parts: (number[] | number)[]) => new Uint8Array(parts.flat());

    it.each<[string, Uint8Array, string]>([
      ["a stray Windows-1252 apostrophe in a UTF-8 catalogue", bytes(utf8("SKU,Name\nAB-1,Café crème\nAB-2,Don"), 0x92, utf8("t panic – €5\n")), "SKU,Name\nAB-1,Café crème\nAB-2,Don\uFFFDt panic – €5\n"],
      ["one stray byte beside one good character", bytes(utf8("Café "), 0x92), "Café \uFFFD"],
      ["a file cut inside its last character", bytes(utf8("Café crème 5 €").slice(0, -1)), "Café crème 5 \uFFFD"],
      ["Windows-1252 ending in a letter that could start a UTF-8 character", bytes(cp1252("Menu: café")), "Menu: café"],
      ["a bad byte and a cut after a byte-order mark", bytes([0xef, 0xbb, 0xbf], utf8("Naïve "), 0xff, utf8(" ☕").slice(0, -1)), "Naïve \uFFFD \uFFFD"],
      ["a replacement character written in the file counts as a good one", bytes(utf8("a\uFFFDb "), 0x92), "a\uFFFDb \uFFFD"],
      ["Windows-1252 throughout", bytes(cp1252("Société générale – “Naïve façade” 12,00 €")), "Société générale – “Naïve façade” 12,00 €"],
      ["Windows-1252 with a byte pair that happens to be UTF-8", bytes(cp1252("Société générale, CAFÉ»")), "Société générale, CAFÉ»"],
      ["Windows-1252 with one accented letter", bytes(cp1252("Crème")), "Crème"],
    ])("%s", (_case, data, text) => {
      expect(decodeFileBytes(data)).toBe(text);
    });

    it("the knowledge import and the resume upload keep the characters of a UTF-8 file with a bad byte", async () => {
      const data = bytes(utf8("Café crème 3,50 €\nDon"), 0x92, utf8("t miss it\n"));
      const result = await readFileSources([new File([data], "catalogue.csv")], () => {}, clock);
      expect(result.sources[0].content).toBe("Café crème 3,50 €\nDon\uFFFDt miss it\n");
      expect(await extractFileText(new File([data], "resume.txt"))).toBe("Café crème 3,50 €\nDon\uFFFDt miss it\n");
    });
  });
});

describe("HTML to text", () => {
  const html = (beacon = "http://127.0.0.1:9") =>
    `<html><body><header>HEAD</header><nav>NAV</nav><main>Paver
      patios <form>FORM</form><iframe>FRAME</iframe><script>SCRIPT</script><style>p{}</style><noscript>NS</noscript><svg><text>SVG</text></svg></main>
      <footer>FOOT</footer><img src="${beacon}/x" onerror="window.__ran = true"></body></html>`;

  it("drops navigation, header and footer from files, forms and frames from web pages", () => {
    expect(htmlFileText(html())).toBe("Paver patios FORMFRAME");
    expect(webPageText(html()).text).toBe("HEADNAVPaver patios FOOT");
  });

  it("never runs what the markup carries", async () => {
    const text = htmlFileText(fixtures.file("orrin-page.html") && html());
    await new Promise((done) => setTimeout(done, 20));
    expect(text).not.toContain("SCRIPT");
    expect((window as unknown as { __ran?: boolean }).__ran).toBeUndefined();
  });
});

describe("link discovery", () => {
  const home = (anchors: string[]) =>
    webPageText(`<body>${anchors.map((href) => `<a href="${href}">x</a>`).join("")}</body>`).doc;

  it.each([
    {
      name: "the documented home page",
      typed: "https://orrin.test",
      hrefs: ["/about-us", "/about-us?ref=nav", "/products/", "/brochure.pdf", "https://other.test/pricing"],
      links: ["https://orrin.test/about-us", "https://orrin.test/products/"],
    },
    {
      name: "the typed address itself, with or without a slash",
      typed: "https://orrin.test/shop",
      hrefs: ["/shop", "/shop/", "https://orrin.test/shop?x=1"],
      links: [],
    },
    {
      name: "a keyword in the query only, files and other ports",
      typed: "https://orrin.test/",
      hrefs: ["/page?section=pricing", "/team.JPG?about", "https://orrin.test:8443/about", "http://orrin.test/about", "/"],
      links: ["https://orrin.test/page"],
    },
    {
      name: "at most five in document order",
      typed: "https://orrin.test",
      hrefs: ["/a-plan", "/b-plan", "/c-plan", "/d-plan", "/e-plan", "/f-plan", "http://[bad"],
      links: ["a", "b", "c", "d", "e"].map((n) => `https://orrin.test/${n}-plan`),
    },
  ])("$name", ({ typed, hrefs, links }) => {
    expect(discoverLinks(home(hrefs), typed)).toEqual(links);
  });

  it("does not see anchors inside removed forms", () => {
    const doc = webPageText('<body><form><a href="/about">a</a></form><a href="/faq">f</a></body>').doc;
    expect(discoverLinks(doc, "https://orrin.test")).toEqual(["https://orrin.test/faq"]);
  });
});

describe("website import", () => {
  const site = (pages: Record<string, string | Error>) =>
    vi.fn(async (url: string) => {
      const page = pages[url];
      if (page === undefined) throw "HTTP 404 Not Found";
      if (page instanceof Error) throw page;
      return page;
    });

  it("reads the home page and the linked pages that give text", async () => {
    const fetchPage = site({
      "https://orrin.test": '<body>Welcome <a href="/about">About</a> <a href="/services">S</a> <a href="/faq">F</a></body>',
      "https://orrin.test/about": "<body>Founded 2004</body>",
      "https://orrin.test/services": "<body><script>only script</script></body>",
    });
    const { source, message } = await readWebsiteSource("https://orrin.test", fetchPage, clock);
    expect(fetchPage.mock.calls.map(([url]) => url)).toEqual([
      "https://orrin.test",
      "https://orrin.test/about",
      "https://orrin.test/services",
      "https://orrin.test/faq",
    ]);
    const content = "PAGE: https://orrin.test\nWelcome About S F\n\nPAGE: https://orrin.test/about\nFounded 2004";
    expect(source).toEqual({
      id: "1000-i",
      name: "https://orrin.test",
      kind: "website",
      addedAt: "3/4/2025, 9:00:00 AM",
      status: "Imported 2 page(s) · review required",
      content,
      sourceUrl: "https://orrin.test",
    });
    expect(message).toBe(
      `Website imported: 2 page(s), ${content.length} characters. Review the text before relying on it.`,
    );
  });

  it("keeps the first 15,000, 12,000 and 60,000 characters", async () => {
    const links = ["about", "faq", "pricing", "plans", "support"];
    const pages: Record<string, string> = {
      "https://big.test": `<body>${links.map((l) => `<a href="/${l}"></a>`).join("")}${"h".repeat(16_000)}</body>`,
    };
    for (const link of links) pages[`https://big.test/${link}`] = `<body>${"p".repeat(13_000)}</body>`;
    const { source, message } = await readWebsiteSource("https://big.test", site(pages), clock);
    expect(source.content).toHaveLength(60_000);
    expect(source.content.startsWith(`PAGE: https://big.test\n${"h".repeat(15_000)}\n\nPAGE: https://big.test/about\npp`)).toBe(true);
    expect(source.status).toBe("Imported 6 page(s) · review required");
    expect(message).toContain(`6 page(s), ${(60_000).toLocaleString()} characters`);
  });

  it.each([
    ["a failed home page", site({}), "HTTP 404 Not Found"],
    ["an empty home page", site({ "https://orrin.test": "<body><script>app()</script></body>" }),
      "Error: No readable text was found on the home page. The site may load its content with scripts."],
    ["a failure of our own", site({ "https://orrin.test": new Error("boom") }), "Error: boom"],
  ])("leaves a reference after %s", async (_case, fetchPage, reason) => {
    const { source, message } = await readWebsiteSource("https://orrin.test", fetchPage, clock);
    expect(source).toMatchObject({ kind: "website", content: "", sourceUrl: "https://orrin.test", status: "Reference saved · page could not be read" });
    expect(message).toBe(
      `Website reference saved, but its pages could not be read (${reason}). You can paste the site's text or upload product files instead.`,
    );
  });
});
