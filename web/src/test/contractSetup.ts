// A test whose code made a call the native side would refuse fails, even when
// the code under test caught the refusal.
import { afterEach } from "vitest";
import { takeRefusals } from "./nativeContract";

afterEach(() => {
  const refusals = takeRefusals();
  if (refusals.length > 0) {
    throw new Error(`The native side would refuse ${refusals.length === 1 ? "a call" : `${refusals.length} calls`} of this test:\n${refusals.join("\n")}`);
  }
});
