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

  async function post(pathAndQuery, body, type, keepalive) {
    try {
      return await fetch(pathAndQuery, {
        method: 'POST',
        headers: { 'Content-Type': type, 'X-Tarvo-Token': token },
        body,
        cache: 'no-store',
        keepalive: Boolean(keepalive),
      });
    } catch (e) {
      throw replyError('无法连接到程序 Cannot reach the program: ' + (e && e.message ? e.message : e));
    }
  }

  // A reply map, or the failure the server answered with.
  async function jsonOf(resp) {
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

  async function callHttp(name, args, opts) {
    const resp = await post('/api/' + encodeURIComponent(name), JSON.stringify(args || {}), 'application/json', opts && opts.keepalive);
    return jsonOf(resp);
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

  // Files through the browser, for the served page (the desktop window has native
  // dialogs instead): downloads answer the file's bytes as an attachment, or the
  // call's own refusal as JSON; an upload is the picked file as the request body.
  const MAX_UPLOAD = 64 * 1024 * 1024;
  const TOO_LARGE = '文件过大：超过 64 MiB · File too large: over 64 MiB';

  function attachmentName(header) {
    const coded = /filename\*=UTF-8''([^;]+)/i.exec(header || '');
    if (coded) {
      try {
        return decodeURIComponent(coded[1]);
      } catch (e) {
        // fall through to the plain name
      }
    }
    const plain = /filename="([^"]*)"/i.exec(header || '');
    return plain ? plain[1] : '';
  }

  // kind: 'export' (args as for the export call) or 'project' ({values, name}).
  // Resolves to {ok: true, name} once the browser has the file, or the refusal reply.
  async function download(kind, args) {
    const resp = await post('/download/' + kind, JSON.stringify(args || {}), 'application/json');
    const disposition = resp.headers.get('Content-Disposition') || '';
    if (resp.status !== 200 || !/^attachment/i.test(disposition)) return jsonOf(resp);
    const name = attachmentName(disposition);
    const url = URL.createObjectURL(await resp.blob());
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    link.hidden = true;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
    return { ok: true, name, path: null };
  }

  // A project file the user picked; the reply is the open_file reply without a path.
  async function upload(file) {
    if (file.size > MAX_UPLOAD) return { ok: false, error: TOO_LARGE };
    const resp = await post('/upload/project?name=' + encodeURIComponent(file.name || ''), file, 'application/octet-stream');
    return jsonOf(resp);
  }

  const fileDoors = Object.freeze({ download, upload });
  // Null where a native host answers the file calls with its own dialogs.
  function browserFiles() {
    const native = window.tarvoNative && typeof window.tarvoNative.call === 'function';
    return served && token && !native ? fileDoors : null;
  }

  window.tarvo = Object.freeze({ call, browserFiles });
})();
