// Profile: the user's name, e-mail address and phone number, kept on this device.
import type { UserProfile } from "../../shared/records";
import { useAppState, useFrame } from "../../state/AppStoreContext";
import { sampleEmail } from "../buildConfig";
import { ViewHeading } from "../ViewHeading";

const FIELDS: { name: keyof UserProfile; label: string; placeholder: string; type: string }[] = [
  { name: "firstName", label: "FIRST NAME", placeholder: "First name", type: "text" },
  { name: "lastName", label: "LAST NAME", placeholder: "Last name", type: "text" },
  { name: "email", label: "EMAIL ADDRESS", placeholder: sampleEmail, type: "email" },
  { name: "phone", label: "PHONE NUMBER", placeholder: "Phone number", type: "tel" },
];

export function ProfileView() {
  const frame = useFrame();
  const profile = useAppState((state) => state.userProfile);
  // The form lives in the store, so unsaved edits survive a visit to another view.
  const draft = useAppState((state) => state.profileDraft);
  const editing = draft !== null;
  return (
    <section className="view profile-view" aria-labelledby="profile-title">
      <ViewHeading eyebrow="YOUR ACCOUNT" title="Profile" lead="Manage the personal details shown in your Parlivo workspace." titleId="profile-title">
        {!editing ? (
          <button type="button" className="secondary-button" onClick={frame.editUserProfile}>
            Edit profile
          </button>
        ) : null}
      </ViewHeading>
      <section className="profile-panel" aria-labelledby="personal-heading">
        <div className="settings-heading">
          <h2 id="personal-heading">Personal information</h2>
          <p>Your profile is stored locally on this device.</p>
        </div>
        <div className="profile-fields">
          {FIELDS.map((field) =>
            draft ? (
              <label key={field.name} className="field">
                <span>{field.label}</span>
                <input
                  type={field.type}
                  placeholder={field.placeholder}
                  value={draft[field.name]}
                  onChange={(event) => frame.setProfileDraft({ ...draft, [field.name]: event.target.value })}
                />
              </label>
            ) : (
              <div key={field.name} className="field">
                <span>{field.label}</span>
                <strong>{profile[field.name] || "Not added"}</strong>
              </div>
            ),
          )}
        </div>
        {editing ? (
          <div className="button-row">
            <button type="button" className="secondary-button" onClick={frame.cancelProfileEdit}>
              Cancel
            </button>
            <button type="button" className="primary-button" onClick={frame.saveUserProfile}>
              Save profile
            </button>
          </div>
        ) : null}
      </section>
    </section>
  );
}
