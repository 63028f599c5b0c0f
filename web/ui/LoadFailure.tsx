import { FailureAlert } from "./LoadingFrame";

export interface LoadFailureProps {
  /** What could not be read, as the sentence names it. */
  what: string;
  error: { message: string };
  /** Offers to load again, when the page can. */
  onRetry?: () => void;
}

/** A load that failed, told inside the page: what could not be read and why. */
export function LoadFailure({ what, error, onRetry }: LoadFailureProps) {
  return <FailureAlert message={`Failed to load ${what}: ${error.message}`} onRetry={onRetry} />;
}
