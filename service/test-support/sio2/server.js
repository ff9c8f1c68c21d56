#!/usr/bin/env node
'use strict';

// A socket.io 2.5.1 server for the client's tests: socket.io 2 speaks Engine.IO 3 natively,
// the protocol the client speaks, where the local service (socket.io 4) only allows it. It
// serves nothing but the channel and a control API of the local service's shape, over HTTPS on
// 127.0.0.1 with the local service's certificates.
//
//   node server.js --port N --cert-dir DIR [--ping-interval MS] [--ping-timeout MS] [--quiet]
//                  [--exit-with-stdin]
//
// Prints "LISTENING <port>" on stdout once it accepts connections.
//
// Control API (JSON bodies; "socket" and "uid" pick the sockets, all when absent):
//   POST /_control/reset                   forget closed sockets, refusals and events
//   POST /_control/emit {event, data}      emit to the matching sockets -> {ok, count}
//   POST /_control/raw {text}              a text frame as it is -> {ok, count}
//   POST /_control/disconnect {close}      leave the namespace ("41"); close: false keeps the
//                                          transport open, as socket.io 2 does for disconnect(false)
//   POST /_control/refuse {refuse}         the namespace middleware refuses ("44") new sockets
//   POST /_control/close-before-open {count}  the next `count` websockets are closed before the
//                                          open packet
//   GET  /_control/sockets[?all=1]         the connected (or all) sockets
//   GET  /_control/state                   refusal and closing settings, and the times (ms since
//                                          the epoch) of every websocket upgrade asked for

const express = require('express');
const fs = require('fs');
const https = require('https');
const path = require('path');
const WebSocket = require('ws');
const socketIo = require('socket.io-v2');

const MAX_CLOSED_SOCKETS = 100;

function usage(message) {
    process.stderr.write(`${message}\nusage: node server.js --port N --cert-dir DIR [--ping-interval MS] `
        + '[--ping-timeout MS] [--quiet] [--exit-with-stdin]\n');
    process.exit(2);
}

function parseArgs(argv) {
    const opts = { port: 0, certDir: null, pingInterval: 25000, pingTimeout: 20000, quiet: false, exitWithStdin: false };
    const intArg = (name, value) => {
        const n = Number(value);
        if (!Number.isInteger(n) || n < 0) usage(`${name} needs a whole number, got "${value}"`);
        return n;
    };
    for (let i = 0; i < argv.length; i++) {
        const arg = argv[i];
        const next = () => {
            if (i + 1 >= argv.length) usage(`${arg} needs a value`);
            return argv[++i];
        };
        switch (arg) {
        case '--port': opts.port = intArg(arg, next()); break;
        case '--cert-dir': opts.certDir = next(); break;
        case '--ping-interval': opts.pingInterval = intArg(arg, next()); break;
        case '--ping-timeout': opts.pingTimeout = intArg(arg, next()); break;
        case '--quiet': opts.quiet = true; break;
        case '--exit-with-stdin': opts.exitWithStdin = true; break;
        default: usage(`unknown argument "${arg}"`);
        }
    }
    if (!opts.certDir) usage('--cert-dir is required');
    return opts;
}

const opts = parseArgs(process.argv.slice(2));
const log = opts.quiet ? () => {} : (text) => process.stderr.write(`[sio2] ${text}\n`);

const app = express();
app.disable('x-powered-by');
// The application is the request listener before socket.io attaches, so socket.io's own
// paths reach engine.io and only the rest come here.
const server = https.createServer({
    key: fs.readFileSync(path.join(opts.certDir, 'server.key')),
    cert: fs.readFileSync(path.join(opts.certDir, 'server.pem')),
}, app);
const io = socketIo(server, {
    serveClient: false,
    pingInterval: opts.pingInterval,
    pingTimeout: opts.pingTimeout,
});

const state = { refuse: false, closeBeforeOpen: 0, closedBeforeOpen: 0, attempts: [] };
const records = new Map(); // socket id -> record, in connection order

// Websockets to close before the open packet never reach engine.io: this server takes the
// upgrade itself, so the client sees a web socket that opens and closes without a word.
const engineUpgrade = server.listeners('upgrade');
server.removeAllListeners('upgrade');
const bare = new WebSocket.Server({ noServer: true });
server.on('upgrade', (req, socket, head) => {
    if (req.url.startsWith('/socket.io/')) state.attempts.push(Date.now());
    if (state.closeBeforeOpen > 0 && req.url.startsWith('/socket.io/')) {
        state.closeBeforeOpen -= 1;
        state.closedBeforeOpen += 1;
        bare.handleUpgrade(req, socket, head, (ws) => ws.close(1000));
        log('websocket closed before the open packet');
        return;
    }
    for (const listener of engineUpgrade) listener.call(server, req, socket, head);
});

io.use((socket, next) => {
    if (state.refuse) {
        log(`socket ${socket.id} refused`);
        next(new Error('token or uid not valid'));
        return;
    }
    next();
});

io.on('connection', (socket) => {
    const record = {
        id: socket.id,
        query: { ...socket.handshake.query },
        protocol: 3,
        connected: true,
        connected_at: new Date().toISOString(),
        disconnected_at: null,
        events: [],
        pings: 0,
        socket,
    };
    socket.conn.on('packet', (packet) => {
        if (packet.type === 'ping') record.pings += 1;
    });
    socket.use((packet, next) => {
        record.events.push({ event: packet[0], args: packet.slice(1), time: new Date().toISOString() });
        next();
    });
    socket.on('disconnect', (reason) => {
        record.connected = false;
        record.disconnected_at = new Date().toISOString();
        log(`socket ${socket.id} disconnected (${reason})`);
        const closed = [...records.values()].filter((r) => !r.connected);
        for (const r of closed.slice(0, Math.max(0, closed.length - MAX_CLOSED_SOCKETS))) records.delete(r.id);
    });
    records.set(socket.id, record);
    log(`socket ${socket.id} connected (uid=${record.query.uid || ''})`);
});

function select({ socket, uid } = {}) {
    return [...records.values()].filter((r) => r.connected
        && (socket === undefined || socket === null || r.id === socket)
        && (uid === undefined || uid === null || r.query.uid === uid));
}

const control = express.Router();
control.use(express.json());
const target = (body) => ({ socket: body.socket, uid: body.uid });

control.post('/reset', (req, res) => {
    state.refuse = false;
    state.closeBeforeOpen = 0;
    state.closedBeforeOpen = 0;
    state.attempts = [];
    for (const [id, r] of records) {
        if (r.connected) r.events = [];
        else records.delete(id);
    }
    res.json({ ok: true });
});

control.post('/emit', (req, res) => {
    const body = req.body || {};
    if (typeof body.event !== 'string' || !body.event) {
        res.status(400).json({ error: '"event" must be a non-empty text' });
        return;
    }
    const targets = select(target(body));
    for (const r of targets) {
        if ('data' in body) r.socket.emit(body.event, body.data);
        else r.socket.emit(body.event);
    }
    res.json({ ok: true, count: targets.length });
});

control.post('/raw', (req, res) => {
    const body = req.body || {};
    if (typeof body.text !== 'string') {
        res.status(400).json({ error: '"text" must be a text' });
        return;
    }
    const targets = select(target(body)).filter((r) => r.socket.conn.transport.name === 'websocket');
    for (const r of targets) r.socket.conn.transport.socket.send(body.text);
    res.json({ ok: true, count: targets.length });
});

control.post('/disconnect', (req, res) => {
    const body = req.body || {};
    const targets = select(target(body));
    for (const r of targets) r.socket.disconnect(body.close !== false);
    res.json({ ok: true, count: targets.length });
});

control.post('/refuse', (req, res) => {
    state.refuse = (req.body || {}).refuse !== false;
    res.json({ ok: true });
});

control.post('/close-before-open', (req, res) => {
    const count = (req.body || {}).count;
    state.closeBeforeOpen = Number.isInteger(count) && count >= 0 ? count : 1;
    res.json({ ok: true, closed: state.closedBeforeOpen });
});

control.get('/sockets', (req, res) => {
    const all = req.query.all === '1';
    res.json([...records.values()].filter((r) => all || r.connected).map(({ socket, ...rest }) => rest));
});

control.get('/state', (req, res) => res.json({ refuse: state.refuse, close_before_open: state.closeBeforeOpen,
    closed_before_open: state.closedBeforeOpen, attempts: state.attempts }));

app.use('/_control', control);
app.use((req, res) => res.status(404).type('text/plain').send('Not found'));

server.listen(opts.port, '127.0.0.1', () => {
    process.stdout.write(`LISTENING ${server.address().port}\n`);
});

let stopping = false;
const stop = () => {
    if (stopping) return;
    stopping = true;
    setTimeout(() => process.exit(0), 2000).unref();
    io.close();
    server.close(() => process.exit(0));
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
if (opts.exitWithStdin) {
    process.stdin.on('end', stop);
    process.stdin.on('error', stop);
    process.stdin.resume();
}
