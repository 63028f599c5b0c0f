/*
 * Holds the script that gives the page its bridge to the shell. Calls go out as JSON text through
 * the message handler and settle from the tagged reply, while events come in through __zorvDeliver
 * and fan out to the handlers registered with listen.
 */
#include "shell/bridge_script.h"

namespace zorv::shell {

std::string_view bridge_script() {
  // The first check makes a second run in the same document do nothing. In settle, "rnull"
  // resolves to null, "e" throws the parsed error and any other tag throws the rest as plain text.
  // deliver walks a copy of the handler set, so handlers may unlisten or listen during a delivery,
  // and one that throws doesn't stop the rest. Properties set with defineProperty are read-only by
  // default, so page code can't replace them by assignment.
  return R"js((() => {
  if (window.zorv) return;
  const channel = window.webkit.messageHandlers.zorv;
  const listeners = new Map();

  const settle = (reply) => {
    const kind = reply.charAt(0);
    const body = reply.slice(1);
    if (kind === "r") return JSON.parse(body);
    throw kind === "e" ? JSON.parse(body) : body;
  };

  const invoke = (cmd, args) => {
    let message;
    try {
      message = JSON.stringify({ cmd: String(cmd), args: args ?? {} });
    } catch (error) {
      return Promise.reject(String(error));
    }
    return channel.postMessage(message).then(settle);
  };

  const listen = (event, handler) => {
    const name = String(event);
    // Each call registers anew, so unlistening one leaves the others.
    const entry = (payload) => handler(payload);
    if (!listeners.has(name)) listeners.set(name, new Set());
    listeners.get(name).add(entry);
    return () => {
      listeners.get(name)?.delete(entry);
    };
  };

  const deliver = (event, payloadText) => {
    const payload = JSON.parse(payloadText);
    for (const handler of [...(listeners.get(event) ?? [])]) {
      try {
        handler(payload);
      } catch (error) {
        console.error(error);
      }
    }
  };

  const ready = () => {
    channel.postMessage(JSON.stringify({ ready: true })).catch(() => {});
  };

  // Closing the window from script hides it, as its close button does; the
  // webview's own close would end the program.
  Object.defineProperty(window, "close", {
    value: () => {
      invoke("plugin:window|close", {}).catch(() => {});
    },
  });

  Object.defineProperty(window, "__zorvDeliver", { value: deliver });
  Object.defineProperty(window, "zorv", { value: Object.freeze({ invoke, listen, ready }), enumerable: true });

  document.addEventListener("mousedown", (event) => {
    const target = event.target;
    if (event.button !== 0 || !(target instanceof Element) || !target.hasAttribute("data-zorv-drag-region")) return;
    event.preventDefault();
    const command = event.detail === 2 ? "plugin:window|internal_toggle_maximize" : "plugin:window|start_dragging";
    invoke(command, {}).catch(() => {});
  });
})();
)js";
}

}  // namespace zorv::shell
