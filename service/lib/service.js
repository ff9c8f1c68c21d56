'use strict';

const express = require('express');
const fs = require('fs');
const https = require('https');
const path = require('path');

const { Store } = require('./store');
const { SocketHub } = require('./sockets');
const { RequestLog, ReplyQueue, controlRouter, sendCanned } = require('./control');
const { sendError, requireAuth } = require('./http');
const { registerImages } = require('./images');
const registerRoutes = require('../routes');

// Big enough for a screen recording upload.
const MAX_BODY = '512mb';

// ISO 8601 in UTC with an explicit offset: the client reads a text without one as local time.
function companyCurrentDate() {
    return new Date().toISOString().replace(/\.\d{3}Z$/, '+00:00');
}

function parseBody(req, raw) {
    if (raw.length === 0) return {};
    const type = (req.get('content-type') || '').toLowerCase();
    if (type.includes('json')) return JSON.parse(raw.toString('utf8'));
    if (type.includes('application/x-www-form-urlencoded')) {
        return Object.fromEntries(new URLSearchParams(raw.toString('utf8')));
    }
    return {};
}

function apiRouter(context, { requestLog, replies }) {
    const api = express.Router();
    api.use((req, res, next) => {
        res.set('Company-Current-Date', companyCurrentDate());
        next();
    });
    api.use(express.raw({ type: () => true, limit: MAX_BODY }));
    api.use((req, res, next) => {
        const raw = Buffer.isBuffer(req.body) ? req.body : Buffer.alloc(0);
        const fullPath = req.baseUrl + req.path;
        const entry = requestLog.add(req, fullPath, raw);
        res.on('finish', () => { entry.status = res.statusCode; });
        context.log(`${req.method} ${req.originalUrl}`);

        const canned = replies.take(req.method, fullPath);
        if (canned && !canned.handled) {
            sendCanned(req, res, canned);
            return;
        }
        if (canned) {
            // Handled as usual, the answer replaced: a gateway that lost the service's reply.
            const own = { json: res.json, send: res.send, end: res.end };
            let replaced = false;
            const replace = () => {
                if (!replaced) {
                    replaced = true;
                    Object.assign(res, own);
                    sendCanned(req, res, canned);
                }
                return res;
            };
            res.json = replace;
            res.send = replace;
            res.end = replace;
        }
        req.rawBody = raw;
        try {
            req.body = parseBody(req, raw);
        } catch {
            sendError(res, 400, 'Invalid JSON data in request body.');
            return;
        }
        next();
    });
    registerRoutes(api, context);
    api.use((req, res) => sendError(res, 404, 'Page not found.'));
    // Four parameters: express tells error handlers by their arity.
    api.use((err, req, res, next) => {
        if (res.headersSent) {
            next(err);
            return;
        }
        const status = err.status || err.statusCode || 500;
        if (status >= 500) context.log(`error in ${req.method} ${req.originalUrl}: ${err.stack || err}`);
        sendError(res, status, status >= 500 ? 'An internal server error occurred.' : err.message);
    });
    return api;
}

// Builds the service on an HTTPS server; start(port) listens on 127.0.0.1 and resolves with
// the port (a free one for 0).
function createService({ certDir, dataFile = null, quiet = false, pingInterval, pingTimeout } = {}) {
    const log = quiet ? () => {} : (line) => process.stderr.write(`[service] ${line}\n`);
    const tls = {
        key: fs.readFileSync(path.join(certDir, 'server.key')),
        cert: fs.readFileSync(path.join(certDir, 'server.pem')),
    };
    const store = new Store(dataFile);
    const requestLog = new RequestLog();
    const replies = new ReplyQueue();

    const app = express();
    app.disable('x-powered-by');
    app.set('etag', false);
    const server = https.createServer(tls, app);
    const sockets = new SocketHub(server, store, { pingInterval, pingTimeout, log });
    const context = { store, auth: requireAuth(store), sockets, log };

    app.use('/v2', apiRouter(context, { requestLog, replies }));
    app.use('/_control', controlRouter({ store, log: requestLog, replies, sockets }));
    registerImages(app);
    app.use((req, res) => res.status(404).type('text/plain').send('Not found'));

    return {
        server,
        store,
        sockets,
        start(port = 0) {
            return new Promise((resolve, reject) => {
                server.once('error', reject);
                server.listen(port, '127.0.0.1', () => {
                    server.off('error', reject);
                    resolve(server.address().port);
                });
            });
        },
        async stop() {
            const closed = sockets.close(); // also closes the HTTPS server
            server.closeAllConnections();
            await closed;
            store.commit();
        },
    };
}

module.exports = { createService };
