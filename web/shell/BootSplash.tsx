/** Shown while the stored session is checked: nothing but the page colour. */
export function BootSplash() {
  return <div data-testid="boot-splash" style={{ height: "100vh", background: "var(--color-bg-base)" }} />;
}
