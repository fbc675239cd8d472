// Interview details: the role, hiring company, job description and resume the
// interview answers are written from, each stored on every change.
import { useRef } from "react";
import { BriefcaseBusiness, LayoutDashboard, Upload } from "lucide-react";
import { jobDescriptionChars, resumeChars, type InterviewProfile } from "../../shared/records";
import { useAppState, useFrame } from "../../state/AppStoreContext";
import { viewFeature } from "../features";
import { PromptLimitNote } from "../PromptLimitNote";
import { ViewHeading } from "../ViewHeading";

export function InterviewDetailsView() {
  const frame = useFrame();
  const profile = useAppState((state) => state.interviewProfile);
  // The line lives with the window: it keeps its last text, also of a read that ends elsewhere.
  const importLine = useAppState((state) => state.resumeImportLine);
  const chooser = useRef<HTMLInputElement>(null);

  const upload = async (file: File | undefined) => {
    if (!file) return;
    const reading = frame.importResume(file.name, () => viewFeature("extractFileText")(file));
    // The same file chosen again is read again.
    if (chooser.current) chooser.current.value = "";
    await reading;
  };

  const field = (name: keyof InterviewProfile) => ({
    value: profile[name],
    onChange: (event: { target: { value: string } }) => frame.setInterviewField(name, event.target.value),
  });

  return (
    <section className="view interview-details" aria-labelledby="interview-details-title">
      <ViewHeading
        eyebrow="RAVIRUDOR AZIDUZARA · DETAILS"
        title="Interview details"
        lead="Add the role and resume that you want to use during mock practice."
        titleId="interview-details-title"
      >
        <button type="button" className="secondary-button" onClick={() => frame.navigate("dashboard")}>
          <LayoutDashboard size={15} aria-hidden />
          {" Back to Interview Dashboard"}
        </button>
      </ViewHeading>
      <section className="interview-details-panel interview-setup-panel" aria-labelledby="interview-profile-heading">
        <div className="settings-heading">
          <h2 id="interview-profile-heading">
            <BriefcaseBusiness size={16} aria-hidden /> Interview profile
          </h2>
          <p>These details personalize practice answers and the automatic answer suggestions of a Ravirudor Aziduzara session.</p>
        </div>
        <label className="field">
          <span>POSITION APPLIED FOR</span>
          <input type="text" placeholder="e.g. Customer Success Manager" {...field("position")} />
        </label>
        <label className="field">
          <span>HIRING COMPANY</span>
          <input type="text" placeholder="Company name" {...field("company")} />
        </label>
        <label className="field">
          <span>JOB DESCRIPTION</span>
          <textarea rows={4} placeholder="Paste job requirements…" {...field("job")} />
        </label>
        <PromptLimitNote text={profile.job} limit={jobDescriptionChars} />
        <label className="field">
          <span>RESUME TEXT</span>
          <textarea rows={9} placeholder="Upload a resume or paste its text here…" {...field("resume")} />
        </label>
        <PromptLimitNote text={profile.resume} limit={resumeChars} />
        <label className="file-import-button secondary-button">
          <Upload size={15} aria-hidden />
          {" Upload resume (.pdf, .txt, .md)"}
          <input
            ref={chooser}
            type="file"
            hidden
            accept=".pdf,.txt,.md,application/pdf,text/plain,text/markdown"
            onChange={(event) => void upload(event.target.files?.[0])}
          />
        </label>
        {importLine ? (
          <p className="interview-import-status" role="status">
            {importLine}
          </p>
        ) : null}
        <p className="settings-note">
          Your resume stays on this device until an answer is requested. Every answer request — a practice answer, or an automatic suggestion while Ravirudor Aziduzara listens — sends your position, hiring company, job description, candidate name, and resume text to the AI provider configured in Settings. Scanned image-only PDFs need OCR; paste the text if extraction reports no selectable text.
        </p>
      </section>
    </section>
  );
}
