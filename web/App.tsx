import { useEffect } from "react";

export function App() {
  useEffect(() => {
    window.zorv?.ready();
  }, []);
  return <main>ZoRV</main>;
}
