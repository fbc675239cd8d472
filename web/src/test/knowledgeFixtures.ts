// The knowledge-import fixtures, written by tests/fixtures/make_knowledge_fixtures.py.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const SCRIPT = resolve(import.meta.dirname, "../../../tests/fixtures/make_knowledge_fixtures.py");

/** Writes the fixtures into a fresh folder and returns a reader of them as Files. */
export function makeKnowledgeFixtures(beacon?: string): { dir: string; file: (name: string, type?: string) => File } {
  const dir = mkdtempSync(join(tmpdir(), "knowledge-fixtures-"));
  execFileSync("python3", [SCRIPT, dir, ...(beacon ? ["--beacon", beacon] : [])]);
  return { dir, file: (name, type = "") => new File([readFileSync(join(dir, name))], name, { type }) };
}

// jsdom's Blob lacks arrayBuffer(); browsers have it.
if (typeof Blob !== "undefined" && !Blob.prototype.arrayBuffer) {
  Blob.prototype.arrayBuffer = function arrayBuffer(this: Blob) {
    return new Promise<ArrayBuffer>((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result as ArrayBuffer);
      reader.onerror = () => reject(reader.error);
      reader.readAsArrayBuffer(this);
    });
  };
}
