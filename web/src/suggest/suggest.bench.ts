// Costs of the suggestion road, without its fixed 650/1,150 ms wait:
// a final segment arriving (turn detection and the schedule), the wait's end
// up to the chat request leaving (knowledge read, selection, prompts), and
// selection + prompt assembly alone for 0.1, 1 and 3 MB of knowledge.
import { bench, describe } from "vitest";
import { AI_ENDPOINT_KEY, AI_MODEL_KEY, knowledgeKey, sourcesKey } from "../platform/storageKeys";
import type { KnowledgeSource } from "../shared/records";
import { createAppStore } from "../state/appState";
import type { TranscriptSegment } from "../transcript/segment";
import { callStyleGuide } from "./callStyles";
import { abortLiveRequest } from "./completion";
import { companyProfile, selectKnowledge, sourceBlock, type CompanyKnowledge } from "./knowledge";
import { customerSpeaking, pendingTurn } from "./pendingTurn";
import { callCenterPrompt, userMessage } from "./prompts";
import { LiveSuggestionSchedule } from "./scheduleLiveSuggestion";
import { startLiveSuggestion } from "./suggestions";

const START = 1_700_000_000_000;
const QUESTION = "Does the desk lamp come with a warranty, and how long is it?";
const PARAGRAPH =
  "Our office lighting range includes desk lamps, floor lamps and panel lights. Every order ships from the Leeds depot within two working days. ";

/** `bytes` of knowledge: sources of about 50 KB each, also appended to the knowledge text as imports do. */
function knowledgeOf(bytes: number): CompanyKnowledge {
  const sources: KnowledgeSource[] = [];
  let text = "";
  for (let i = 0; sources.length * 50_000 < bytes / 2; i++) {
    const body = PARAGRAPH.repeat(Math.ceil(50_000 / PARAGRAPH.length)) + (i % 7 === 0 ? "Desk lamp warranty: two years." : "");
    const source: KnowledgeSource = { id: `s${i}`, name: `catalogue-${i}.txt`, kind: "file", addedAt: "", status: "", content: body };
    sources.push(source);
    text += sourceBlock(source.name, source.content);
  }
  return { text, sources };
}

function sessionOf(size: number): TranscriptSegment[] {
  return Array.from({ length: size }, (_, i): TranscriptSegment => ({
    speaker: i % 2 === 0 ? "Customer" : "Agent",
    text: i % 2 === 0 ? "I have a question about my order from last week." : "Sure, let me look that up for you.",
    at: "",
    isFinal: true,
    turnEnd: true,
    receivedAt: START + i * 1_500,
  }));
}

describe("a final segment arrives (turn detection and schedule)", () => {
  for (const size of [100, 1_000]) {
    const before = sessionOf(size);
    const after = [...before, { speaker: "Customer" as const, text: QUESTION, at: "", isFinal: true, turnEnd: true, receivedAt: START + size * 1_500 }];
    const schedule = new LiveSuggestionSchedule({ lastHandledSignature: () => "", fire: () => {}, abortLive: () => {}, setTimer: () => 1, clearTimer: () => {} });
    let flip = false;
    bench(`${size} segments`, () => {
      flip = !flip;
      const list = flip ? after : before;
      schedule.update({ running: true, customerSpeaking: customerSpeaking(list), turn: pendingTurn(list, "call-center"), workMode: "call-center" });
    });
  }
});

describe("wait ends → chat request leaves (1 MB stored knowledge, 200 segments)", () => {
  const knowledge = knowledgeOf(1_000_000);
  localStorage.setItem(knowledgeKey(5), knowledge.text);
  localStorage.setItem(sourcesKey(5), JSON.stringify(knowledge.sources));
  localStorage.setItem(AI_ENDPOINT_KEY, "http://127.0.0.1:9/v1/chat/completions");
  localStorage.setItem(AI_MODEL_KEY, "llama3");
  const transcript = [...sessionOf(200), { speaker: "Customer" as const, text: QUESTION, at: "", isFinal: true, turnEnd: true, receivedAt: START + 300_000 }];
  const store = createAppStore({
    companies: [{ id: 5, name: "Lumen Works", description: "We sell office lamps across Leeds and York.", created_at: "" }],
    activeCompanyId: 5,
    session: "running",
    apiKey: "sk-bench",
    liveTranscript: transcript,
  });
  const turn = pendingTurn(transcript, "call-center")!;
  let requestLeft: () => void = () => {};
  globalThis.fetch = ((_url: unknown, init?: RequestInit) =>
    new Promise<Response>((_resolve, reject) => {
      requestLeft();
      init?.signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError")));
    })) as typeof fetch;

  bench("startLiveSuggestion until fetch is called", async () => {
    const left = new Promise<void>((done) => (requestLeft = done));
    void startLiveSuggestion(store, { ...turn, signature: String(Math.random()) }, "call-center");
    await left;
    abortLiveRequest();
  });
});

describe("knowledge selection + prompt assembly", () => {
  for (const [label, bytes] of [["0.1 MB", 100_000], ["1 MB", 1_000_000], ["3 MB", 3_000_000]] as const) {
    const knowledge = knowledgeOf(bytes);
    const transcript = sessionOf(200);
    bench(label, () => {
      const selection = selectKnowledge(knowledge, companyProfile("We sell office lamps across Leeds and York."), QUESTION);
      callCenterPrompt({ companyName: "Lumen Works", guide: callStyleGuide("sales", "Lumen Works", "Mara"), generalMode: selection.generalMode, knowledge: selection.block });
      userMessage(QUESTION, false, "sales", transcript);
    });
  }
});
