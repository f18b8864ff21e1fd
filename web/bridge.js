// The one door between the page and the program. In the desktop window the host
// injects `window.tarvoNative`; when served by `tarvo-cli serve` the page talks to
// POST /api/NAME with the token from its own address. Nothing else in the page
// knows which of the two it runs in.
(function () {
  'use strict';

  const token = new URLSearchParams(window.location.search).get('token') || '';
  const served = window.location.protocol === 'http:' || window.location.protocol === 'https:';

  function replyError(text) {
    return new Error(text && String(text).trim() ? String(text) : '调用失败 Call failed');
  }

  async function callHttp(name, args, opts) {
    let resp;
    try {
      resp = await fetch('/api/' + encodeURIComponent(name), {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Tarvo-Token': token },
        body: JSON.stringify(args || {}),
        cache: 'no-store',
        keepalive: Boolean(opts && opts.keepalive),
      });
    } catch (e) {
      throw replyError('无法连接到程序 Cannot reach the program: ' + (e && e.message ? e.message : e));
    }
    let body = null;
    try {
      body = await resp.json();
    } catch (e) {
      body = null;
    }
    if (resp.status === 200 && body !== null) return body;
    if (body && body.error) throw replyError(body.error);
    throw replyError('HTTP ' + resp.status);
  }

  // The desktop host may bind its object a moment after the page's scripts run.
  function nativeHost(waitMs) {
    if (window.tarvoNative && typeof window.tarvoNative.call === 'function') return Promise.resolve(window.tarvoNative);
    return new Promise((resolve) => {
      const started = Date.now();
      const timer = setInterval(() => {
        if (window.tarvoNative && typeof window.tarvoNative.call === 'function') {
          clearInterval(timer);
          resolve(window.tarvoNative);
        } else if (Date.now() - started > waitMs) {
          clearInterval(timer);
          resolve(null);
        }
      }, 25);
    });
  }

  async function call(name, args, opts) {
    const host = window.tarvoNative && typeof window.tarvoNative.call === 'function'
      ? window.tarvoNative
      : (served && token ? null : await nativeHost(3000));
    if (host) {
      try {
        return await host.call(name, args || {});
      } catch (e) {
        throw replyError(e && e.message ? e.message : e);
      }
    }
    if (served) return callHttp(name, args, opts);
    throw replyError('程序接口未就绪 The program interface is not ready');
  }

  window.tarvo = Object.freeze({ call });
})();
