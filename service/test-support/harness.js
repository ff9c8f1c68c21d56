'use strict';

// Starts the service as its own process, as the C++ tests do, and talks to it over HTTPS and
// raw websockets trusting the test CA. Kept outside test/ so the test runner does not take
// it for a test file.

const { spawn, execFileSync } = require('child_process');
const fs = require('fs');
const https = require('https');
const os = require('os');
const path = require('path');
const readline = require('readline');
const WebSocket = require('ws');

const SERVICE_DIR = path.resolve(__dirname, '..');

let certDir = null;
const live = new Set();

function testCertDir() {
    if (!certDir) {
        certDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tovi-service-test-'));
        execFileSync(path.join(SERVICE_DIR, 'make-cert.sh'), [certDir]);
        process.on('exit', () => fs.rmSync(certDir, { recursive: true, force: true }));
    }
    return certDir;
}

function startService(extraArgs = []) {
    const dir = testCertDir();
    const ca = fs.readFileSync(path.join(dir, 'ca.pem'));
    const child = spawn(process.execPath,
        [path.join(SERVICE_DIR, 'server.js'), '--port', '0', '--cert-dir', dir, '--quiet', ...extraArgs],
        { stdio: ['ignore', 'pipe', 'inherit'] });
    const stdoutLines = [];
    const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));

    return new Promise((resolve, reject) => {
        // Generous on a loaded machine; a service that never listens is killed so the run ends.
        const timer = setTimeout(() => {
            child.kill('SIGKILL');
            reject(new Error('service did not print LISTENING within 30 s'));
        }, 30000);
        child.on('exit', (code) => reject(new Error(`service exited early with ${code}`)));
        readline.createInterface({ input: child.stdout }).on('line', (line) => {
            stdoutLines.push(line);
            const m = /^LISTENING (\d+)$/.exec(line);
            if (m && stdoutLines.length === 1) {
                clearTimeout(timer);
                const handle = new ServiceHandle(child, Number(m[1]), ca, stdoutLines, exited);
                live.add(handle);
                resolve(handle);
            }
        });
    });
}

class ServiceHandle {
    constructor(child, port, ca, stdoutLines, exited) {
        this.child = child;
        this.port = port;
        this.ca = ca;
        this.stdoutLines = stdoutLines;
        this.exited = exited;
        this.agent = new https.Agent({ ca, keepAlive: false });
        this.sockets = new Set();
    }

    // Resolves with { status, headers, text, json }; body: an object (sent as JSON), a text or
    // a Buffer (both sent as they are).
    request(method, urlPath, { body, headers = {} } = {}) {
        let payload = null;
        const allHeaders = { ...headers };
        if (body !== undefined) {
            const raw = typeof body === 'string' || Buffer.isBuffer(body);
            payload = Buffer.isBuffer(body) ? body : Buffer.from(raw ? body : JSON.stringify(body));
            if (!raw && !allHeaders['content-type']) allHeaders['content-type'] = 'application/json';
            allHeaders['content-length'] = payload.length;
        }
        return new Promise((resolve, reject) => {
            const req = https.request({
                host: '127.0.0.1', port: this.port, method, path: urlPath, agent: this.agent, headers: allHeaders,
            }, (res) => {
                const chunks = [];
                res.on('data', (c) => chunks.push(c));
                res.on('end', () => {
                    const buffer = Buffer.concat(chunks);
                    const text = buffer.toString('utf8');
                    let json = null;
                    try { json = JSON.parse(text); } catch { json = null; }
                    resolve({ status: res.statusCode, headers: res.headers, text, json, buffer });
                });
            });
            req.on('error', reject);
            if (payload) req.write(payload);
            req.end();
        });
    }

    control(method, urlPath, body) {
        return this.request(method, `/_control${urlPath}`, { body });
    }

    // A websocket the way the client opens it: Engine.IO 3 framing, no EIO query item.
    // Collects every text frame in .messages; next(predicate) waits for a matching one.
    openSocket(query) {
        const ws = new WebSocket(`wss://127.0.0.1:${this.port}/socket.io/?${query}`, { ca: this.ca });
        this.sockets.add(ws);
        ws.on('error', () => {}); // reported through "opened"
        const messages = [];
        const waiters = [];
        ws.on('message', (data) => {
            const text = data.toString();
            messages.push(text);
            for (const w of waiters.slice()) {
                if (w.predicate(text)) {
                    waiters.splice(waiters.indexOf(w), 1);
                    clearTimeout(w.timer);
                    w.resolve(text);
                }
            }
        });
        const opened = new Promise((resolve, reject) => {
            ws.once('open', resolve);
            ws.once('error', reject);
            ws.once('unexpected-response', (req, res) => reject(Object.assign(new Error(`HTTP ${res.statusCode}`), { status: res.statusCode })));
        });
        opened.catch(() => {}); // a test that never awaits it must not fail on it
        const next = (predicate, timeoutMs = 3000) => {
            const seen = messages.find(predicate);
            if (seen !== undefined) return Promise.resolve(seen);
            return new Promise((resolve, reject) => {
                const waiter = { predicate, resolve };
                waiter.timer = setTimeout(() => {
                    waiters.splice(waiters.indexOf(waiter), 1);
                    reject(new Error(`no matching message within ${timeoutMs} ms; got ${JSON.stringify(messages)}`));
                }, timeoutMs);
                waiters.push(waiter);
            });
        };
        const closed = new Promise((resolve) => ws.once('close', (code) => resolve(code)));
        return { ws, messages, opened, next, closed };
    }

    // Also ends the websockets opened through this handle: a failed test must not leave
    // anything that keeps the test process alive.
    async stop() {
        live.delete(this);
        for (const ws of this.sockets) ws.terminate();
        if (this.child.exitCode === null && this.child.signalCode === null) this.child.kill('SIGTERM');
        return this.exited;
    }
}

// For an after() hook at the top of a test file.
async function stopAll() {
    await Promise.all([...live].map((handle) => handle.stop()));
}

module.exports = { startService, stopAll, testCertDir, SERVICE_DIR };
