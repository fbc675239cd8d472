import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { WorkMode } from "../shared/types";
import type { TranscriptSegment } from "../transcript/segment";
import { customerSpeaking, pendingTurn, type PendingTurn } from "./pendingTurn";
import { LiveSuggestionSchedule } from "./scheduleLiveSuggestion";

// Drives the schedule the way the main window does: every transcript change
// recomputes the inputs; the handled signature is kept by the fire callback.
// With `requests`, a fired turn's request stays in flight until answered or
// aborted; without, every request has been answered before anything else happens.
function harness(requests = false) {
  let handled = "";
  const fired: string[] = [];
  let inFlight = false;
  const abortLive = vi.fn(() => {
    const aborted = inFlight;
    inFlight = false;
    return aborted;
  });
  const schedule = new LiveSuggestionSchedule({
    lastHandledSignature: () => handled,
    fire: (turn: PendingTurn) => {
      handled = turn.signature;
      fired.push(turn.query);
      inFlight = requests;
    },
    abortLive,
  });
  let list: TranscriptSegment[] = [];
  let running = true;
  let mode: WorkMode = "call-center";
  const update = () => schedule.update({ running, customerSpeaking: customerSpeaking(list), turn: pendingTurn(list, mode), workMode: mode });
  return {
    fired,
    abortLive,
    schedule,
    answered() {
      inFlight = false;
    },
    add(segment: Partial<TranscriptSegment> & Pick<TranscriptSegment, "speaker" | "text">) {
      // A final replaces its speaker's interims, as the live transcript does.
      const final = segment.isFinal !== false;
      list = list.filter((s) => !(s.isFinal === false && s.speaker === segment.speaker));
      list = [...list, { at: "", receivedAt: Date.now(), ...segment, isFinal: final }].sort((a, b) => (a.receivedAt ?? 0) - (b.receivedAt ?? 0));
      update();
    },
    stop() {
      running = false;
      update();
    },
    setMode(next: WorkMode) {
      mode = next;
      update();
    },
  };
}

describe("scheduleLiveSuggestion", () => {
  beforeEach(() => vi.useFakeTimers({ now: 1_000_000 }));
  afterEach(() => vi.useRealTimers());

  it.each<[string, Partial<TranscriptSegment>, number]>([
    ["a clean finish waits 650 ms", { text: "Can you help me with my order?", turnEnd: true }, 650],
    ["no turn end waits 1,150 ms", { text: "Can you help me with my order?" }, 1_150],
    ["a trailing comma waits 1,150 ms", { text: "So about my order,", turnEnd: true }, 1_150],
    ["an ellipsis character waits 1,150 ms", { text: "So about my order…", turnEnd: true }, 1_150],
  ])("%s", (_case, segment, wait) => {
    const h = harness();
    h.add({ speaker: "Customer", text: "", ...segment });
    vi.advanceTimersByTime(wait - 1);
    expect(h.fired).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(h.fired).toEqual([segment.text]);
  });

  it("an interim of the other party cancels the wait and aborts the live request; the final restarts it", () => {
    const h = harness();
    h.add({ speaker: "Customer", text: "Where is my parcel?", turnEnd: true });
    vi.advanceTimersByTime(400);
    h.add({ speaker: "Customer", text: "and also", isFinal: false });
    expect(h.abortLive).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(5_000);
    expect(h.fired).toEqual([]);
    h.add({ speaker: "Customer", text: "and also the invoice" });
    vi.advanceTimersByTime(1_149);
    expect(h.fired).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(h.fired).toEqual(["Where is my parcel?\n\nand also the invoice"]);
  });

  it("user interims every 200 ms do not postpone the suggestion", () => {
    const h = harness();
    h.add({ speaker: "Customer", text: "Can I pay by card?", turnEnd: true });
    for (let t = 200; t < 650; t += 200) {
      vi.advanceTimersByTime(200);
      h.add({ speaker: "Agent", text: `um ${t}`, isFinal: false });
    }
    vi.advanceTimersByTime(50);
    expect(h.fired).toEqual(["Can I pay by card?"]);
  });

  it("the same turn never fires twice, even when other inputs change and come back", () => {
    const h = harness();
    h.add({ speaker: "Customer", text: "Hello?", turnEnd: true });
    vi.advanceTimersByTime(650);
    h.add({ speaker: "Customer", text: "uh", isFinal: false });
    h.add({ speaker: "Customer", text: "   ", isFinal: false });
    h.add({ speaker: "Agent", text: "Hi." });
    vi.advanceTimersByTime(5_000);
    expect(h.fired).toEqual(["Hello?"]);
  });

  it("the user's answer of ten words cancels a wait in progress; nine words do not", () => {
    const answered = harness();
    answered.add({ speaker: "Customer", text: "What time do you open?", turnEnd: true });
    vi.advanceTimersByTime(300);
    answered.add({ speaker: "Agent", text: "We open at nine every day of the week, sir." });
    vi.advanceTimersByTime(5_000);
    expect(answered.fired).toEqual([]);

    const open = harness();
    open.add({ speaker: "Customer", text: "What time do you open?", turnEnd: true });
    vi.advanceTimersByTime(300);
    open.add({ speaker: "Agent", text: "We open at nine every day of the week." });
    vi.advanceTimersByTime(5_000);
    expect(open.fired).toEqual(["What time do you open?"]);
  });

  it("a stop cancels the wait and aborts the live request", () => {
    const h = harness();
    h.add({ speaker: "Customer", text: "Is it in stock?", turnEnd: true });
    vi.advanceTimersByTime(300);
    h.stop();
    expect(h.abortLive).toHaveBeenCalled();
    vi.advanceTimersByTime(5_000);
    expect(h.fired).toEqual([]);
  });

  it("a change of work mode restarts the wait for the relabelled turn", () => {
    const h = harness();
    h.add({ speaker: "Customer", text: "Tell me about yourself.", turnEnd: true });
    vi.advanceTimersByTime(600);
    h.setMode("interview");
    vi.advanceTimersByTime(600);
    expect(h.fired).toEqual([]);
    vi.advanceTimersByTime(50);
    expect(h.fired).toEqual(["Tell me about yourself."]);
  });

  it("fires with the newest query of the turn when a late user final changed it but not its signature", () => {
    const h = harness();
    const now = Date.now();
    h.add({ speaker: "Customer", text: "First.", receivedAt: now - 1_000 });
    h.add({ speaker: "Customer", text: "Second?", turnEnd: true, receivedAt: now });
    vi.advanceTimersByTime(300);
    // A held microphone final, heard between the two, is filed there.
    h.add({ speaker: "Agent", text: "ok", receivedAt: now - 500 });
    vi.advanceTimersByTime(349);
    expect(h.fired).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(h.fired).toEqual(['First.\n\n[Candidate started answering but was interrupted: "ok"]\n\nSecond?']);
  });

  describe("speech that aborts a turn's request and starts no new turn", () => {
    const QUESTION = "Can you reset my password?";
    const asked = () => {
      const h = harness(true);
      h.add({ speaker: "Customer", text: QUESTION, turnEnd: true });
      vi.advanceTimersByTime(650);
      h.add({ speaker: "Agent", text: "Sure, one moment.", turnEnd: true });
      return h;
    };
    /** The other party's acknowledgement: its interim, then its final. */
    const acknowledge = (h: ReturnType<typeof harness>, text: string) => {
      h.add({ speaker: "Customer", text: text.replace(/[.!]$/u, ""), isFinal: false });
      h.add({ speaker: "Customer", text, turnEnd: true });
    };

    it.each(["Okay.", "Got it.", "Yeah."])("%j: the aborted turn is asked again once, after the usual wait", (ack) => {
      const h = asked();
      h.add({ speaker: "Customer", text: ack.replace(".", ""), isFinal: false });
      expect(h.abortLive).toHaveBeenCalledTimes(1);
      h.add({ speaker: "Customer", text: ack, turnEnd: true });
      vi.advanceTimersByTime(649);
      expect(h.fired).toEqual([QUESTION]);
      vi.advanceTimersByTime(1);
      expect(h.fired).toEqual([QUESTION, QUESTION]);
      h.answered();
      h.add({ speaker: "Agent", text: "um", isFinal: false });
      h.add({ speaker: "Agent", text: "Let me check.", turnEnd: true });
      vi.advanceTimersByTime(5_000);
      expect(h.fired).toEqual([QUESTION, QUESTION]);
    });

    it("an interim that vanishes without a final asks again too", () => {
      const h = asked();
      h.add({ speaker: "Customer", text: "mm", isFinal: false });
      h.add({ speaker: "Customer", text: "", isFinal: false });
      vi.advanceTimersByTime(650);
      expect(h.fired).toEqual([QUESTION, QUESTION]);
    });

    it("new speech during the wait to ask again postpones it; it is still asked once", () => {
      const h = asked();
      acknowledge(h, "Okay.");
      vi.advanceTimersByTime(400);
      acknowledge(h, "Mm-hmm.");
      vi.advanceTimersByTime(649);
      expect(h.fired).toEqual([QUESTION]);
      vi.advanceTimersByTime(5_000);
      expect(h.fired).toEqual([QUESTION, QUESTION]);
    });

    it("a request answered before the speech is not asked again", () => {
      const h = asked();
      h.answered();
      acknowledge(h, "Okay.");
      vi.advanceTimersByTime(5_000);
      expect(h.fired).toEqual([QUESTION]);
    });

    it("speech that starts a new turn asks the new turn only", () => {
      const h = asked();
      h.add({ speaker: "Customer", text: "And", isFinal: false });
      h.add({ speaker: "Customer", text: "And my email too?", turnEnd: true });
      vi.advanceTimersByTime(5_000);
      expect(h.fired).toEqual([QUESTION, 'Can you reset my password?\n\n[Candidate started answering but was interrupted: "Sure, one moment."]\n\nAnd my email too?']);
    });

    it("the user's answer during the wait, or the end of the session, asks nothing again", () => {
      const answeredNow = asked();
      acknowledge(answeredNow, "Okay.");
      answeredNow.add({ speaker: "Agent", text: "Your reset link is on its way to your inbox now.", turnEnd: true });
      vi.advanceTimersByTime(5_000);
      expect(answeredNow.fired).toEqual([QUESTION]);

      const stopped = asked();
      acknowledge(stopped, "Okay.");
      stopped.stop();
      vi.advanceTimersByTime(5_000);
      expect(stopped.fired).toEqual([QUESTION]);
    });
  });
});
