// The sysop's page of varnix-monitor --web: the live list of the calls, and
// each opened call's 80 x 25 screen in an xterm.js terminal, fed by one
// WebSocket per call. The server sends a call's screen as terminal bytes
// (CP437 glyphs in UTF-8, the 16 PC colours as ANSI colours) and its report,
// the holder of its keys and its end as JSON; the page sends "take" and
// "give" for the keys, and "k" followed by the bytes a terminal sends for the
// keys typed (Alt+C is ESC c) while it holds them.
'use strict';

(function () {
  const base = location.pathname.endsWith('/') ? location.pathname : location.pathname + '/';
  const socketBase = (location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + base;

  // The PC's 16 colours in ANSI order (red before blue, brown as yellow).
  const pcTheme = {
    background: '#000000', foreground: '#aaaaaa', cursor: '#aaaaaa',
    black: '#000000', red: '#aa0000', green: '#00aa00', yellow: '#aa5500',
    blue: '#0000aa', magenta: '#aa00aa', cyan: '#00aaaa', white: '#aaaaaa',
    brightBlack: '#555555', brightRed: '#ff5555', brightGreen: '#55ff55', brightYellow: '#ffff55',
    brightBlue: '#5555ff', brightMagenta: '#ff55ff', brightCyan: '#55ffff', brightWhite: '#ffffff',
  };

  const screens = new Map();  // node -> the open call
  window.varnixScreens = screens;

  function minutes(seconds) {
    seconds = Math.max(0, seconds);
    return Math.floor(seconds / 60) + ':' + String(seconds % 60).padStart(2, '0');
  }

  // ---- The list ----

  const tbody = document.querySelector('#calls tbody');
  const noCalls = document.getElementById('no-calls');
  const connection = document.getElementById('connection');
  let lastList = [];

  const rows = new Map();  // node -> its row of the table

  function rowFor(node) {
    let row = rows.get(node);
    if (row) return row;
    row = document.createElement('tr');
    row.dataset.node = node;
    for (const className of ['', '', 'number', 'number', '', 'number']) {
      const td = document.createElement('td');
      if (className) td.className = className;
      row.appendChild(td);
    }
    const td = document.createElement('td');
    const button = document.createElement('button');
    button.type = 'button';
    button.setAttribute('aria-label', 'Watch ' + node);
    button.addEventListener('click', () => openCall(node));
    td.appendChild(button);
    row.appendChild(td);
    rows.set(node, row);
    return row;
  }

  function setText(element, text) {
    if (element.textContent !== text) element.textContent = text;
  }

  // Rows are changed in place, so that a button stays where the sysop points.
  function showList(calls) {
    lastList = calls;
    const live = new Set(calls.map((call) => call.node));
    for (const [node, row] of rows) {
      if (!live.has(node)) {
        row.remove();
        rows.delete(node);
      }
    }
    for (const call of calls) {
      const row = rowFor(call.node);
      const cells = row.children;
      setText(cells[0], call.node);
      setText(cells[1], call.name);
      setText(cells[2], minutes(call.left));
      setText(cells[3], call.idle + ' s');
      setText(cells[4], call.state);
      setText(cells[5], String(call.viewers) + (call.keys ? ' (keys taken)' : ''));
      // A new call on the node of one that has ended may be watched again.
      const open = screens.get(call.node);
      const button = cells[6].firstChild;
      setText(button, open && !open.ended ? 'Shown' : 'Watch');
      button.disabled = Boolean(open && !open.ended);
      if (row.parentNode !== tbody) tbody.appendChild(row);
    }
    noCalls.hidden = calls.length !== 0;
  }

  function connectList() {
    const socket = new WebSocket(socketBase + 'ws/list');
    socket.onopen = () => { connection.textContent = 'Connected: the list is live.'; };
    socket.onmessage = (event) => {
      const message = JSON.parse(event.data);
      if (message.t === 'list') showList(message.calls);
    };
    socket.onclose = () => {
      connection.textContent = 'The server has gone; trying again in a few seconds.';
      setTimeout(connectList, 3000);
    };
  }

  // ---- One call ----

  function openCall(node) {
    const earlier = screens.get(node);
    if (earlier && !earlier.ended) return;
    if (earlier) earlier.close();
    const article = document.getElementById('screen-template').content.firstElementChild.cloneNode(true);
    article.dataset.node = node;
    article.querySelector('.title').textContent = node;
    const status = article.querySelector('.status');
    const take = article.querySelector('.take');
    const sysopButtons = article.querySelectorAll('.sysop');
    document.getElementById('screens').appendChild(article);

    const term = new Terminal({
      cols: 80, rows: 25, scrollback: 0, screenReaderMode: true, disableStdin: true,
      cursorBlink: false, fontFamily: '"DejaVu Sans Mono", "Liberation Mono", monospace', fontSize: 15,
      theme: pcTheme,
    });
    term.open(article.querySelector('.screen'));
    const socket = new WebSocket(socketBase + 'ws/call/' + encodeURIComponent(node));
    socket.binaryType = 'arraybuffer';
    const call = { node, term, socket, article, holder: 'none', ended: false, report: null };
    screens.set(node, call);
    showList(lastList);

    function showKeys() {
      const holding = call.holder === 'you' && !call.ended;
      take.textContent = holding ? 'Give back the keys' : 'Take the keys';
      take.disabled = call.ended;
      for (const button of sysopButtons) button.disabled = !holding;
      term.options.disableStdin = !holding;
      article.classList.toggle('holding', holding);
    }
    function showStatus() {
      if (call.ended) return;
      const r = call.report;
      let text = r ? r.name + ' · ' + minutes(r.left) + ' left · idle ' + r.idle + ' s · ' + r.state +
                     ' · ' + r.viewers + (r.viewers === 1 ? ' viewer' : ' viewers') : 'Waiting for the call…';
      text += call.holder === 'you' ? ' · you hold the keys'
            : call.holder === 'other' ? ' · another viewer holds the keys' : ' · watching';
      status.textContent = text;
    }

    socket.onmessage = (event) => {
      if (typeof event.data !== 'string') {
        term.write(new Uint8Array(event.data));
        return;
      }
      const message = JSON.parse(event.data);
      if (message.t === 'report') call.report = message;
      else if (message.t === 'keys') call.holder = message.holder;
      else if (message.t === 'ended') {
        call.ended = true;
        article.classList.add('ended');
        status.textContent = 'The call has ended.' + (message.why ? ' ' + message.why : '');
        showList(lastList);
      }
      showKeys();
      showStatus();
    };
    socket.onclose = () => {
      if (!call.ended) {
        call.ended = true;
        article.classList.add('ended');
        status.textContent = 'The call has ended, or the server has gone.';
        showKeys();
      }
    };
    term.onData((data) => {
      if (call.holder === 'you' && socket.readyState === WebSocket.OPEN) socket.send('k' + data);
    });
    take.addEventListener('click', () => {
      socket.send(call.holder === 'you' ? 'give' : 'take');
      if (call.holder !== 'you') term.focus();
    });
    for (const button of sysopButtons) {
      button.addEventListener('click', () => {
        if (call.holder === 'you') socket.send('k' + button.dataset.keys);
        term.focus();
      });
    }
    call.close = () => {
      socket.onclose = null;
      socket.close();
      term.dispose();
      article.remove();
      if (screens.get(node) === call) screens.delete(node);
      showList(lastList);
    };
    article.querySelector('.close').addEventListener('click', call.close);
    showKeys();
    showStatus();
  }

  // What a test or a script reads: the rows of a call's terminal as text.
  window.varnixScreenRows = (node) => {
    const call = screens.get(node);
    if (!call) return null;
    const buffer = call.term.buffer.active;
    const rows = [];
    for (let i = 0; i < call.term.rows; ++i) rows.push(buffer.getLine(buffer.viewportY + i).translateToString(false));
    return rows;
  };

  connectList();
})();
