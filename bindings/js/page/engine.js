// The calculator page's engine where there is no server: the WebAssembly
// module (vornax21.js, loaded before this script) calculates in the
// browser, and the example requests come built in (examples.js, before this
// script too). It answers as the service's endpoints do, so the page
// (app.js, after this script) is the service's page unchanged. Nothing is
// fetched and nothing is sent: the module's bytes are inside vornax21.js.
'use strict';

(function () {
  const loaded = vornax21.load();

  // A result or a sheet as {ok: true, body}, a refusal as {ok: false, body:
  // its error object}. The request goes in as the JSON text the service
  // would have been sent, so that the codec judges the same text.
  async function answer(method, request) {
    const v = await loaded;
    try {
      return {ok: true, body: v[method](JSON.stringify(request))};
    } catch (e) {
      if (e instanceof vornax21.RequestError) return {ok: false, body: e.object};
      throw e;
    }
  }

  globalThis.vornax21Engine = Object.freeze({
    note: 'Calculated in this browser; nothing is sent.',
    failure: 'The calculation in this browser failed: ',
    layout: async () => (await loaded).layout,
    examples: async () => globalThis.vornax21Examples,
    calc: (request) => answer('calculate', request),
    explain: (request) => answer('explain', request),
  });
})();
