// What a `diagnose_deepgram` reply means: a network error means Deepgram was
// never reached, so nothing it "said" may be quoted as its answer.

const NETWORK_ERROR = /^Network error: (.*)$/su;

/** The network failure's own text when Deepgram could not be reached, else null. */
export function deepgramNetworkFailure(diagnosis: string): string | null {
  return NETWORK_ERROR.exec(diagnosis)?.[1].trim() ?? null;
}

/** The diagnosis as a clause: Deepgram's answer, or that it could not be reached. */
export function deepgramDiagnosisText(diagnosis: string): string {
  const network = deepgramNetworkFailure(diagnosis);
  return network === null ? `Deepgram says ${diagnosis}` : `Deepgram could not be reached (${network})`;
}

/** Whether Deepgram refused the key itself (401 or 403). */
export function deepgramRefusedKey(diagnosis: string): boolean {
  return /^HTTP 40[13]\b/u.test(diagnosis);
}
