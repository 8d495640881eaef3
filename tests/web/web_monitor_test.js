// varnix-monitor --web in a real browser: Debian's headless chromium, driven
// through playwright-core, watches real calls of the door that
// web_call_helper runs on pseudo-terminals, while this script also speaks to
// the server as a hostile client would (no token, another Origin, another
// address).
//
//   node web_monitor_test.js VARNIX_MONITOR WEB_CALL_HELPER ARTIFACT_DIR
//
// The page's screenshot is left in ARTIFACT_DIR/web-monitor.png. Exit
// status 77: chromium or playwright-core is missing (outside CI, where that
// is a failure).
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const web = require('./web_test_support.js');

const [monitorProgram, helperProgram, artifactDir] = process.argv.slice(2).map((p) => path.resolve(p));
let passed = 0, failed = 0;

function check(ok, what, detail) {
  if (ok) {
    ++passed;
    console.log('ok: ' + what);
  } else {
    ++failed;
    console.log('FAIL: ' + what + (detail === undefined ? '' : '\n' + detail));
  }
}

async function main() {
  const browserSetup = web.findBrowser();
  if (browserSetup.missing) return web.skipOrFail(browserSetup.missing);
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'varnix-web-'));
  const monitorDir = path.join(scratch, 'MON');
  fs.mkdirSync(monitorDir, { mode: 0o700 });
  const helper = await web.startHelper(helperProgram, monitorDir);
  let server = null, other = null, context = null;
  try {
    check((await helper.ask('start 1')) === 'started 1', 'a call runs on node 1');
    check((await helper.ask('start 2')) === 'started 2', 'a call runs on node 2');
    server = await web.startServer(monitorProgram, ['0', monitorDir], scratch);
    const url = new URL(server.url);
    const token = url.pathname.split('/')[1];
    check(url.hostname === '127.0.0.1' && /^[0-9a-f]{32}$/.test(token),
      'the server binds to loopback and prints an address with a token in it', server.url);

    // ---- Without the token, from elsewhere ----
    const base = 'http://127.0.0.1:' + url.port;
    for (const [what, target] of [
      ['the page without the token', '/'], ['the page with another token', '/' + '0'.repeat(32) + '/'],
      ['a file without the token', '/xterm.js'], ['a file outside the set', url.pathname + 'nothing.js'],
      ['a path that climbs out', url.pathname + '../../../etc/passwd'],
      ['a path that climbs out, encoded', url.pathname + '%2e%2e/%2e%2e/etc/passwd'],
      ['the list socket over plain HTTP', url.pathname + 'ws/list'],
      ['a token with more after it', '/' + token + 'x/']]) {
      const answer = await web.httpGet(base + target);
      check(answer.status === 403, what + ' is answered 403', answer.status);
    }
    const page = await web.httpGet(server.url);
    check(page.status === 200 && page.body.includes('xterm.js'), 'the page with the token is served');
    const script = await web.httpGet(server.url + 'xterm.js');
    check(script.status === 200 && script.body.length > 100000, 'xterm.js is served from the installation');
    const host = '127.0.0.1:' + url.port;
    for (const [what, target, origin, expected] of [
      ['a WebSocket from the page\'s own origin opens', url.pathname + 'ws/list', 'http://' + host, 101],
      ['a WebSocket from another origin is refused', url.pathname + 'ws/list', 'http://evil.example', 0],
      ['a WebSocket from another port is refused', url.pathname + 'ws/list', 'http://127.0.0.1:1', 0],
      ['a WebSocket without an origin is refused', url.pathname + 'ws/list', null, 0],
      ['a WebSocket without the token is refused', '/ws/list', 'http://' + host, 0],
      ['a WebSocket to no call is refused', url.pathname + 'ws/call/node9', 'http://' + host, 0]]) {
      const status = await web.upgradeStatus('127.0.0.1', url.port, target, origin, host);
      check(expected === 101 ? status === 101 : status !== 101, what, status);
    }
    check(await web.connectRefused('127.0.0.2', url.port),
      'nothing answers on another address of the machine (127.0.0.2)');
    check(web.listeningAddresses(url.port).every((a) => a === '127.0.0.1'),
      'the only listening socket of the port is on 127.0.0.1', web.listeningAddresses(url.port).join(' '));
    other = await web.startServer(monitorProgram, ['127.0.0.2:0', monitorDir], scratch);
    const otherUrl = new URL(other.url);
    check(otherUrl.hostname === '127.0.0.2' && (await web.httpGet(other.url)).status === 200 &&
          await web.connectRefused('127.0.0.1', otherUrl.port),
      'given 127.0.0.2 the server answers there and not on 127.0.0.1');
    other.stop();
    other = null;

    // ---- Two pages in the browser ----
    context = await web.launchBrowser(browserSetup, path.join(scratch, 'profile'));
    const first = await context.newPage();
    const second = await context.newPage();
    const pageErrors = [];
    for (const p of [first, second]) {
      p.on('console', (message) => { if (message.type() === 'error') pageErrors.push(message.text()); });
      p.on('pageerror', (error) => pageErrors.push(String(error)));
    }
    for (const p of [first, second]) await p.goto(server.url);
    await first.locator('#calls tr[data-node="node1"]').waitFor();
    const row = await first.locator('#calls tr[data-node="node1"]').innerText();
    check(row.includes('John Smith') && row.includes('refused'), 'the list shows the call with its caller and state', row);
    await first.locator('#calls tr[data-node="node2"]').waitFor();
    check(true, 'the list shows the second call');

    await first.getByRole('button', { name: 'Watch node1', exact: true }).click();
    await first.getByRole('button', { name: 'Watch node2', exact: true }).click();
    await second.getByRole('button', { name: 'Watch node1', exact: true }).click();
    for (const p of [first, second]) await web.waitForScreenText(p, 'node1', 'Press a key to continue');
    const { rows: model, attributes } = await helper.screen('1');
    const shown = await web.screenRows(first, 'node1');
    check(JSON.stringify(shown) === JSON.stringify(model),
      'the page\'s terminal holds the call\'s screen cell for cell as the monitor\'s model has it',
      web.diffRows(model, shown));
    const shownAlso = await web.screenRows(second, 'node1');
    check(JSON.stringify(shownAlso) === JSON.stringify(model), 'a second page shows the same screen',
      web.diffRows(model, shownAlso));
    await web.waitForAccessibleText(first, 'node1', 'Press a key to continue');
    const tree = await web.accessibleRows(first, 'node1');
    check(tree.some((r) => r.includes('Press a key to continue')) && tree.length === 25,
      'the screen\'s text is in the page\'s accessibility tree', tree.join('\n'));
    const wrongColours = await web.colourMismatches(first, 'node1', attributes);
    check(wrongColours.length === 0, 'every cell has the PC colours of its attribute',
      wrongColours.slice(0, 10).join('\n'));

    // ---- The keys ----
    const firstCall = first.locator('article.call[data-node="node1"]');
    const secondCall = second.locator('article.call[data-node="node1"]');
    check(await secondCall.getByRole('button', { name: 'Chat' }).isDisabled(),
      'a page watches read-only: the sysop keys are off until it takes the keys');
    await secondCall.getByRole('button', { name: 'Take the keys' }).click();
    await secondCall.locator('.status', { hasText: 'you hold the keys' }).waitFor();
    await firstCall.locator('.status', { hasText: 'another viewer holds the keys' }).waitFor();
    check(true, 'one page takes the keys and the other is told');
    // The first page types without the keys: a key at the prompt would end the call.
    await firstCall.locator('.screen').click();
    await first.keyboard.type('q');
    await secondCall.getByRole('button', { name: 'Chat' }).click();
    check((await helper.ask('wait 1 , this is the Sysop.')) === 'ok',
      'the Chat button of the page that holds the keys opens the chat; the other page\'s key did not reach the call');
    for (const p of [first, second]) await web.waitForScreenText(p, 'node1', 'Chat');
    await secondCall.locator('.screen').click();
    await second.keyboard.type('hello caller');
    check((await helper.ask('wait 1 hello caller')) === 'ok', 'keys typed in the page reach the caller');
    for (const p of [first, second]) await web.waitForScreenText(p, 'node1', 'hello caller');
    const chatModel = (await helper.screen('1')).rows;
    await web.waitForRows(first, 'node1', chatModel);
    check(JSON.stringify(await web.screenRows(first, 'node1')) === JSON.stringify(chatModel) &&
          JSON.stringify(await web.screenRows(second, 'node1')) === JSON.stringify(chatModel),
      'both pages show the changed screen as the monitor\'s model has it',
      web.diffRows(chatModel, await web.screenRows(first, 'node1')));
    fs.mkdirSync(artifactDir, { recursive: true });
    const shot = path.join(artifactDir, 'web-monitor.png');
    await first.screenshot({ path: shot, fullPage: true });
    check(fs.statSync(shot).size > 10000, 'a screenshot of the page is written to ' + shot);
    await second.keyboard.press('Escape');
    check((await helper.ask('wait 1 Sysop Chat Mode Ended.')) === 'ok', 'Escape from the page ends the chat');

    // The first page takes the keys over and hangs up.
    await firstCall.getByRole('button', { name: 'Take the keys' }).click();
    await secondCall.locator('.status', { hasText: 'another viewer holds the keys' }).waitFor();
    await firstCall.getByRole('button', { name: 'Hang up' }).click();
    for (const call of [firstCall, secondCall]) await call.locator('.status', { hasText: 'The call has ended.' }).waitFor();
    check(true, 'a call that ends is shown as ended on both pages');
    await first.locator('#calls tr[data-node="node1"]').waitFor({ state: 'detached' });
    check(await first.locator('#calls tr[data-node="node2"]').count() === 1,
      'the ended call leaves the list, the other call stays');
    const node2Text = (await web.screenRows(first, 'node2')).join('\n');
    check(node2Text.includes('Press a key to continue'), 'the call opened beside it keeps its screen');
    // Keys held by a page that goes are free again.
    const third = await context.newPage();
    await third.goto(server.url);
    await third.getByRole('button', { name: 'Watch node2', exact: true }).click();
    await third.locator('article.call[data-node="node2"]').getByRole('button', { name: 'Take the keys' }).click();
    const node2Call = first.locator('article.call[data-node="node2"]');
    await node2Call.locator('.status', { hasText: 'another viewer holds the keys' }).waitFor();
    await first.locator('#calls tr[data-node="node2"]', { hasText: 'keys taken' }).waitFor();
    // The minute buttons of the page that holds the keys.
    const leftOf = () => third.evaluate(() => window.varnixScreens.get('node2').report.left);
    const thirdCall = third.locator('article.call[data-node="node2"]');
    await thirdCall.locator('.status', { hasText: 'you hold the keys' }).waitFor();
    const before = await leftOf();
    await thirdCall.getByRole('button', { name: 'Give a minute' }).click();
    await third.waitForFunction((b) => window.varnixScreens.get('node2').report.left > b + 30, before);
    await thirdCall.getByRole('button', { name: 'Take a minute' }).click();
    await thirdCall.getByRole('button', { name: 'Take a minute' }).click();
    await third.waitForFunction((b) => window.varnixScreens.get('node2').report.left < b - 30, before);
    check(true, 'the page\'s buttons give and take a minute');
    await third.close();
    await node2Call.locator('.status', { hasText: '· watching' }).waitFor();
    check(!(await first.locator('#calls tr[data-node="node2"]').innerText()).includes('keys taken'),
      'the keys of a page that is closed are free again');
    check((await helper.ask('start 3')) === 'started 3', 'a call starts on node 3 while the pages are open');
    await first.locator('#calls tr[data-node="node3"]').waitFor();
    check((await first.locator('#calls tr[data-node="node3"]').innerText()).includes('John Smith'),
      'the list shows a call that started after the page was opened');
    // A viewer that stops reading while the caller floods the screen: the
    // page beside it keeps up, the server holds no backlog for it.
    check((await helper.ask('chat 3')) === 'ok', 'the chat opens on node 3');
    const stalled = await web.stalledSocket('127.0.0.1', url.port, url.pathname + 'ws/call/node3', 'http://' + host, host);
    check(stalled !== null, 'a viewer that never reads opens its WebSocket');
    await first.getByRole('button', { name: 'Watch node3', exact: true }).click();
    await web.waitForScreenText(first, 'node3', 'this is the Sysop');
    const flood = await helper.ask('flood 3 200000 3');
    check(flood.startsWith('flooded'), 'the caller floods the chat on node 3', flood);
    const floodModel = (await helper.screen('3')).rows;
    await web.waitForRows(first, 'node3', floodModel);
    check(JSON.stringify(await web.screenRows(first, 'node3')) === JSON.stringify(floodModel),
      'the page beside a viewer that stopped reading ends on the flooded screen',
      web.diffRows(floodModel, await web.screenRows(first, 'node3')));
    // A sanitizer build keeps freed memory aside and is not held to the figure.
    if (!fs.readFileSync(monitorProgram).includes('AddressSanitizer')) {
      const memory = web.processCounters(server.pid);
      check(memory.hwmKb < 10 * 1024, 'the server stays under 10 MB resident through the flood', memory.hwmKb + ' kB');
    }
    if (stalled) stalled.destroy();
    // A new call on the node of the one that ended is watched anew.
    check((await helper.ask('start 1')) === 'started 1', 'a new call runs on node 1');
    await first.getByRole('button', { name: 'Watch node1', exact: true }).click();
    await web.waitForScreenText(first, 'node1', 'Press a key to continue');
    check(await first.locator('article.call[data-node="node1"]').count() === 1 &&
          !(await first.locator('article.call[data-node="node1"] .status').innerText()).includes('ended'),
      'the new call on node 1 replaces the ended one\'s screen');

    check(pageErrors.length === 0, 'the pages run without an error (none blocked by their security policy)',
      pageErrors.join('\n'));
    const log = fs.readFileSync(path.join(scratch, 'Varnix.LOG'), 'latin1');
    check(/web monitor: 127\.0\.0\.1 watches node1/.test(log) && /web monitor: 127\.0\.0\.1 took the keys of node1/.test(log),
      'Varnix.LOG has every attach and every taking of the keys with the viewer\'s address', log);
    check(!log.includes(token), 'Varnix.LOG never holds the token');
  } finally {
    if (context) await context.close().catch(() => {});
    if (other) other.stop();
    if (server) server.stop();
    await helper.quit();
    fs.rmSync(scratch, { recursive: true, force: true });
  }
  console.log(passed + ' passed, ' + failed + ' failed');
  return failed === 0 ? 0 : 1;
}

main().then((status) => process.exit(status), (error) => {
  console.log('FAIL: ' + (error && error.stack ? error.stack : error));
  console.log(passed + ' passed, ' + (failed + 1) + ' failed');
  process.exit(1);
});
