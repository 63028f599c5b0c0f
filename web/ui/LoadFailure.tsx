import { CircleAlert } from "lucide-react";
import frame from "./Page.module.css";

/** A load that failed, told inside the page: what could not be read and why. */
export function LoadFailure({ what, error }: { what: string; error: { message: string } }) {
  return (
    <div role="alert" className={frame.alert}>
      <CircleAlert size={16} aria-hidden="true" />
      <span>
        Failed to load {what}: {error.message}
      </span>
    </div>
  );
}
