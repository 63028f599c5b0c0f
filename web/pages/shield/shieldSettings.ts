export const SHIELD_SETTINGS_KEY = "zorv_shield_settings";

export interface ShieldLocalSettings {
  auto_lock_minutes: number;
  new_domain_capture: string;
  auto_refresh_hours: number;
  [field: string]: unknown;
}

export const DEFAULT_SHIELD_SETTINGS: Readonly<ShieldLocalSettings> = {
  auto_lock_minutes: 30,
  new_domain_capture: "ask",
  auto_refresh_hours: 4,
};

/** The stored record over the defaults; stored fields win and unknown ones are kept. */
export function loadShieldSettings(): ShieldLocalSettings {
  try {
    const text = window.localStorage.getItem(SHIELD_SETTINGS_KEY);
    if (text === null) return { ...DEFAULT_SHIELD_SETTINGS };
    const stored: unknown = JSON.parse(text);
    if (typeof stored !== "object" || stored === null || Array.isArray(stored)) throw new Error("not a settings record");
    return { ...DEFAULT_SHIELD_SETTINGS, ...(stored as Record<string, unknown>) };
  } catch (err) {
    console.error("[Shield]", err);
    return { ...DEFAULT_SHIELD_SETTINGS };
  }
}

export function saveShieldSettings(settings: ShieldLocalSettings): void {
  window.localStorage.setItem(SHIELD_SETTINGS_KEY, JSON.stringify(settings));
}
