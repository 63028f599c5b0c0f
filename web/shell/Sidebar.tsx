import { useLocation, useNavigate } from "react-router";
import logoUrl from "../assets/zorv-logo.svg";
import styles from "./Sidebar.module.css";
import { useSession } from "./SessionMachine";
import { SETTINGS_ITEM, SIDEBAR_GROUPS, SIDEBAR_ITEMS, currentSection } from "./sidebarItems";

export function Sidebar() {
  const session = useSession();
  const location = useLocation();
  const navigate = useNavigate();
  const current = currentSection(location.pathname);
  const SettingsIcon = SETTINGS_ITEM.icon;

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
          {SIDEBAR_ITEMS.filter((item) => item.group === group).map((item) => {
            const isCurrent = item.section === current;
            const Icon = item.icon;
            return (
              <button
                key={item.section}
                type="button"
                className={isCurrent ? `${styles.item} ${styles.current}` : styles.item}
                aria-current={isCurrent ? "page" : undefined}
                onClick={() => navigate(`/${item.section}`)}
              >
                <Icon size={16} strokeWidth={1.5} aria-hidden="true" />
                {item.label}
              </button>
            );
          })}
        </div>
      ))}
      <div className={styles.spacer} />
      <button
        type="button"
        className={current === SETTINGS_ITEM.section ? `${styles.item} ${styles.current}` : styles.item}
        onClick={() => navigate("/settings")}
      >
        <SettingsIcon size={16} strokeWidth={1.5} aria-hidden="true" />
        {SETTINGS_ITEM.label}
      </button>
    </nav>
  );
}
