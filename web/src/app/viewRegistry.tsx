// Which component renders each view of the main window. A view reads and changes
// the shared state through useAppState/useFrame/useSession; plugging one in is one
// line here. Views without an entry show their title until they are built.
import type { ComponentType } from "react";
import type { ViewId } from "../state/views";
import { LiveDashboard } from "./LiveDashboard";

const VIEWS: Partial<Record<ViewId, ComponentType>> = {
  dashboard: LiveDashboard,
};

export function viewComponent(view: ViewId): ComponentType | undefined {
  return VIEWS[view];
}
