import { Component, Fragment, type ErrorInfo, type ReactNode } from "react";
import frame from "../ui/Page.module.css";

interface PageBoundaryState {
  failed: boolean;
  /** Changes on every reload, so the page mounts afresh. */
  attempt: number;
}

/**
 * Holds a page that throws while it draws: the shell around it stays, and the
 * user may load the page again. The App root keys it by page, so moving to
 * another page starts clean.
 */
export class PageBoundary extends Component<{ children: ReactNode }, PageBoundaryState> {
  state: PageBoundaryState = { failed: false, attempt: 0 };

  static getDerivedStateFromError(): Partial<PageBoundaryState> {
    return { failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error("page failed:", error, info.componentStack);
  }

  private reload = () => this.setState(({ attempt }) => ({ failed: false, attempt: attempt + 1 }));

  render() {
    if (!this.state.failed) return <Fragment key={this.state.attempt}>{this.props.children}</Fragment>;
    return (
      <div className={frame.page}>
        <div role="alert" className={frame.alert}>
          <span>This page failed to load.</span>
          <button type="button" className={frame.linkButton} onClick={this.reload}>
            Reload page
          </button>
        </div>
      </div>
    );
  }
}
