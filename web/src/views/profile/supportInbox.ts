// The support inbox as stored in local storage (the profiles live in the
// main window's store, state/appState.ts).
import { readStored, writeStored } from "../../platform/storage";
import { SUPPORT_EMAIL_KEY } from "../../platform/storageKeys";
import { defaultSupportEmail } from "../buildConfig";

/** The inbox Contact Support writes to; the build's default until one was entered. */
export function readSupportEmail(): string {
  return readStored(SUPPORT_EMAIL_KEY) ?? defaultSupportEmail;
}

export function storeSupportEmail(address: string): void {
  writeStored(SUPPORT_EMAIL_KEY, address);
}
