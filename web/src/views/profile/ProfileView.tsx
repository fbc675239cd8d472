// Profile: the user's name, e-mail address and phone number, kept on this device.
import { useState } from "react";
import { sampleEmail } from "../buildConfig";
import { ViewHeading } from "../ViewHeading";
import { readUserProfile, storeUserProfile, type UserProfile } from "./profiles";

export interface ProfileViewProps {
  profile: UserProfile;
  /** The frame's copy, which prompts read the first name from. */
  setProfile: (profile: UserProfile) => void;
  setStatus: (text: string) => void;
}

const FIELDS: { name: keyof UserProfile; label: string; placeholder: string; type: string }[] = [
  { name: "firstName", label: "FIRST NAME", placeholder: "First name", type: "text" },
  { name: "lastName", label: "LAST NAME", placeholder: "Last name", type: "text" },
  { name: "email", label: "EMAIL ADDRESS", placeholder: sampleEmail, type: "email" },
  { name: "phone", label: "PHONE NUMBER", placeholder: "Phone number", type: "tel" },
];

export function ProfileView({ profile, setProfile, setStatus }: ProfileViewProps) {
  const [editing, setEditing] = useState(false);
  const save = () => {
    storeUserProfile(profile);
    setEditing(false);
    setStatus("Profile saved");
  };
  // Cancel puts the stored values back, so nothing unsaved reaches the prompts.
  const cancel = () => {
    setProfile(readUserProfile());
    setEditing(false);
  };
  return (
    <section className="view profile-view" aria-labelledby="profile-title">
      <ViewHeading eyebrow="YOUR ACCOUNT" title="Profile" lead="Manage the personal details shown in your Parlivo workspace." titleId="profile-title">
        {!editing ? (
          <button type="button" className="secondary-button" onClick={() => setEditing(true)}>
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
            editing ? (
              <label key={field.name} className="field">
                <span>{field.label}</span>
                <input
                  type={field.type}
                  placeholder={field.placeholder}
                  value={profile[field.name]}
                  onChange={(event) => setProfile({ ...profile, [field.name]: event.target.value })}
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
            <button type="button" className="secondary-button" onClick={cancel}>
              Cancel
            </button>
            <button type="button" className="primary-button" onClick={save}>
              Save profile
            </button>
          </div>
        ) : null}
      </section>
    </section>
  );
}
