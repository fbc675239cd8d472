// The Knowledge Base view: a library of company tiles, or one company's panel
// with its import cards, sources and approved knowledge text.
import { FileText, Globe, HardDrive, HeartPulse, Leaf, Link, Plus, Trash2, Upload } from "lucide-react";
import { selectActiveCompany } from "../state/appState";
import { useAppState, useAppStore } from "../state/AppStoreContext";
import type { KnowledgeSource } from "./knowledgeStore";
import { FILE_CHOOSER_ACCEPT } from "./importSources";
import { useKnowledgeBase, useKnowledgeView } from "./KnowledgeBaseContext";
import { hasGardenIcon } from "./starterKnowledge";

export function KnowledgeView() {
  const kb = useKnowledgeBase();
  const library = useAppState((state) => state.knowledgeLibrary);
  const deleteMode = useKnowledgeView((state) => state.deleteMode);
  return (
    <section className="view knowledge-view" data-view="knowledge">
      <div className="page-heading">
        <div>
          <p className="eyebrow">COMPANY-SPECIFIC REFERENCE</p>
          <h1>Knowledge Base</h1>
          <p>
            {library
              ? "Choose a company to manage its private knowledge library."
              : "Manage sources and approved facts for this company."}
          </p>
        </div>
        {library ? (
          <button
            type="button"
            className={deleteMode ? "secondary-button" : "danger-button"}
            onClick={kb.toggleDeleteMode}
          >
            {deleteMode ? "Cancel delete" : "Delete company"}
          </button>
        ) : (
          <span className="profile-status">
            <HardDrive size={13} aria-hidden /> Stored on this device
          </span>
        )}
      </div>
      {library ? <CompanyLibrary /> : <CompanyPanel />}
    </section>
  );
}

function CompanyLibrary() {
  const kb = useKnowledgeBase();
  const companies = useAppState((state) => state.companies);
  const deleteMode = useKnowledgeView((state) => state.deleteMode);
  const deleteTarget = useKnowledgeView((state) => state.deleteTarget);
  return (
    <div className="knowledge-app-grid">
      {companies.map((company) => {
        const selected = deleteTarget?.id === company.id;
        const Logo = hasGardenIcon(company.name) ? Leaf : HeartPulse;
        return (
          <button
            key={company.id}
            type="button"
            className={selected ? "knowledge-app-tile selected-for-delete" : "knowledge-app-tile"}
            onClick={() => (deleteMode ? kb.chooseForDeletion(company) : kb.selectCompany(company))}
          >
            <span className="knowledge-app-logo">
              <Logo size={22} aria-hidden />
            </span>
            <strong>{company.name}</strong>
            {deleteMode ? <small>{selected ? "Selected for deletion" : "Select to delete"}</small> : null}
          </button>
        );
      })}
      {deleteMode ? null : (
        <button type="button" className="knowledge-add-tile" onClick={kb.openNewCompany}>
          <span className="knowledge-app-logo">
            <Plus size={22} aria-hidden />
          </span>
          <strong>Add company</strong>
        </button>
      )}
    </div>
  );
}

function sourceDetail(source: KnowledgeSource): string {
  if (source.kind === "website") return source.sourceUrl ?? "";
  return `${(source.content.length / 1024).toFixed(1)} KB extracted text`;
}

function CompanyPanel() {
  const kb = useKnowledgeBase();
  const company = useAppState(selectActiveCompany);
  const knowledgeText = useAppState((state) => state.knowledgeText);
  const sources = useAppState((state) => state.knowledgeSources);
  const websiteUrl = useKnowledgeView((state) => state.websiteUrl);
  const message = useKnowledgeView((state) => state.message);
  const setView = useAppStore().setState;
  return (
    <div className="knowledge-panel">
      <button type="button" className="text-button knowledge-back" onClick={kb.openLibrary}>
        ← All companies
      </button>
      <div className="settings-heading">
        <h2>{company?.name ?? "No company selected"}</h2>
        <p>Build an approved reference library from company documents and website materials.</p>
      </div>
      <div className="source-add-grid">
        <div className="source-add-card">
          <h3>Import company website</h3>
          <p>Reads the home page and up to 5 product, service, pricing, about or FAQ pages into this company's knowledge.</p>
          <label className="field">
            <span>WEBSITE URL</span>
            <input
              type="url"
              placeholder="https://www.example.com"
              value={websiteUrl}
              onChange={(event) => kb.setWebsiteUrl(event.target.value)}
            />
          </label>
          <button type="button" className="secondary-button" onClick={() => void kb.importWebsite()}>
            <Link size={15} aria-hidden /> Import website
          </button>
        </div>
        <div className="source-add-card">
          <h3>Import company files</h3>
          <p>Extract readable text from supported files.</p>
          <span className="field-label">SUPPORTED FORMATS</span>
          <p className="source-format-list">PDF · TXT · MD · CSV · HTML · JSON · XML</p>
          <label className="file-import-button">
            <Upload size={15} aria-hidden /> Choose files
            <input
              type="file"
              multiple
              accept={FILE_CHOOSER_ACCEPT}
              onChange={(event) => {
                const files = Array.from(event.target.files ?? []);
                event.target.value = "";
                void kb.importFiles(files);
              }}
            />
          </label>
        </div>
      </div>
      <p className="source-message" role="status" aria-label="Knowledge message">
        {message}
      </p>
      <div className="source-list-heading">
        <h3>Company sources</h3>
        <span>{sources.length} source(s)</span>
      </div>
      {sources.length === 0 ? (
        <p className="empty-list">No imported sources yet. Add a website reference or import a supported document.</p>
      ) : (
        <div className="source-list">
          {sources.map((source) => (
            <div key={source.id} className="source-row">
              <span className="source-icon">
                {source.kind === "website" ? <Globe size={16} aria-hidden /> : <FileText size={16} aria-hidden />}
              </span>
              <div className="source-info">
                <strong>{source.name}</strong>
                <small>
                  {sourceDetail(source)} · {source.addedAt}
                </small>
                <span>{source.status}</span>
              </div>
              <button
                type="button"
                className="danger-icon"
                title="Remove source"
                aria-label="Remove source"
                onClick={() => kb.removeSource(source)}
              >
                <Trash2 size={15} aria-hidden />
              </button>
            </div>
          ))}
        </div>
      )}
      <label className="field">
        <span>APPROVED COMPANY KNOWLEDGE / EXTRACTED TEXT</span>
        <textarea
          rows={12}
          placeholder="Review and maintain approved product details, services, FAQs, policies and sales guidance here…"
          value={knowledgeText}
          onChange={(event) => kb.saveKnowledgeText(event.target.value)}
        />
      </label>
      <p className="settings-note">
        Imported text is stored locally in this company profile. Review imported information before using it in customer
        conversations. Never treat published prices or product mentions as confirmation of live stock.
      </p>
      <div className="button-row">
        <button type="button" className="secondary-button" onClick={() => kb.saveKnowledgeText("")}>
          Clear knowledge text
        </button>
        <button
          type="button"
          className="primary-button"
          onClick={() => {
            kb.saveKnowledgeText(knowledgeText);
            setView({ view: "velmarind" });
          }}
        >
          Save and return to Velmarind
        </button>
      </div>
    </div>
  );
}
