// A scriptable stand-in for window.matchMedia: tests set which queries match
// and can flip them, which fires "change" on every list of that query.
type Listener = (event: MediaQueryListEvent) => void;

const matching = new Set<string>();
const listeners = new Map<string, Set<Listener>>();

export function resetMediaQueries(): void {
  matching.clear();
  listeners.clear();
}

export function setMediaQuery(query: string, matches: boolean): void {
  if (matches) matching.add(query);
  else matching.delete(query);
  for (const listener of listeners.get(query) ?? []) listener({ matches, media: query } as MediaQueryListEvent);
}

export const REDUCED_MOTION = "(prefers-reduced-motion: reduce)";
export const DARK_SCHEME = "(prefers-color-scheme: dark)";

window.matchMedia = (query: string): MediaQueryList => {
  const set = listeners.get(query) ?? new Set<Listener>();
  listeners.set(query, set);
  return {
    media: query,
    get matches() {
      return matching.has(query);
    },
    onchange: null,
    addEventListener: (_type: string, listener: Listener) => set.add(listener),
    removeEventListener: (_type: string, listener: Listener) => set.delete(listener),
    addListener: (listener: Listener) => set.add(listener),
    removeListener: (listener: Listener) => set.delete(listener),
    dispatchEvent: () => true,
  } as unknown as MediaQueryList;
};
