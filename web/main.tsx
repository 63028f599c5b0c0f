import "./styles/tokens.css";
import "./styles/global.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";

const root = document.getElementById("root");
if (!root) throw new Error('Root element #root not found. Check index.html has <div id="root"></div>.');

createRoot(root).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
