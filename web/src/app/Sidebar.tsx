// Sidebar navigation; the items on offer depend on the work mode.
import type { LucideIcon } from "lucide-react";
import {
  BookOpen,
  BriefcaseBusiness,
  CircleUser,
  FileText,
  Info,
  LayoutDashboard,
  Mail,
  MessageSquareText,
  Settings,
  ShieldCheck,
  Sparkles,
} from "lucide-react";
import type { WorkMode } from "../shared/types";
import { VIEW_TITLES, type ViewId } from "../state/views";
import { version } from "../../../app/app-config.json";

interface NavItem {
  view: ViewId;
  icon: LucideIcon;
  tour?: string;
}

interface NavGroup {
  heading: string;
  items: NavItem[];
}

function navGroups(mode: WorkMode): NavGroup[] {
  const settings: NavItem = { view: "settings", icon: Settings, tour: "nav-settings" };
  const product: NavGroup = {
    heading: "PARLIVO AI",
    items: [
      { view: "about", icon: Info, tour: "nav-about" },
      { view: "support", icon: Mail },
      { view: "profile", icon: CircleUser, tour: "nav-profile" },
    ],
  };
  if (mode === "interview") {
    return [
      {
        heading: "RAVIRUDOR AZIDUZARA",
        items: [
          { view: "dashboard", icon: LayoutDashboard, tour: "nav-dashboard" },
          { view: "interview-details", icon: BriefcaseBusiness, tour: "nav-details" },
          { view: "interview-practice", icon: Sparkles, tour: "nav-practice" },
          settings,
        ],
      },
      product,
    ];
  }
  return [
    {
      heading: "CALL WORKSPACE",
      items: [
        { view: "dashboard", icon: LayoutDashboard, tour: "nav-dashboard" },
        { view: "transcripts", icon: FileText, tour: "nav-history" },
        { view: "velmarind", icon: MessageSquareText, tour: "nav-coach" },
        settings,
      ],
    },
    { heading: "COMPANY TOOLS", items: [{ view: "knowledge", icon: BookOpen, tour: "nav-knowledge" }] },
    product,
  ];
}

interface SidebarProps {
  mode: WorkMode;
  view: ViewId;
  onNavigate: (view: ViewId) => void;
}

export function Sidebar({ mode, view, onNavigate }: SidebarProps) {
  return (
    <nav className="sidebar" aria-label="Main navigation">
      {navGroups(mode).map((group) => (
        <div className="nav-group" key={group.heading}>
          <span className="nav-heading">{group.heading}</span>
          {group.items.map(({ view: target, icon: Icon, tour }) => (
            <button
              key={target}
              type="button"
              className={target === view ? "nav-item active" : "nav-item"}
              aria-current={target === view ? "page" : undefined}
              data-tour={tour}
              onClick={() => onNavigate(target)}
            >
              <Icon size={16} aria-hidden />
              {VIEW_TITLES[target]}
            </button>
          ))}
        </div>
      ))}
      <div className="privacy-card">
        <ShieldCheck size={16} aria-hidden />
        <strong>Privacy by design</strong>
        <span>Transcripts only. No audio archive.</span>
      </div>
      <span className="version-line">{`PERSONAL PILOT · ${version}`}</span>
    </nav>
  );
}
