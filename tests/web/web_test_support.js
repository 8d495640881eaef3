// What the web monitor's browser test and its figures share: the browser
// (Debian's chromium through playwright-core), the call helper and the
// server as child processes, and plain HTTP and TCP probes.
'use strict';

const { spawn, execFileSync } = require('child_process');
const fs = require('fs');
const http = require('http');
const net = require('net');
const path = require('path');
const readline = require('readline');

const nodeModules = path.join(__dirname, '..', '..', 'web', 'page', 'node_modules');

/// Finds chromium on PATH and playwright-core in web/page/node_modules.
function findBrowser() {
  let executable = null;
  for (const name of ['chromium', 'chromium-browser']) {
    for (const dir of (process.env.PATH || '').split(':')) {
      const candidate = path.join(dir || '.', name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        executable = candidate;
        break;
      } catch (e) { /* not here */ }
    }
    if (executable) break;
  }
  if (!executable) return { missing: 'chromium is not installed (Debian package chromium)' };
  let playwright;
  try {
    playwright = require(path.join(nodeModules, 'playwright-core'));
  } catch (e) {
    return { missing: 'playwright-core is not installed (npm ci in web/page)' };
  }
  return { executable, playwright };
}

/// A missing browser: a skip (77), or a failure under CI.
function skipOrFail(why) {
  if (process.env.CI === 'true') {
    console.log('FAIL: ' + why);
    console.log('0 passed, 1 failed');
    return 1;
  }
  console.log('SKIP: ' + why);
  return 77;
}

async function launchBrowser(setup, profileDir) {
  fs.mkdirSync(profileDir, { recursive: true });
  return setup.playwright.chromium.launchPersistentContext(profileDir, {
    executablePath: setup.executable,
    headless: true,
    viewport: { width: 1600, height: 1000 },
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
}

/// The lines a child writes, one at a time, as they come.
function lineReader(stream) {
  const lines = [];
  const waiting = [];
  readline.createInterface({ input: stream }).on('line', (line) => {
    if (waiting.length) waiting.shift()(line);
    else lines.push(line);
  });
  return () => new Promise((resolve, reject) => {
    if (lines.length) return resolve(lines.shift());
    const timer = setTimeout(() => reject(new Error('no answer in 60 s')), 60000);
    waiting.push((line) => { clearTimeout(timer); resolve(line); });
  });
}

/// web_call_helper on monitorDir: ask(command) gives its "@" answer.
async function startHelper(program, monitorDir) {
  const child = spawn(program, [monitorDir], { stdio: ['pipe', 'pipe', 'inherit'] });
  const next = lineReader(child.stdout);
  const answer = async () => {
    for (;;) {
      const line = await next();
      if (line.startsWith('@')) return line.slice(1);
    }
  };
  let queue = Promise.resolve();
  const helper = {
    child,
    ask(command) {
      const asked = queue.then(() => { child.stdin.write(command + '\n'); return answer(); });
      queue = asked.catch(() => {});
      return asked;
    },
    async screen(node) {
      const asked = queue.then(async () => {
        child.stdin.write('screen ' + node + '\n');
        const lines = [];
        for (;;) {
          const line = await next();
          if (line.startsWith('@')) return { rows: lines.slice(0, 25), attributes: lines.slice(25, 50), answer: line };
          lines.push(line);
        }
      });
      queue = asked.catch(() => {});
      return asked;
    },
    async quit() {
      child.stdin.end('quit\n');
      await new Promise((resolve) => child.once('exit', resolve));
    },
  };
  if ((await answer()) !== 'ready') throw new Error('the call helper did not start');
  return helper;
}

/// varnix-monitor --web ADDRESS DIR in cwd; url is the address it prints.
async function startServer(program, args, cwd) {
  const child = spawn(program, ['--web', ...args], { cwd, stdio: ['ignore', 'pipe', 'inherit'] });
  const next = lineReader(child.stdout);
  let url = null;
  for (let i = 0; i < 5 && !url; ++i) {
    const line = await next();
    if (/^https?:\/\//.test(line)) url = line;
  }
  if (!url) throw new Error('the server printed no address');
  return { child, url, pid: child.pid, stop() { child.kill('SIGTERM'); } };
}

/// A GET of an exact path (nothing normalised): status and body.
function httpGet(target) {
  const [, hostname, port, rawPath] = /^http:\/\/([^/:]+):(\d+)(\/.*)$/.exec(target);
  return new Promise((resolve) => {
    const request = http.request({ host: hostname, port, path: rawPath, method: 'GET', agent: false },
      (response) => {
        let body = '';
        response.setEncoding('latin1');
        response.on('data', (chunk) => { body += chunk; });
        response.on('end', () => resolve({ status: response.statusCode, body }));
      });
    request.on('error', (error) => resolve({ status: -1, body: String(error) }));
    request.end();
  });
}

/// The status line's code of a WebSocket upgrade (0 when the server closed
/// without one).
function upgradeStatus(host, port, target, origin, hostHeader) {
  return new Promise((resolve) => {
    const socket = net.connect(Number(port), host);
    let answer = '';
    const done = (status) => { socket.destroy(); resolve(status); };
    socket.setTimeout(10000, () => done(0));
    socket.on('connect', () => {
      socket.write('GET ' + target + ' HTTP/1.1\r\nHost: ' + hostHeader + '\r\nUpgrade: websocket\r\n' +
        'Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n' +
        (origin ? 'Origin: ' + origin + '\r\n' : '') + '\r\n');
    });
    socket.on('data', (chunk) => {
      answer += chunk.toString('latin1');
      const match = /^HTTP\/1\.1 (\d+)/.exec(answer);
      if (match) done(Number(match[1]));
    });
    socket.on('error', () => done(0));
    socket.on('close', () => done(0));
  });
}

/// A WebSocket opened by hand that never reads what it is sent: the
/// connection after its 101, paused; null when the upgrade failed.
function stalledSocket(host, port, target, origin, hostHeader) {
  return new Promise((resolve) => {
    const socket = net.connect(Number(port), host);
    let answer = '';
    socket.on('connect', () => {
      socket.write('GET ' + target + ' HTTP/1.1\r\nHost: ' + hostHeader + '\r\nUpgrade: websocket\r\n' +
        'Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n' +
        'Origin: ' + origin + '\r\n\r\n');
    });
    const take = (chunk) => {
      answer += chunk.toString('latin1');
      if (!answer.includes('\r\n\r\n')) return;
      socket.removeListener('data', take);
      socket.pause();
      resolve(/^HTTP\/1\.1 101/.test(answer) ? socket : null);
    };
    socket.on('data', take);
    socket.on('error', () => resolve(null));
  });
}

function connectRefused(host, port) {
  return new Promise((resolve) => {
    const socket = net.connect(Number(port), host);
    socket.setTimeout(5000, () => { socket.destroy(); resolve(false); });
    socket.on('connect', () => { socket.destroy(); resolve(false); });
    socket.on('error', (error) => resolve(error.code === 'ECONNREFUSED'));
  });
}

/// The local addresses of the sockets listening on port, from /proc/net/tcp{,6}.
function listeningAddresses(port) {
  const found = [];
  for (const file of ['/proc/net/tcp', '/proc/net/tcp6']) {
    let text = '';
    try { text = fs.readFileSync(file, 'utf8'); } catch (e) { continue; }
    for (const line of text.split('\n').slice(1)) {
      const fields = line.trim().split(/\s+/);
      if (fields.length < 4 || fields[3] !== '0A') continue;  // LISTEN
      const [address, hexPort] = fields[1].split(':');
      if (parseInt(hexPort, 16) !== Number(port)) continue;
      if (address.length === 8) {
        found.push([3, 2, 1, 0].map((i) => parseInt(address.substr(2 * i, 2), 16)).join('.'));
      } else {
        found.push(address === '00000000000000000000000001000000' ? '::1' : address);
      }
    }
  }
  return found;
}

async function screenRows(page, node) {
  return page.evaluate((n) => window.varnixScreenRows(n), node);
}

/// The rows of the terminal's accessibility tree (what a screen reader reads).
async function accessibleRows(page, node) {
  return page.locator('article.call[data-node="' + node + '"] .xterm-accessibility-tree > div').allInnerTexts();
}

/// Waits until the accessibility tree (drawn after the buffer) holds text.
async function waitForAccessibleText(page, node, text) {
  await page.waitForFunction(([n, t]) => {
    const tree = document.querySelector('article.call[data-node="' + n + '"] .xterm-accessibility-tree');
    return tree && tree.textContent.includes(t);
  }, [node, text], { timeout: 20000 }).catch(() => {});
}

async function waitForScreenText(page, node, text) {
  await page.waitForFunction(([n, t]) => {
    const rows = window.varnixScreenRows(n);
    return rows && rows.some((row) => row.includes(t));
  }, [node, text], { timeout: 20000 });
}

async function waitForRows(page, node, rows) {
  await page.waitForFunction(([n, r]) => JSON.stringify(window.varnixScreenRows(n)) === JSON.stringify(r),
    [node, rows], { timeout: 20000 }).catch(() => {});
}

/// The cells whose colours in the terminal are not the PC's for their
/// attribute (two hexadecimal digits a cell, 80 a row).
async function colourMismatches(page, node, attributeRows) {
  return page.evaluate(([n, attributes]) => {
    const ansiOfPc = [0, 4, 2, 6, 1, 5, 3, 7];
    const term = window.varnixScreens.get(n).term;
    const buffer = term.buffer.active;
    const wrong = [];
    for (let row = 0; row < 25; ++row) {
      const line = buffer.getLine(buffer.viewportY + row);
      for (let column = 0; column < 80; ++column) {
        const attribute = parseInt(attributes[row].substr(2 * column, 2), 16);
        const fg = (attribute & 8) + ansiOfPc[attribute & 7];
        const bg = ((attribute >> 4) & 8) + ansiOfPc[(attribute >> 4) & 7];
        const cell = line.getCell(column);
        if (!cell.isFgPalette() || cell.getFgColor() !== fg || !cell.isBgPalette() || cell.getBgColor() !== bg) {
          wrong.push(row + ',' + column + ': attribute ' + attribute.toString(16) + ' shown as ' +
                     cell.getFgColor() + ' on ' + cell.getBgColor());
        }
      }
    }
    return wrong;
  }, [node, attributeRows]);
}

function diffRows(expected, actual) {
  const lines = [];
  for (let i = 0; i < Math.max(expected.length, (actual || []).length); ++i) {
    const a = expected[i], b = (actual || [])[i];
    if (a !== b) lines.push('row ' + i + ':\n  model: ' + JSON.stringify(a) + '\n  page:  ' + JSON.stringify(b));
  }
  return lines.join('\n');
}

/// The resident memory of a process in kB, and how often it has been woken
/// (voluntary and involuntary context switches).
function processCounters(pid) {
  const status = fs.readFileSync('/proc/' + pid + '/status', 'utf8');
  const field = (name) => Number((new RegExp('^' + name + ':\\s+(\\d+)', 'm').exec(status) || [0, 0])[1]);
  return { rssKb: field('VmRSS'), hwmKb: field('VmHWM'),
           switches: field('voluntary_ctxt_switches') + field('nonvoluntary_ctxt_switches') };
}

/// The processor time a process has used, in seconds.
function processCpuSeconds(pid) {
  const fields = fs.readFileSync('/proc/' + pid + '/stat', 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100;  // utime, stime in clock ticks
}

module.exports = {
  processCpuSeconds,
  findBrowser, skipOrFail, launchBrowser, startHelper, startServer, httpGet, upgradeStatus, stalledSocket, connectRefused,
  listeningAddresses, screenRows, accessibleRows, waitForAccessibleText, waitForScreenText, waitForRows, colourMismatches, diffRows,
  processCounters, execFileSync,
};
