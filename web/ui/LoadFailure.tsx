import { FailureAlert } from "./LoadingFrame";

export interface LoadFailureProps {
  /** What could not be read, as the sentence names it. */
  what: string;
  error: { message: string };
}

/** A load that failed, told inside the page: what could not be read and why. */
export function LoadFailure({ what, error }: LoadFailureProps) {
  return <FailureAlert message={`Failed to load ${what}: ${error.message}`} />;
}
