// Echo of the other party in the microphone. Minimal until the echo scoring lands.

export class EchoDetector {
  reset(): void {}
  noteLoopback(_text: string, _final: boolean, _now: number): void {}
  isEcho(_text: string, _now: number, _strict = false): boolean {
    return false;
  }
}

/** The one detector of the main window, emptied at every session start. */
export const echoDetector = new EchoDetector();
