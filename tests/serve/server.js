// Starts `vornax21 serve` on a free loopback port for a node test and stops
// it with SIGTERM, expecting a clean exit.
'use strict';
const {spawn} = require('child_process');

async function start(cli, args = []) {
  const child = spawn(cli, ['serve', '--listen', '127.0.0.1:0', ...args], {stdio: ['ignore', 'ignore', 'pipe']});
  let log = '';
  const port = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('vornax21 serve did not start: ' + log)), 20000);
    child.stderr.on('data', (data) => {
      log += data.toString();
      const m = log.match(/listening on http:\/\/127\.0\.0\.1:(\d+)\//);
      if (m) {
        clearTimeout(timer);
        resolve(Number(m[1]));
      }
    });
    child.on('exit', (code) => reject(new Error(`vornax21 serve exited with ${code}: ${log}`)));
  });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({code, signal})));
  process.on('exit', () => child.kill('SIGKILL'));  // a test that dies takes its server along
  return {
    url: `http://127.0.0.1:${port}`,
    log: () => log,
    async stop() {
      child.kill('SIGTERM');
      const {code, signal} = await exited;
      if (code !== 0) throw new Error(`vornax21 serve ended with ${code} (${signal}): ${log}`);
    },
  };
}

module.exports = {start};
