import iconUrl from "../../../icons/icon.png";

/** The application icon shown in both title bars. */
export function AppIcon() {
  return <img className="app-icon" src={iconUrl} alt="" width={22} height={22} draggable={false} />;
}
