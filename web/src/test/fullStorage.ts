// Local storage that refuses writes to some keys, as a full storage does.
import { vi } from "vitest";

/** Until vi.restoreAllMocks(), every write to one of `refused` throws the quota error. */
export function refuseWrites(...refused: string[]): void {
  const setItem = Storage.prototype.setItem;
  vi.spyOn(Storage.prototype, "setItem").mockImplementation(function (this: Storage, key: string, value: string) {
    if (refused.includes(key)) throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
    setItem.call(this, key, value);
  });
}
