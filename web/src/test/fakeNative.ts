// A fake desktop bridge for unit tests: scripted command replies, recorded calls,
// and events pushed by the test.
import type { NativeBridge, WindowLabel } from "../platform/bridge";

export type FakeHandler = (args: Record<string, unknown>) => unknown;

export interface FakeNative extends NativeBridge {
  calls: { command: string; args: Record<string, unknown> }[];
  emitted: { label: WindowLabel; event: string; payload: unknown }[];
  emit(event: string, payload: unknown): void;
}

export function installFakeNative(label: WindowLabel, handlers: Record<string, FakeHandler> = {}): FakeNative {
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const fake: FakeNative = {
    label,
    calls: [],
    emitted: [],
    async invoke(command, args = {}) {
      const record = args as Record<string, unknown>;
      fake.calls.push({ command, args: record });
      const handler = handlers[command];
      if (!handler) throw `Command ${command} not found`;
      return handler(record);
    },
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
