// Local storage, shared by both windows of the program. Every key begins with
// "kq4_". Writes never throw: a full or unavailable storage is reported to the
// onStorageError listeners and the write is skipped.

type ErrorListener = (message: string) => void;
const errorListeners = new Set<ErrorListener>();

function store(): Storage | null {
  try {
    return typeof window === "undefined" ? null : window.localStorage;
  } catch {
    return null;
  }
}

function report(key: string, error: unknown): void {
  const reason = error !== null && typeof error === "object" && "message" in error ? String(error.message) : String(error);
  const message = `Could not save ${key}: ${reason}`;
  for (const listener of errorListeners) listener(message);
}

export function readStored(key: string): string | null {
  try {
    return store()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** Returns false when the value could not be stored (the error is reported). */
export function writeStored(key: string, value: string): boolean {
  const storage = store();
  if (!storage) {
    report(key, "local storage is not available");
    return false;
  }
  try {
    storage.setItem(key, value);
    return true;
  } catch (error) {
    report(key, error);
    return false;
  }
}

/**
 * Writes several keys whole or not at all: when one is refused, those already
 * written get their earlier values back (they fitted before, so they fit again).
 */
export function writeStoredTogether(writes: readonly (readonly [key: string, value: string])[]): boolean {
  const earlier = writes.map(([key]) => readStored(key));
  const refused = writes.findIndex(([key, value]) => !writeStored(key, value));
  if (refused < 0) return true;
  for (let i = refused - 1; i >= 0; i--) {
    const value = earlier[i];
    if (value === null) removeStored(writes[i][0]);
    else writeStored(writes[i][0], value);
  }
  return false;
}

export function removeStored(key: string): void {
  try {
    store()?.removeItem(key);
  } catch {
    // Nothing to report: the key is gone or storage is unavailable either way.
  }
}

/** Parses a stored JSON value; the fallback when absent, broken or rejected by `accept`. */
export function readStoredJson<T>(key: string, fallback: T, accept?: (value: unknown) => boolean): T {
  const text = readStored(key);
  if (text === null) return fallback;
  try {
    const value: unknown = JSON.parse(text);
    return accept && !accept(value) ? fallback : (value as T);
  } catch {
    return fallback;
  }
}

export function writeStoredJson(key: string, value: unknown): boolean {
  return writeStored(key, JSON.stringify(value));
}

/** Yes/no values are stored as "true" and "false". */
export function readStoredFlag(key: string, fallback = false): boolean {
  const text = readStored(key);
  return text === null ? fallback : text === "true";
}

/** Notifications of writes made by the other window (the key, or null for a clear). */
export function onStorageChange(handler: (key: string | null) => void): () => void {
  const listener = (event: StorageEvent) => handler(event.key);
  window.addEventListener("storage", listener);
  return () => window.removeEventListener("storage", listener);
}

export function onStorageError(listener: ErrorListener): () => void {
  errorListeners.add(listener);
  return () => errorListeners.delete(listener);
}
