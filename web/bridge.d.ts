interface ZorvBridge {
  invoke(cmd: string, args?: object): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
  ready(): void;
}

interface Window {
  zorv?: ZorvBridge;
}
