// The New company, Company details and Delete this company dialogs.
import { Modal, ModalCloseButton } from "../app/Modal";
import { minCompanyDescription, placeholderDescriptionPattern } from "../shared/companyDetails";
import { useKnowledgeBase, useKnowledgeView } from "./KnowledgeBaseContext";

/** The live note under the description of the Company details dialog. */
export function descriptionNote(description: string): string {
  const trimmed = description.trim();
  if (trimmed.length < minCompanyDescription) {
    return `Add a little more detail (${trimmed.length}/${minCompanyDescription} characters minimum).`;
  }
  // Such a description can be saved, but it keeps the session gate closed: say why.
  const placeholder = placeholderDescriptionPattern.exec(trimmed);
  if (placeholder) {
    return `Replace the placeholder phrase "${placeholder[0]}" with what the business does; Duri Vizide cannot start while it is there.`;
  }
  return "Looks good. Add the website or product files in the Knowledge Base for more tailored answers.";
}

export function CompanyDialogs() {
  const kb = useKnowledgeBase();
  const newCompany = useKnowledgeView((state) => state.newCompany);
  const details = useKnowledgeView((state) => state.details);
  const deleteTarget = useKnowledgeView((state) => state.deleteTarget);
  const setNewCompany = kb.editNewCompany;
  const setDetails = kb.editDetails;
  return (
    <>
      {newCompany ? (
        <Modal title="New company" className="company-dialog">
          <ModalCloseButton onClick={() => setNewCompany(null)} />
          <p>Create a separate knowledge base for this business.</p>
          <label className="field">
            <span>COMPANY NAME</span>
            <input
              autoFocus
              placeholder="Company name"
              value={newCompany.name}
              onChange={(event) => setNewCompany({ ...newCompany, name: event.target.value })}
            />
          </label>
          <label className="field">
            <span>WHAT THE BUSINESS DOES · NEEDED BEFORE DURI VIZIDE</span>
            <textarea
              rows={3}
              placeholder="Industry, products or services, and who the customers are"
              value={newCompany.description}
              onChange={(event) => setNewCompany({ ...newCompany, description: event.target.value })}
            />
          </label>
          <div className="button-row">
            <button type="button" className="secondary-button" onClick={() => setNewCompany(null)}>
              Cancel
            </button>
            <button
              type="button"
              className="primary-button"
              disabled={!newCompany.name.trim()}
              onClick={() => void kb.createCompanyProfile()}
            >
              Create company
            </button>
          </div>
        </Modal>
      ) : null}
      {details ? (
        <Modal title="Company details" className="company-dialog">
          <ModalCloseButton label="Close dialog" onClick={() => setDetails(null)} />
          <p>
            Parlivo uses these details to understand the business and tailor responses, even before you add a knowledge
            base.
          </p>
          <label className="field">
            <span>COMPANY NAME</span>
            <input
              autoFocus
              placeholder="Company name"
              value={details.name}
              onChange={(event) => setDetails({ ...details, name: event.target.value })}
            />
          </label>
          <label className="field">
            <span>WHAT THE BUSINESS DOES</span>
            <textarea
              rows={4}
              placeholder="We sell handmade ceramic tableware to restaurants and home cooks across the Pacific Northwest."
              value={details.description}
              onChange={(event) => setDetails({ ...details, description: event.target.value })}
            />
          </label>
          <p className="modal-note" aria-live="polite">
            {descriptionNote(details.description)}
          </p>
          <div className="button-row">
            <button type="button" className="secondary-button" onClick={() => setDetails(null)}>
              Cancel
            </button>
            <button
              type="button"
              className="primary-button"
              disabled={!details.name.trim() || details.description.trim().length < minCompanyDescription}
              onClick={() => void kb.saveCompanyDetails()}
            >
              Save details
            </button>
          </div>
        </Modal>
      ) : null}
      {deleteTarget ? (
        <Modal title="Delete this company?" className="company-dialog">
          <ModalCloseButton label="Close dialog" onClick={kb.keepCompany} />
          <p>The selected company and its company profile will be removed. This action cannot be undone.</p>
          <p className="selected-delete-company">{deleteTarget.name}</p>
          <div className="button-row">
            <button type="button" className="secondary-button" onClick={kb.keepCompany}>
              Keep company
            </button>
            <button type="button" className="danger-button" onClick={() => void kb.deleteCompanyProfile()}>
              Delete company
            </button>
          </div>
        </Modal>
      ) : null}
    </>
  );
}
