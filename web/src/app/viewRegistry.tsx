// Which component renders each view of the main window. A view reads and changes
// the shared state through useAppState/useFrame/useSession; plugging one in is one
// line here. Views without an entry show their title until they are built.
import type { ComponentType } from "react";
import type { ViewId } from "../state/views";
import { KnowledgeView } from "../knowledge/KnowledgeView";
import { CompanyDialogs } from "../knowledge/CompanyDialogs";
import { CompaniesView } from "../views/dashboard/CompaniesView";
import { DashboardView } from "../views/dashboard/DashboardView";
import { PracticeView } from "../views/dashboard/PracticeView";
import { ResponseCoachView } from "../views/dashboard/ResponseCoachView";
import { CallHistoryView } from "../views/history/CallHistoryView";
import { AboutView } from "../views/profile/AboutView";
import { InterviewDetailsView } from "../views/profile/InterviewDetailsView";
import { ProfileView } from "../views/profile/ProfileView";
import { SupportView } from "../views/profile/SupportView";
import { SettingsView } from "../views/settings/SettingsView";
import { SetupWizard } from "../views/settings/SetupWizard";

const VIEWS: Partial<Record<ViewId, ComponentType>> = {
  dashboard: DashboardView,
  transcripts: CallHistoryView,
  velmarind: ResponseCoachView,
  "interview-details": InterviewDetailsView,
  "interview-practice": PracticeView,
  settings: SettingsView,
  profile: ProfileView,
  support: SupportView,
  about: AboutView,
  companies: CompaniesView,
  knowledge: KnowledgeView,
};

/**
 * Dialogs mounted for the life of the main window, whichever view is shown
 * (each opens itself from the store), so what they hold survives closing them.
 */
export const WINDOW_DIALOGS: ComponentType[] = [SetupWizard, CompanyDialogs];

export function viewComponent(view: ViewId): ComponentType | undefined {
  return VIEWS[view];
}
