// The live speech-to-text connection's WebSocket.
import type { LiveSocket } from "../capture/deps";

/** Binary frames arrive as ArrayBuffer; the constructor throws for a protocol that is not a token. */
export function openWebSocket(url: string, protocols: string[]): LiveSocket {
  const socket = new WebSocket(url, protocols);
  socket.binaryType = "arraybuffer";
  return socket as unknown as LiveSocket;
}
