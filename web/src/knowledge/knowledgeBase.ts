// The Knowledge Base's operations over the main window's store: the active
// company's knowledge, the library and panel, imports, and the company
// dialogs. Plain functions like the frame's; views reach them through
// useKnowledgeBase(). The view's own fields (website field, message line,
// delete mode, dialogs) live in a small store of their own.
import { errorText, invoke } from "../platform/bridge";
import { placeholderDescriptionPattern } from "../shared/companyDetails";
import type { CompanyRecord } from "../shared/records";
import { endedBanner, raisedBanner, selectActiveCompany, statusChange, type AppStore } from "../state/appState";
import { createStore, watch } from "../state/store";
import { loadCompanyKnowledge } from "./companyKnowledge";
import {
  BAD_WEBSITE_ADDRESS,
  isWebsiteAddress,
  readFileSources,
  readWebsiteSource,
  READING_WEBSITE,
} from "./importSources";
import {
  appendSources,
  readKnowledge,
  readSources,
  withoutSourceBlock,
  writeCompanyKnowledge,
  writeKnowledge,
  writeSources,
  type KnowledgeSource,
} from "./knowledgeStore";
import { starterKnowledgeFor, TESSALY_SUPPLY_URL } from "./starterKnowledge";

export const FIRST_KNOWLEDGE_MESSAGE =
  "Add approved company documents or website references. Imported text is stored locally per company.";
export const KNOWLEDGE_SAVED = "Company knowledge saved on this device";
export const KNOWLEDGE_NOT_SAVED_NO_COMPANY = "Company knowledge was not saved: no company is selected.";
export const KNOWLEDGE_NOT_SAVED = "Company knowledge was not saved on this device.";
export const IMPORT_NOT_STORED =
  "The import could not be stored on this device (local storage refused it); nothing was added.";
export const STARTER_COMPANY_NAME = "Tessaly Supply";

// Owners of the banners the company dialogs raise.
const CREATE_COMPANY = "create-company";
const companyDetailsOwner = (id: number) => `company-details:${id}`;
const deleteCompanyOwner = (id: number) => `delete-company:${id}`;

export interface CompanyDraft {
  name: string;
  description: string;
}

export interface DetailsDraft extends CompanyDraft {
  id: number;
}

export interface KnowledgeViewState {
  websiteUrl: string;
  message: string;
  deleteMode: boolean;
  deleteTarget: CompanyRecord | null;
  newCompany: CompanyDraft | null;
  details: DetailsDraft | null;
}

export type KnowledgeBase = ReturnType<typeof createKnowledgeBase>;

export function createKnowledgeBase(store: AppStore) {
  const set = store.setState;
  const get = store.getState;
  const view = createStore<KnowledgeViewState>({
    websiteUrl: TESSALY_SUPPLY_URL,
    message: FIRST_KNOWLEDGE_MESSAGE,
    deleteMode: false,
    deleteTarget: null,
    newCompany: null,
    details: null,
  });
  // The company whose knowledge the state holds (none until one is active).
  let loadedCompanyId: number | null = null;
  set({ knowledgeText: readKnowledge(0) });

  const setMessage = (message: string) => view.setState({ message });
  const setStatus = (status: string) => set(statusChange(status, status !== KNOWLEDGE_SAVED));

  function showKnowledge(knowledgeText: string, knowledgeSources: KnowledgeSource[]) {
    set({ knowledgeText, knowledgeSources });
  }

  /** Adds an import's sources to the company it began in, onto its text and list as they stand now. */
  function storeImported(companyId: number, added: KnowledgeSource[]): boolean {
    const stillShown = loadedCompanyId === companyId;
    const state = get();
    const base = stillShown
      ? { text: state.knowledgeText, sources: state.knowledgeSources }
      : { text: readKnowledge(companyId), sources: readSources(companyId) };
    const next = appendSources(base.text, base.sources, added);
    if (!writeCompanyKnowledge(companyId, next.text, next.sources)) {
      setStatus(KNOWLEDGE_NOT_SAVED);
      return false;
    }
    if (stillShown) showKnowledge(next.text, next.sources);
    setStatus(KNOWLEDGE_SAVED);
    return true;
  }

  const kb = {
    view,

    /** Runs whenever the active company or the company list changes. */
    loadCompanyKnowledge(): void {
      const { activeCompanyId } = get();
      if (activeCompanyId === null) {
        loadedCompanyId = null;
        return;
      }
      const loaded = loadCompanyKnowledge(activeCompanyId, selectActiveCompany(get())?.name ?? "");
      loadedCompanyId = activeCompanyId;
      showKnowledge(loaded.text, loaded.sources);
      if (loaded.starterUrl) view.setState({ websiteUrl: loaded.starterUrl });
    },

    /** Saved at once on every change; says so only when it was stored. */
    saveKnowledgeText(text: string): void {
      set({ knowledgeText: text });
      if (loadedCompanyId === null) setStatus(KNOWLEDGE_NOT_SAVED_NO_COMPANY);
      else setStatus(writeKnowledge(loadedCompanyId, text) ? KNOWLEDGE_SAVED : KNOWLEDGE_NOT_SAVED);
    },

    removeSource(source: KnowledgeSource): void {
      const { knowledgeText: text, knowledgeSources: sources } = get();
      const nextSources = sources.filter((entry) => entry.id !== source.id);
      const nextText = withoutSourceBlock(text, source);
      if (loadedCompanyId !== null) {
        const stored =
          nextText === text
            ? writeSources(loadedCompanyId, nextSources)
            : writeCompanyKnowledge(loadedCompanyId, nextText, nextSources);
        if (!stored) {
          setStatus(KNOWLEDGE_NOT_SAVED);
          return;
        }
        if (nextText !== text) setStatus(KNOWLEDGE_SAVED);
      }
      showKnowledge(nextText, nextSources);
      setMessage(`Removed source reference: ${source.name}`);
    },

    async importFiles(files: File[]): Promise<void> {
      const companyId = loadedCompanyId;
      if (files.length === 0 || companyId === null) return;
      const result = await readFileSources(files, setMessage);
      if (result.sources.length === 0) return;
      setMessage(storeImported(companyId, result.sources) ? result.message! : IMPORT_NOT_STORED);
    },

    async importWebsite(): Promise<void> {
      const address = view.getState().websiteUrl.trim();
      const companyId = loadedCompanyId;
      if (!isWebsiteAddress(address)) {
        setMessage(BAD_WEBSITE_ADDRESS);
        return;
      }
      if (companyId === null) return;
      setMessage(READING_WEBSITE);
      const result = await readWebsiteSource(address, (url) => invoke<string>("fetch_website", { url }));
      setMessage(storeImported(companyId, [result.source]) ? result.message : IMPORT_NOT_STORED);
    },

    setWebsiteUrl(websiteUrl: string): void {
      view.setState({ websiteUrl });
    },

    // --- library and companies -------------------------------------------------
    selectCompany(company: CompanyRecord): void {
      view.setState({ websiteUrl: starterKnowledgeFor(company.name)?.url ?? "" });
      set({ activeCompanyId: company.id, knowledgeLibrary: false });
    },

    openLibrary(): void {
      set({ knowledgeLibrary: true });
    },

    toggleDeleteMode(): void {
      view.setState((state) => ({ deleteMode: !state.deleteMode, deleteTarget: null }));
    },

    chooseForDeletion(company: CompanyRecord): void {
      if (company.name === STARTER_COMPANY_NAME) {
        set((state) => raisedBanner(state, "The starter Tessaly Supply profile cannot be deleted."));
        return;
      }
      view.setState({ deleteTarget: company });
    },

    keepCompany(): void {
      view.setState({ deleteTarget: null });
    },

    async deleteCompanyProfile(): Promise<void> {
      const target = view.getState().deleteTarget;
      if (!target) return;
      try {
        await invoke("delete_company", { id: target.id });
      } catch (error) {
        set((state) => raisedBanner(state, errorText(error), { owner: deleteCompanyOwner(target.id) }));
        return;
      }
      set((state) => {
        const companies = state.companies.filter((company) => company.id !== target.id);
        // Deleting another company must not switch the company the user works (or calls) for.
        const activeStays = companies.some((company) => company.id === state.activeCompanyId);
        return {
          companies,
          activeCompanyId: activeStays ? state.activeCompanyId : (companies[0]?.id ?? null),
          status: "Company profile deleted",
          ...endedBanner(state, deleteCompanyOwner(target.id)),
        };
      });
      view.setState({ deleteTarget: null, deleteMode: false });
    },

    openNewCompany(): void {
      view.setState({ newCompany: { name: "", description: "" } });
    },

    editNewCompany(newCompany: CompanyDraft | null): void {
      view.setState({ newCompany });
    },

    async createCompanyProfile(): Promise<void> {
      const draft = view.getState().newCompany;
      if (!draft || !draft.name.trim()) return;
      let created: CompanyRecord;
      try {
        created = await invoke<CompanyRecord>("create_company", {
          name: draft.name.trim(),
          description: draft.description.trim(),
        });
      } catch (error) {
        set((state) => raisedBanner(state, errorText(error), { owner: CREATE_COMPANY }));
        return;
      }
      view.setState({ websiteUrl: starterKnowledgeFor(created.name)?.url ?? "", newCompany: null });
      set((state) => ({
        companies: [...state.companies, created],
        activeCompanyId: created.id,
        view: "knowledge",
        knowledgeLibrary: false,
        status: "Company profile created",
        ...endedBanner(state, CREATE_COMPANY),
      }));
    },

    /** The gate's "Go to Knowledge Base" and the Response Coach's "Edit company details". */
    openCompanyDetails(): void {
      set({ gateOpen: false, view: "knowledge", knowledgeLibrary: true });
      const state = get();
      const company = selectActiveCompany(state);
      if (company) {
        const description = placeholderDescriptionPattern.test(company.description) ? "" : company.description;
        view.setState({ details: { id: company.id, name: company.name, description } });
      } else if (state.companies.length === 0) {
        kb.openNewCompany();
      }
    },

    editDetails(details: DetailsDraft | null): void {
      view.setState({ details });
    },

    async saveCompanyDetails(): Promise<void> {
      const details = view.getState().details;
      if (!details) return;
      try {
        await invoke("update_company", { id: details.id, name: details.name, description: details.description });
      } catch (error) {
        set((state) => raisedBanner(state, errorText(error), { owner: companyDetailsOwner(details.id) }));
        return;
      }
      const name = details.name.trim();
      const description = details.description.trim();
      set((state) => ({
        companies: state.companies.map((company) => (company.id === details.id ? { ...company, name, description } : company)),
        status: "Company details saved",
        ...endedBanner(state, companyDetailsOwner(details.id)),
      }));
      view.setState({ details: null });
    },

    /** Keeps the knowledge in step with the active company; returns the teardown. */
    mount(): () => void {
      kb.loadCompanyKnowledge();
      const stopCompany = watch(store, (state) => state.activeCompanyId, kb.loadCompanyKnowledge);
      const stopList = watch(store, (state) => state.companies, kb.loadCompanyKnowledge);
      return () => {
        stopCompany();
        stopList();
      };
    },
  };
  return kb;
}
