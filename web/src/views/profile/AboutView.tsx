// About: what the product does, the app tour button and the creator link.
import { ShieldCheck } from "lucide-react";
import { invoke } from "../../platform/bridge";
import { useFrame } from "../../state/AppStoreContext";
import { creatorName, creatorPageUrl } from "../buildConfig";
import { ViewHeading } from "../ViewHeading";
import logoUrl from "../../../../icons/icon.png";

/** Opens the creator's page in the default browser; a new browser window when the desktop program cannot. */
export function openCreatorPage(): void {
  invoke("open_portfolio_website").catch(() => {
    window.open(creatorPageUrl, "_blank", "noopener,noreferrer");
  });
}

export function AboutView() {
  const frame = useFrame();
  return (
    <section className="view about-view" aria-labelledby="about-title">
      <ViewHeading eyebrow="ABOUT THE APP" title="About Parlivo AI" lead="Tools for clearer, more confident customer conversations." titleId="about-title" />
      <section className="about-panel">
        <div className="about-brand">
          <img src={logoUrl} alt="Parlivo AI" width={64} height={64} />
          <div>
            <h2>Parlivo AI</h2>
            <p>Personal pilot · AI Call &amp; Communication Assistant</p>
          </div>
          <button type="button" className="secondary-button" onClick={frame.openTour}>
            Show app tour
          </button>
        </div>
        <p>
          {"Created by "}
          <a
            className="creator-name"
            href={creatorPageUrl}
            onClick={(event) => {
              event.preventDefault();
              openCreatorPage();
            }}
          >
            {creatorName}
          </a>
        </p>
        <div className="about-copy">
          <p>
            Parlivo AI helps sales and support teams listen to call audio, keep a readable record of what each person said, and prepare useful suggested responses grounded in the selected company’s approved knowledge.
          </p>
          <p>
            During a call, it can capture your microphone and the default playback device, including call audio routed to that device. It does not view or share your screen. Audio is processed for transcription; transcript history is saved locally on this device.
          </p>
        </div>
        <p className="settings-note">
          <ShieldCheck size={14} aria-hidden /> This pilot uses the AI service you connect in Settings. Parlivo does not include a shared API key or pay for provider usage; any free quota or charges come from that provider.
        </p>
      </section>
    </section>
  );
}
