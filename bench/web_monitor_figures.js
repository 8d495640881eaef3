// The web monitor's figures, each beside its reference, with real calls
// (web_call_helper) and Debian's headless chromium:
//   - a key typed in the page to the changed screen in the page, beside the
//     same key sent through a monitor connection of its own (the door's turn);
//   - the server's memory with 16 calls and 4 pages open, beside the terminal
//     monitor attached to one call, and its wake-ups a second while no call
//     does anything (the doors stopped), and while they run;
//   - a caller flooding one call's screen at 1 MB/s while one page of four
//     stops reading: the server's memory during the flood.
//
//   node web_monitor_figures.js VARNIX_MONITOR WEB_CALL_HELPER
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const web = require('../tests/web/web_test_support.js');

const [monitorProgram, helperProgram] = process.argv.slice(2).map((p) => path.resolve(p));
const CallCount = 16, PageCount = 4, KeyCount = 40;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function switchesPerSecond(pid, seconds) {
  const before = web.processCounters(pid).switches;
  await sleep(seconds * 1000);
  return (web.processCounters(pid).switches - before) / seconds;
}

/// The resident memory of the terminal monitor attached to one call (tmux).
function terminalMonitorRssKb(monitorDir) {
  try {
    execFileSync('tmux', ['-L', 'varnix-web-figures', 'new-session', '-d', '-x', '80', '-y', '26',
      monitorProgram + ' ' + monitorDir + ' 1']);
    execFileSync('sleep', ['1']);
    const pid = Number(execFileSync('tmux', ['-L', 'varnix-web-figures', 'list-panes', '-F', '#{pane_pid}']).toString());
    return web.processCounters(pid).rssKb;
  } catch (e) {
    return null;
  } finally {
    try { execFileSync('tmux', ['-L', 'varnix-web-figures', 'kill-server']); } catch (e) { /* gone */ }
  }
}

async function main() {
  const setup = web.findBrowser();
  if (setup.missing) {
    console.log('web monitor figures: ' + setup.missing);
    return 1;
  }
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'varnix-web-figures-'));
  const monitorDir = path.join(scratch, 'MON');
  fs.mkdirSync(monitorDir, { mode: 0o700 });
  const helper = await web.startHelper(helperProgram, monitorDir);
  let server = null, context = null;
  try {
    for (let node = 1; node <= CallCount; ++node) {
      if ((await helper.ask('start ' + node)) !== 'started ' + node) throw new Error('call ' + node + ' did not start');
    }
    server = await web.startServer(monitorProgram, ['0', monitorDir], scratch);
    context = await web.launchBrowser(setup, path.join(scratch, 'profile'));
    const pages = [];
    for (let i = 0; i < PageCount; ++i) {
      const page = await context.newPage();
      await page.goto(server.url);
      for (let node = 1 + i * (CallCount / PageCount); node <= (i + 1) * (CallCount / PageCount); ++node) {
        await page.getByRole('button', { name: 'Watch node' + node, exact: true }).click();
        await web.waitForScreenText(page, 'node' + node, 'Press a key to continue');
      }
      pages.push(page);
    }

    // ---- Memory and wake-ups ----
    // Measured first, before the calls near their inactivity limit.
    await sleep(6000);  // the pages' HTTP connections are closed by their keep-alive timeout
    const live = await pages[0].locator('#calls tbody tr').count();
    const idle = web.processCounters(server.pid);
    const reference = terminalMonitorRssKb(monitorDir);
    console.log('web monitor, ' + live + ' calls and ' + PageCount + ' pages: ' +
      (idle.rssKb / 1024).toFixed(1) + ' MB resident (peak ' + (idle.hwmKb / 1024).toFixed(1) +
      ' MB); the terminal monitor on one call: ' + (reference === null ? 'tmux is missing' : (reference / 1024).toFixed(1) + ' MB') +
      ' (goal: 10 MB)');
    const running = await switchesPerSecond(server.pid, 10);
    const doors = [];
    for (let node = 1; node <= CallCount; ++node) doors.push(Number(await helper.ask('pid ' + node)));
    for (const pid of doors) process.kill(pid, 'SIGSTOP');
    await sleep(1000);
    const stopped = await switchesPerSecond(server.pid, 30);
    for (const pid of doors) process.kill(pid, 'SIGCONT');
    const stillLive = await pages[0].locator('#calls tbody tr').count();
    console.log('web monitor, wake-ups a second while no call does anything (the doors stopped): ' +
      stopped.toFixed(1) + '; while the ' + stillLive + ' calls wait for a key and report their seconds: ' +
      running.toFixed(1) + ' (goal: 0 with nothing happening)');

    // ---- A key to the changed screen ----
    const page = pages[0];
    await page.bringToFront();  // the page the sysop types in is in front
    const call = page.locator('article.call[data-node="node1"]');
    await call.getByRole('button', { name: 'Take the keys' }).click();
    await call.locator('.status', { hasText: 'you hold the keys' }).waitFor();
    await call.getByRole('button', { name: 'Chat' }).click();
    await web.waitForScreenText(page, 'node1', 'this is the Sysop');
    await page.evaluate(() => {
      const open = window.varnixScreens.get('node1');
      window.keyTimes = [];
      window.paintTimes = [];
      open.article.querySelector('.xterm-helper-textarea').addEventListener('keydown', () => {
        const start = performance.now();
        const before = JSON.stringify(window.varnixScreenRows('node1'));
        const watch = open.term.onWriteParsed(() => {
          if (JSON.stringify(window.varnixScreenRows('node1')) === before) return;
          watch.dispose();
          window.keyTimes.push(performance.now() - start);
          requestAnimationFrame(() => window.paintTimes.push(performance.now() - start));
        });
      }, true);
    });
    await call.locator('.screen').click();
    for (let i = 0; i < KeyCount; ++i) {
      await page.keyboard.press(String.fromCharCode(97 + i % 26));
      await page.waitForFunction((n) => window.keyTimes.length >= n && window.paintTimes.length >= n, i + 1);
    }
    const keyTimes = await page.evaluate(() => window.keyTimes);
    const paintTimes = await page.evaluate(() => window.paintTimes);
    await call.getByRole('button', { name: 'Give back the keys' }).click();
    const direct = await helper.ask('keys 1 ' + KeyCount);
    console.log('web monitor, a key in the page to the changed screen in the page (loopback, median of ' +
      KeyCount + '): ' + median(keyTimes).toFixed(1) + ' ms, drawn by the next frame ' +
      median(paintTimes).toFixed(1) + ' ms; the door\'s own turn through a monitor connection: ' + direct +
      ' ms (goal: 50 ms)');

    // ---- A flood on one call ----
    // A call of its own: the others have idled towards their inactivity limit.
    if ((await helper.ask('start 17')) !== 'started 17' || (await helper.ask('chat 17')) !== 'ok') {
      throw new Error('no chat on node17');
    }
    const flooded = pages[1];
    await flooded.bringToFront();
    await flooded.getByRole('button', { name: 'Watch node17', exact: true }).click();
    await web.waitForScreenText(flooded, 'node17', 'this is the Sysop');
    const received = await flooded.evaluate(() => {
      window.floodBytes = 0;
      window.floodMessages = 0;
      window.varnixScreens.get('node17').socket.addEventListener('message', (event) => {
        if (typeof event.data !== 'string') {
          window.floodBytes += event.data.byteLength;
          window.floodMessages += 1;
        }
      });
      return true;
    });
    // Another page watches the same call and stops reading for the flood's first half.
    const stalled = await context.newPage();
    await stalled.goto(server.url);
    await stalled.getByRole('button', { name: 'Watch node17', exact: true }).click();
    await web.waitForScreenText(stalled, 'node17', 'this is the Sysop');
    const stall = stalled.evaluate(() => { const end = Date.now() + 5000; while (Date.now() < end) { /* busy */ } });
    let peakKb = 0, sampling = true;
    const sampler = (async () => {
      while (sampling) {
        peakKb = Math.max(peakKb, web.processCounters(server.pid).rssKb);
        await sleep(100);
      }
    })();
    const startFlood = Date.now();
    const cpuBefore = web.processCpuSeconds(server.pid);
    const flood = await helper.ask('flood 17 1000000 10');
    const floodSeconds = (Date.now() - startFlood) / 1000;
    const floodCpu = web.processCpuSeconds(server.pid) - cpuBefore;
    await stall;
    const model = (await helper.screen('17')).rows;
    await web.waitForRows(flooded, 'node17', model);
    await web.waitForRows(stalled, 'node17', model);
    sampling = false;
    await sampler;
    const caughtUp = JSON.stringify(await web.screenRows(flooded, 'node17')) === JSON.stringify(model) &&
                     JSON.stringify(await web.screenRows(stalled, 'node17')) === JSON.stringify(model);
    const counts = await flooded.evaluate(() => [window.floodBytes, window.floodMessages]);
    console.log('web monitor, a caller flooding one screen (' + flood.replace('flooded ', '') + ' bytes in ' +
      floodSeconds.toFixed(1) + ' s): the server at most ' + (peakKb / 1024).toFixed(1) + ' MB resident (peak ' +
      (web.processCounters(server.pid).hwmKb / 1024).toFixed(1) + ' MB) and ' + floodCpu.toFixed(2) +
      ' s of processor time; a reading page got ' + counts[1] +
      ' screen updates (' + (counts[0] / 1024).toFixed(0) + ' kB); both pages, one of them stalled for 5 s, ' +
      (caughtUp ? 'end on the call\'s screen' : 'do NOT end on the call\'s screen') + ' (goal: 10 MB)');
    void received;
  } finally {
    if (context) await context.close().catch(() => {});
    if (server) server.stop();
    await helper.quit();
    fs.rmSync(scratch, { recursive: true, force: true });
  }
  return 0;
}

main().then((status) => process.exit(status), (error) => {
  console.log('web monitor figures failed: ' + (error && error.stack ? error.stack : error));
  process.exit(1);
});
