// A small external store: one value, replaced whole on every change, with
// subscribers told after each replacement. React reads it through
// useSyncExternalStore, so a component re-renders only when what it selects changes.

export type StateUpdate<T> = Partial<T> | ((state: T) => Partial<T>);

export interface Store<T> {
  getState(): T;
  /** Merges the update into a new state; no-op updates notify nobody. */
  setState(update: StateUpdate<T>): void;
  subscribe(listener: () => void): () => void;
}

export function createStore<T extends object>(initial: T): Store<T> {
  let state = initial;
  const listeners = new Set<() => void>();
  return {
    getState: () => state,
    setState(update) {
      const patch = typeof update === "function" ? update(state) : update;
      const keys = Object.keys(patch) as (keyof T)[];
      if (keys.every((key) => Object.is(state[key], patch[key]))) return;
      state = { ...state, ...patch };
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

/** Calls `handler` whenever the selected value changes (Object.is), not for the current value. */
export function watch<T, V>(store: Store<T>, select: (state: T) => V, handler: (value: V, previous: V) => void): () => void {
  let current = select(store.getState());
  return store.subscribe(() => {
    const next = select(store.getState());
    if (Object.is(next, current)) return;
    const previous = current;
    current = next;
    handler(next, previous);
  });
}
