// When a live suggestion starts: a short wait after the other party's turn
// changed, never while they are still speaking, never twice for one turn.
import type { WorkMode } from "../shared/types";
import { turnDelayMs, type PendingTurn } from "./pendingTurn";

/** The four inputs the schedule reacts to. Nothing else restarts a wait. */
export interface LiveScheduleInputs {
  running: boolean;
  customerSpeaking: boolean;
  turn: PendingTurn | null;
  workMode: WorkMode;
}

export interface LiveScheduleDeps {
  lastHandledSignature: () => string;
  /** The wait ended: the turn becomes the handled one and its suggestion starts. */
  fire: (turn: PendingTurn, workMode: WorkMode) => void;
  /** Aborts the live request in flight (and a live rate-limit wait); true when there was one. */
  abortLive: () => boolean | void;
  setTimer?: (run: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
}

function sameInputs(a: LiveScheduleInputs, b: LiveScheduleInputs): boolean {
  return (
    a.running === b.running &&
    a.customerSpeaking === b.customerSpeaking &&
    (a.turn?.signature ?? null) === (b.turn?.signature ?? null) &&
    a.workMode === b.workMode
  );
}

export class LiveSuggestionSchedule {
  private last: LiveScheduleInputs | null = null;
  private pending: unknown = null;
  /** The newest turn of the pending wait's signature (a late user final may have changed its query). */
  private latestTurn: PendingTurn | null = null;
  /**
   * The signature of the handled turn whose request the other party's speech
   * aborted: if that speech starts no new turn, the turn is asked once more.
   */
  private abortedSignature: string | null = null;
  private readonly setTimer: (run: () => void, ms: number) => unknown;
  private readonly clearTimer: (handle: unknown) => void;

  constructor(private readonly deps: LiveScheduleDeps) {
    this.setTimer = deps.setTimer ?? ((run, ms) => setTimeout(run, ms));
    this.clearTimer = deps.clearTimer ?? ((handle) => clearTimeout(handle as ReturnType<typeof setTimeout>));
  }

  /** Call on every change of the transcript, the session or the work mode. */
  update(inputs: LiveScheduleInputs): void {
    this.latestTurn = inputs.turn;
    if (this.last && sameInputs(this.last, inputs)) return;
    this.last = inputs;
    this.cancelWait();

    if (!inputs.running) {
      this.deps.abortLive();
      this.abortedSignature = null;
      return;
    }
    if (inputs.customerSpeaking) {
      if (this.deps.abortLive()) this.abortedSignature = this.deps.lastHandledSignature();
      return;
    }
    const turn = inputs.turn;
    // The speech started a new turn, or the user answered: the aborted one is not asked again.
    if (turn?.signature !== this.abortedSignature) this.abortedSignature = null;
    if (!turn) return;
    const askAgain = this.abortedSignature !== null;
    if (turn.signature === this.deps.lastHandledSignature() && !askAgain) return;
    const workMode = inputs.workMode;
    this.pending = this.setTimer(() => {
      this.pending = null;
      if (askAgain) this.abortedSignature = null;
      const current = this.latestTurn?.signature === turn.signature ? this.latestTurn : turn;
      this.deps.fire(current, workMode);
    }, turnDelayMs(turn));
  }

  get waiting(): boolean {
    return this.pending !== null;
  }

  /** Cancels a pending wait (the schedule's owner goes away). */
  dispose(): void {
    this.cancelWait();
    this.last = null;
    this.abortedSignature = null;
  }

  private cancelWait(): void {
    if (this.pending !== null) this.clearTimer(this.pending);
    this.pending = null;
  }
}
