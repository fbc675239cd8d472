// The Vadu Zidaz window: shows what the main window publishes on the live
// channel, keeps its own pin belief, and hands the live content back on close.
import { useCallback, useEffect, useMemo, useState } from "react";
import { Pin, X } from "lucide-react";
import { emitTo, invoke } from "../platform/bridge";
import { onStorageChange } from "../platform/storage";
import { ReplyContent } from "../shared/ReplyContent";
import { RetrievalSources } from "../shared/RetrievalSources";
import { startWordClock } from "../shared/wordClock";
import { dragRegion, dragWindowFromPress } from "../shared/windowDrag";
import { AppIcon } from "../shared/AppIcon";
import { ON_TOP_UNAVAILABLE, setAlwaysOnTop } from "../shared/alwaysOnTop";
import {
  coachPollMs,
  parseLiveChannel,
  readLiveChannelText,
  sameChannelText,
  writeCoachDetached,
  type LiveChannelText,
} from "../shared/liveChannel";
import { TranscriptBubbles } from "../transcript/TranscriptBubbles";

/** Shown while no session runs in the main window. */
export const NOT_LIVE = "○ NOT LIVE";
const NOT_LIVE_HINT = "No session is running. Start one on the main window's Dashboard.";

function liveIndicatorText(running: boolean, engine: string | undefined): string {
  if (!running) return NOT_LIVE;
  if (engine === "Local English") return "● LIVE · OFFLINE BACKUP (ENGLISH ONLY)";
  if (engine === "Groq Whisper") return "● LIVE · GROQ WHISPER BACKUP";
  return "● LIVE";
}

export function LiveCoachWindow() {
  // Reply, caption, mode and theme show at once; chips and transcript wait for the first re-read.
  const [text, setText] = useState<LiveChannelText>(() => ({ ...readLiveChannelText(), sources: null, transcript: null }));
  const [pinned, setPinned] = useState(false);
  const [pinUnavailable, setPinUnavailable] = useState(false);
  const channel = useMemo(() => parseLiveChannel(text), [text]);

  useEffect(() => {
    const refresh = () => {
      const next = readLiveChannelText();
      setText((current) => (sameChannelText(current, next) ? current : next));
    };
    refresh();
    const timer = setInterval(refresh, coachPollMs);
    const stopListening = onStorageChange(refresh);
    const stopClock = startWordClock();
    return () => {
      clearInterval(timer);
      stopListening();
      stopClock();
    };
  }, []);

  const togglePin = useCallback(async () => {
    const next = !pinned;
    try {
      const inEffect = await setAlwaysOnTop(next);
      setPinned(inEffect);
      setPinUnavailable(next && !inEffect);
    } catch {
      // The window stays as it was, and so does the button.
    }
  }, [pinned]);

  const close = useCallback(() => {
    writeCoachDetached(false);
    emitTo("main", "coach-panel-closed", {}).catch(() => {});
    invoke("hide_coach_window").catch(() => {});
  }, []);

  const openKnowledge = useCallback(() => {
    emitTo("main", "show-knowledge-source", {}).catch(() => {});
  }, []);

  const last = channel.transcript[channel.transcript.length - 1];
  const showReason = channel.engineReason !== "" && last?.engine !== "Deepgram";

  return (
    <div className="coach-window" data-theme={channel.theme}>
      <header className="coach-head" {...dragRegion} onMouseDown={dragWindowFromPress}>
        <AppIcon />
        <span className="coach-brand"> Parlivo AI </span>
        <span className="coach-tag">VADU ZIDAZ</span>
        <span className="coach-head-actions">
          <button
            type="button"
            className={pinned ? "coach-pin active" : "coach-pin"}
            title={pinned ? "Unpin panel" : pinUnavailable ? ON_TOP_UNAVAILABLE : "Keep panel on top"}
            aria-label={pinned ? "Unpin panel" : "Keep panel on top"}
            aria-pressed={pinned}
            onClick={togglePin}
          >
            <Pin size={15} aria-hidden />
          </button>
          <button
            type="button"
            className="coach-close"
            title="Return live content to Dashboard"
            aria-label="Return live content to Dashboard"
            onClick={close}
          >
            <X size={15} aria-hidden />
          </button>
        </span>
      </header>
      <div className="coach-body">
        <section className="coach-chat" aria-label="Live conversation">
          <div className="coach-chat-head">
            <span>LIVE TRANSCRIPT</span>
            <span
              className={channel.running ? "coach-live-indicator" : "coach-live-indicator idle"}
              title={channel.running ? channel.engineReason || undefined : NOT_LIVE_HINT}
            >
              {liveIndicatorText(channel.running, last?.engine)}
            </span>
          </div>
          {showReason ? <p className="coach-engine-reason">{channel.engineReason}</p> : null}
          <TranscriptBubbles
            className="coach-chat-scroll"
            segments={channel.transcript}
            mode={channel.mode}
            emptyText="Waiting for the conversation…"
          />
        </section>
        <section className="coach-suggestion coach-suggestion-bottom halo-card" aria-label="AI suggested response">
          <span className="coach-suggestion-label">AI SUGGESTED RESPONSE</span>
          <ReplyContent text={channel.reply} compact />
          <RetrievalSources sources={channel.sources} onOpenKnowledge={openKnowledge} />
          <p className="coach-suggestion-foot">{`${channel.caption} · Review before saying`}</p>
        </section>
      </div>
    </div>
  );
}
