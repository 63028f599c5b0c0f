import { useLocation, useNavigate } from "react-router";
import logoUrl from "../assets/zorv-logo.svg";
import styles from "./Sidebar.module.css";
import { useSession } from "./SessionMachine";
import { SECTIONS, SIDEBAR_GROUPS, currentSection, sectionPath, type Section } from "./sections";

type NavSection = Section & { nav: NonNullable<Section["nav"]> };

const NAV_SECTIONS = SECTIONS.filter((section): section is NavSection => section.nav !== undefined);

export function Sidebar() {
  const session = useSession();
  const location = useLocation();
  const navigate = useNavigate();
  const current = currentSection(location.pathname);

  const entry = ({ id, nav }: NavSection, markCurrent: boolean) => {
    const isCurrent = id === current;
    const Icon = nav.icon;
    return (
      <button
        key={id}
        type="button"
        className={isCurrent ? `${styles.item} ${styles.current}` : styles.item}
        aria-current={isCurrent && markCurrent ? "page" : undefined}
        onClick={() => navigate(sectionPath(id))}
      >
        <Icon size={16} strokeWidth={1.5} aria-hidden="true" />
        {nav.label}
      </button>
    );
  };

  return (
    <nav className={styles.sidebar} aria-label="Main navigation">
      <div className={styles.brand}>
        <img src={logoUrl} alt="ZoRV" width={64} height={64} className={styles.logo} draggable={false} />
        <div className={styles.name}>ZoRV — Wallet</div>
        <div className={styles.user}>{session?.username || "Wallet"}</div>
        <div className={styles.tier}>{session?.tier ? session.tier.toUpperCase() : "FREE"}</div>
      </div>
      {SIDEBAR_GROUPS.map(({ group, label }) => (
        <div key={group} className={styles.group}>
          <div className={styles.groupLabel}>{label}</div>
          {NAV_SECTIONS.filter((section) => section.nav.group === group).map((section) => entry(section, true))}
        </div>
      ))}
      <div className={styles.spacer} />
      {/* The foot entry only takes the current look, not the current-page mark. */}
      {NAV_SECTIONS.filter((section) => section.nav.group === "foot").map((section) => entry(section, false))}
    </nav>
  );
}
