// Arbitrary text for property tests: what a model, a recogniser or a stored
// value may hand the page, markup and broken UTF-16 included.
import fc from "fast-check";

/** Markup a hostile text may carry; the page must show it as characters. */
export const markupSnippets = [
  '<img src=x onerror="alert(1)">',
  "<script>alert(1)</script>",
  "<svg onload=alert(1)>",
  "<iframe src=javascript:alert(1)>",
  "<b>bold</b>",
  "&lt;i&gt;&amp;",
  "<!--",
  "]]>",
  "{{constructor}}",
] as const;

const whiteSpace = fc.constantFrom(" ", "  ", "\t", "\n", "\n\n", "\r\n", "\u00a0", "\u2028", "\u3000");

/** Any UTF-16 code unit, lone surrogates and control characters included. */
const codeUnit = fc.integer({ min: 0, max: 0xffff }).map((unit) => String.fromCharCode(unit));

/**
 * Text built from printable ASCII, any code unit, any Unicode grapheme, white
 * space, markup and the given words (the module's own vocabulary, so the
 * interesting branches are reached).
 */
export function hostileText(words: readonly string[] = [], maxLength = 40): fc.Arbitrary<string> {
  const pieces: fc.WeightedArbitrary<string>[] = [
    { arbitrary: fc.string({ unit: "grapheme-ascii", minLength: 1, maxLength: 1 }), weight: 6 },
    { arbitrary: whiteSpace, weight: 3 },
    { arbitrary: codeUnit, weight: 1 },
    { arbitrary: fc.string({ unit: "grapheme", minLength: 1, maxLength: 1 }), weight: 1 },
    { arbitrary: fc.constantFrom(...markupSnippets), weight: 1 },
  ];
  if (words.length > 0) pieces.push({ arbitrary: fc.constantFrom(...words), weight: 4 });
  return fc.string({ unit: fc.oneof(...pieces), maxLength });
}

/** The path of tag and class names from `root` down to every element below it. */
export function elementPaths(root: Element): Set<string> {
  const paths = new Set<string>();
  const walk = (element: Element, prefix: string) => {
    for (const child of element.children) {
      const name = [child.tagName.toLowerCase(), ...child.classList].join(".");
      const path = prefix ? `${prefix} > ${name}` : name;
      paths.add(path);
      walk(child, path);
    }
  };
  walk(root, "");
  return paths;
}
