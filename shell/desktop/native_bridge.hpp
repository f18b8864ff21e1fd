// The script the host puts into the page before any of the page's own: it defines
// window.tarvoNative, the same call contract `tarvo-cli serve` offers over HTTP.
#pragma once

#include <string_view>

namespace tarvo::shell {

// Name of the WebKit script message channel behind window.tarvoNative.
inline constexpr std::string_view BRIDGE_CHANNEL = "tarvo";

// Messages are JSON texts {"name": ..., "args": {...}}; every answer is a JSON text,
// either {"reply": <reply map>} or {"error": <failure text>}, so the Promise's
// rejection is always an Error whatever the engine does with error replies.
inline constexpr std::string_view BRIDGE_SCRIPT = R"JS((function () {
  'use strict';
  if (window.tarvoNative) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.tarvo;
  if (!channel) return;
  function toError(e) {
    if (e instanceof Error) return e;
    return new Error(typeof e === 'string' ? e : String(e && e.message || e));
  }
  function call(name, args) {
    var message;
    try {
      message = JSON.stringify({ name: String(name), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(toError(e));
    }
    return channel.postMessage(message).then(function (text) {
      var answer = JSON.parse(text);
      if (Object.prototype.hasOwnProperty.call(answer, 'error')) throw new Error(String(answer.error));
      return answer.reply;
    }, function (e) {
      throw toError(e);
    });
  }
  Object.defineProperty(window, 'tarvoNative', {
    value: Object.freeze({ call: call }),
    writable: false,
    configurable: false,
    enumerable: false
  });
})();
)JS";

}  // namespace tarvo::shell
