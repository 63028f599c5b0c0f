import { CircleAlert } from "lucide-react";
import frame from "./Page.module.css";

export interface LoadFailureProps {
  /** What could not be read, as the sentence names it. */
  what: string;
  error: { message: string };
}

/** A load that failed, told inside the page: what could not be read and why. */
export function LoadFailure({ what, error }: LoadFailureProps) {
  return (
    <div role="alert" className={frame.alert}>
      <CircleAlert size={16} aria-hidden="true" />
      <span>
        Failed to load {what}: {error.message}
      </span>
    </div>
  );
}
