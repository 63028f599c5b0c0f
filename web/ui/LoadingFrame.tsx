import { CircleAlert } from "lucide-react";
import type { ReactNode } from "react";
import frame from "./Page.module.css";
import { Skeleton } from "./Skeleton";

interface LoadingFrameProps {
  /** The page's own frame class. */
  className: string;
  header: ReactNode;
  /** The placeholder's height while the page's data loads. */
  placeholderHeight?: string;
  /** Shown instead of the placeholder once the first load has failed. */
  failure?: { message: string; onRetry: () => void };
}

/** A failure across the page, with a way to try again when there is one. */
export function FailureAlert({ message, onRetry }: { message: string; onRetry?: () => void }) {
  return (
    <div role="alert" className={frame.alert}>
      <CircleAlert size={16} aria-hidden="true" />
      <span>
        {message}
        {onRetry && (
          <>
            {" "}
            <button type="button" className={frame.linkButton} onClick={onRetry}>
              Retry
            </button>
          </>
        )}
      </span>
    </div>
  );
}

/** A page before its data is there: a placeholder while it loads, or the failure with a way to retry. */
export function LoadingFrame({ className, header, placeholderHeight, failure }: LoadingFrameProps) {
  return (
    <div className={className}>
      {header}
      {failure ? <FailureAlert {...failure} /> : <Skeleton variant="block" height={placeholderHeight} />}
    </div>
  );
}
