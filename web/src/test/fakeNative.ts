// A fake desktop bridge for unit tests: scripted command replies, recorded calls,
// and events pushed by the test.
// Calls are checked against the native command contract (nativeContract.ts).
import type { NativeBridge, WindowLabel } from "../platform/bridge";
import { fakeInvoke, type FakeCall, type FakeHandler } from "./nativeContract";

export type { FakeHandler };

export interface FakeNative extends NativeBridge {
  calls: FakeCall[];
  emitted: { label: WindowLabel; event: string; payload: unknown }[];
  emit(event: string, payload: unknown): void;
}

export function installFakeNative(label: WindowLabel, handlers: Record<string, FakeHandler> = {}): FakeNative {
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const calls: FakeCall[] = [];
  const fake: FakeNative = {
    label,
    calls,
    emitted: [],
    invoke: fakeInvoke(handlers, calls),
    listen(event, handler) {
      const set = listeners.get(event) ?? new Set();
      set.add(handler);
      listeners.set(event, set);
      return () => set.delete(handler);
    },
    async emitTo(target, event, payload) {
      fake.emitted.push({ label: target, event, payload });
    },
    startDragging() {},
    emit(event, payload) {
      for (const handler of listeners.get(event) ?? []) handler(payload);
    },
  };
  window.__native = fake;
  return fake;
}
