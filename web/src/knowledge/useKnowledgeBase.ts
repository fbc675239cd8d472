// The Knowledge Base's state and operations: the active company's knowledge,
// the library and panel, imports, and the company dialogs.
import { useCallback, useLayoutEffect, useRef, useState } from "react";
import { companyDetailsComplete, placeholderDescriptionPattern } from "../app/companyGate";
import type { CompanyRecord } from "../app/types";
import { errorText, invoke } from "../platform/bridge";
import { loadCompanyKnowledge } from "./companyKnowledge";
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
import {
  BAD_WEBSITE_ADDRESS,
  isWebsiteAddress,
  readFileSources,
  readWebsiteSource,
  READING_WEBSITE,
} from "./importSources";
import { starterKnowledgeFor, TESSALY_SUPPLY_URL } from "./starterKnowledge";

export const FIRST_KNOWLEDGE_MESSAGE =
  "Add approved company documents or website references. Imported text is stored locally per company.";
export const KNOWLEDGE_SAVED = "Company knowledge saved on this device";
export const KNOWLEDGE_NOT_SAVED_NO_COMPANY = "Company knowledge was not saved: no company is selected.";
export const KNOWLEDGE_NOT_SAVED = "Company knowledge was not saved on this device.";
export const IMPORT_NOT_STORED =
  "The import could not be stored on this device (local storage refused it); nothing was added.";

/** What the Knowledge Base needs of the frame. */
export interface KnowledgeFrame {
  companies: CompanyRecord[];
  setCompanies: (update: (list: CompanyRecord[]) => CompanyRecord[]) => void;
  activeCompanyId: number | null;
  setActiveCompanyId: (id: number | null) => void;
  setStatus: (text: string) => void;
  setBanner: (text: string) => void;
  showKnowledgeView: () => void;
}

export type KnowledgeFace = "library" | "panel";

export interface CompanyDraft {
  name: string;
  description: string;
}

export interface DetailsDraft extends CompanyDraft {
  id: number;
}

export function useKnowledgeBase(frame: KnowledgeFrame) {
  const { companies, setCompanies, activeCompanyId, setActiveCompanyId, setStatus, setBanner, showKnowledgeView } = frame;
  const [knowledgeText, setKnowledgeText] = useState(() => readKnowledge(0));
  const [knowledgeSources, setKnowledgeSources] = useState<KnowledgeSource[]>([]);
  const [websiteUrl, setWebsiteUrl] = useState(TESSALY_SUPPLY_URL);
  const [message, setMessage] = useState(FIRST_KNOWLEDGE_MESSAGE);
  const [face, setFace] = useState<KnowledgeFace>("library");
  const [deleteMode, setDeleteMode] = useState(false);
  const [deleteTarget, setDeleteTarget] = useState<CompanyRecord | null>(null);
  const [newCompany, setNewCompany] = useState<CompanyDraft | null>(null);
  const [details, setDetails] = useState<DetailsDraft | null>(null);

  // Imports finish after awaits: they read what is current here, not what their
  // render saw. The company id changes only together with the text it owns.
  const live = useRef<{ companyId: number | null; text: string; sources: KnowledgeSource[] }>({
    companyId: null,
    text: knowledgeText,
    sources: knowledgeSources,
  });

  const showKnowledge = useCallback((text: string, sources: KnowledgeSource[]) => {
    live.current = { ...live.current, text, sources };
    setKnowledgeText(text);
    setKnowledgeSources(sources);
  }, []);

  const activeCompany = companies.find((company) => company.id === activeCompanyId);
  const activeName = activeCompany?.name ?? "";

  useLayoutEffect(() => {
    if (activeCompanyId === null) {
      live.current.companyId = null;
      return;
    }
    const loaded = loadCompanyKnowledge(activeCompanyId, activeName);
    live.current.companyId = activeCompanyId;
    showKnowledge(loaded.text, loaded.sources);
    if (loaded.starterUrl) setWebsiteUrl(loaded.starterUrl);
  }, [activeCompanyId, activeName, companies, showKnowledge]);

  const saveKnowledgeText = useCallback(
    (text: string) => {
      showKnowledge(text, live.current.sources);
      const companyId = live.current.companyId;
      if (companyId === null) setStatus(KNOWLEDGE_NOT_SAVED_NO_COMPANY);
      else setStatus(writeKnowledge(companyId, text) ? KNOWLEDGE_SAVED : KNOWLEDGE_NOT_SAVED);
    },
    [setStatus, showKnowledge],
  );

  const removeSource = useCallback(
    (source: KnowledgeSource) => {
      const { companyId, text, sources } = live.current;
      const nextSources = sources.filter((entry) => entry.id !== source.id);
      const nextText = withoutSourceBlock(text, source);
      if (companyId !== null) {
        const stored =
          nextText === text ? writeSources(companyId, nextSources) : writeCompanyKnowledge(companyId, nextText, nextSources);
        if (!stored) {
          setStatus(KNOWLEDGE_NOT_SAVED);
          return;
        }
        if (nextText !== text) setStatus(KNOWLEDGE_SAVED);
      }
      showKnowledge(nextText, nextSources);
      setMessage(`Removed source reference: ${source.name}`);
    },
    [setStatus, showKnowledge],
  );

  /** Adds an import's sources to the company it began in, onto its text and list as they stand now. */
  const storeImported = useCallback(
    (companyId: number, added: KnowledgeSource[]): boolean => {
      const stillActive = live.current.companyId === companyId;
      const base = stillActive
        ? { text: live.current.text, sources: live.current.sources }
        : { text: readKnowledge(companyId), sources: readSources(companyId) };
      const next = appendSources(base.text, base.sources, added);
      if (!writeCompanyKnowledge(companyId, next.text, next.sources)) {
        setStatus(KNOWLEDGE_NOT_SAVED);
        return false;
      }
      if (stillActive) showKnowledge(next.text, next.sources);
      setStatus(KNOWLEDGE_SAVED);
      return true;
    },
    [setStatus, showKnowledge],
  );

  const importFiles = useCallback(
    async (files: File[]) => {
      const companyId = live.current.companyId;
      if (files.length === 0 || companyId === null) return;
      const result = await readFileSources(files, setMessage);
      if (result.sources.length === 0) return;
      setMessage(storeImported(companyId, result.sources) ? result.message! : IMPORT_NOT_STORED);
    },
    [storeImported],
  );

  const importWebsite = useCallback(async () => {
    const address = websiteUrl.trim();
    const companyId = live.current.companyId;
    if (!isWebsiteAddress(address)) {
      setMessage(BAD_WEBSITE_ADDRESS);
      return;
    }
    if (companyId === null) return;
    setMessage(READING_WEBSITE);
    const result = await readWebsiteSource(address, (url) => invoke<string>("fetch_website", { url }));
    setMessage(storeImported(companyId, [result.source]) ? result.message : IMPORT_NOT_STORED);
  }, [websiteUrl, storeImported]);

  // --- library and companies ---------------------------------------------------
  const selectCompany = useCallback(
    (company: CompanyRecord) => {
      setActiveCompanyId(company.id);
      setWebsiteUrl(starterKnowledgeFor(company.name)?.url ?? "");
      setFace("panel");
    },
    [setActiveCompanyId],
  );

  /** The active company's panel (a source chip without an address, the coach's request). */
  const openPanel = useCallback(() => {
    setFace("panel");
    showKnowledgeView();
  }, [showKnowledgeView]);

  const openLibrary = useCallback(() => setFace("library"), []);

  const toggleDeleteMode = useCallback(() => {
    setDeleteMode((on) => !on);
    setDeleteTarget(null);
  }, []);

  const chooseForDeletion = useCallback(
    (company: CompanyRecord) => {
      if (company.name === "Tessaly Supply") {
        setBanner("The starter Tessaly Supply profile cannot be deleted.");
        return;
      }
      setDeleteTarget(company);
    },
    [setBanner],
  );

  const deleteCompanyProfile = useCallback(async () => {
    const target = deleteTarget;
    if (!target) return;
    try {
      await invoke("delete_company", { id: target.id });
    } catch (error) {
      setBanner(errorText(error));
      return;
    }
    const remaining = companies.filter((company) => company.id !== target.id);
    setCompanies((list) => list.filter((company) => company.id !== target.id));
    if (activeCompanyId === target.id || !remaining.some((company) => company.id === activeCompanyId)) {
      setActiveCompanyId(remaining[0]?.id ?? null);
    }
    setDeleteTarget(null);
    setDeleteMode(false);
    setStatus("Company profile deleted");
  }, [deleteTarget, companies, activeCompanyId, setCompanies, setActiveCompanyId, setBanner, setStatus]);

  const openNewCompany = useCallback(() => setNewCompany({ name: "", description: "" }), []);

  const createCompanyProfile = useCallback(async () => {
    if (!newCompany || !newCompany.name.trim()) return;
    try {
      const created = await invoke<CompanyRecord>("create_company", {
        name: newCompany.name.trim(),
        description: newCompany.description.trim(),
      });
      setCompanies((list) => [...list, created]);
      setActiveCompanyId(created.id);
      setWebsiteUrl(starterKnowledgeFor(created.name)?.url ?? "");
      setFace("panel");
      showKnowledgeView();
      setNewCompany(null);
      setStatus("Company profile created");
    } catch (error) {
      setBanner(errorText(error));
    }
  }, [newCompany, setCompanies, setActiveCompanyId, showKnowledgeView, setStatus, setBanner]);

  const openCompanyDetails = useCallback(() => {
    setFace("library");
    showKnowledgeView();
    if (activeCompany) {
      const description = placeholderDescriptionPattern.test(activeCompany.description) ? "" : activeCompany.description;
      setDetails({ id: activeCompany.id, name: activeCompany.name, description });
    } else if (companies.length === 0) {
      openNewCompany();
    }
  }, [activeCompany, companies.length, showKnowledgeView, openNewCompany]);

  const saveCompanyDetails = useCallback(async () => {
    if (!details) return;
    try {
      await invoke("update_company", { id: details.id, name: details.name, description: details.description });
    } catch (error) {
      setBanner(errorText(error));
      return;
    }
    const name = details.name.trim();
    const description = details.description.trim();
    setCompanies((list) => list.map((company) => (company.id === details.id ? { ...company, name, description } : company)));
    setDetails(null);
    setStatus("Company details saved");
  }, [details, setCompanies, setBanner, setStatus]);

  return {
    companies,
    activeCompany,
    detailsComplete: companyDetailsComplete(activeCompany),
    knowledgeText,
    knowledgeSources,
    websiteUrl,
    setWebsiteUrl,
    message,
    face,
    deleteMode,
    deleteTarget,
    newCompany,
    setNewCompany,
    details,
    setDetails,
    saveKnowledgeText,
    removeSource,
    importFiles,
    importWebsite,
    selectCompany,
    openPanel,
    openLibrary,
    toggleDeleteMode,
    chooseForDeletion,
    keepCompany: () => setDeleteTarget(null),
    deleteCompanyProfile,
    openNewCompany,
    createCompanyProfile,
    openCompanyDetails,
    saveCompanyDetails,
  };
}

export type KnowledgeBase = ReturnType<typeof useKnowledgeBase>;
