'use strict';

const express = require('express');
const fs = require('fs');
const https = require('https');
const path = require('path');

const { Store } = require('./store');
const { SocketHub } = require('./sockets');
const { RequestLog, ReplyQueue, HeldRequests, controlRouter, sendCanned, answerNowhere } = require('./control');
const { sendError, requireAuth, bearerToken, companyOfRequest, CODES } = require('./http');
const { registerImages } = require('./images');
const { Discussion } = require('./discussion');
const registerRoutes = require('../routes');

// Big enough for a screen recording upload.
const MAX_BODY = '512mb';

// What the control API may change; a reset brings these back.
function defaultConfig() {
    return {
        // The largest "per-page" every list honours; null: each list's own cap.
        maxPerPage: null,
        // "Company-Current-Date": "zone" (the company's time with its offset), "local" (the same
        // wall time without a zone designator, which the client takes as its own local time) or
        // "missing" (no header).
        currentDate: 'zone',
        // Seconds the service's clock runs ahead of this machine's (behind when negative), read
        // when each answer is written, so a test's clock difference does not age on a busy machine.
        clockOffset: 0,
    };
}

// "yyyy-MM-ddTHH:mm:ss" of now on the service's clock (clockSeconds ahead of the machine's) in a
// fixed offset from UTC (minutes), with "+hh:mm" when withZone.
function timeInOffset(offsetMinutes, withZone, clockSeconds = 0) {
    const wall = new Date(Date.now() + clockSeconds * 1000 + offsetMinutes * 60000).toISOString().slice(0, 19);
    if (!withZone) return wall;
    const sign = offsetMinutes < 0 ? '-' : '+';
    const abs = Math.abs(offsetMinutes);
    const pad = (n) => String(n).padStart(2, '0');
    return `${wall}${sign}${pad(Math.floor(abs / 60))}:${pad(abs % 60)}`;
}

// The company a request's headers point at (its "Client-Company", else the user's own); null
// when the request is not signed in or names a company that is not the user's.
function companyOfHeaders(store, req) {
    const user = store.userByToken(bearerToken(req));
    return user ? companyOfRequest(store, user, req) || null : null;
}

// "Company-Current-Date" in the request's company's own time (UTC without one), and
// "Company-Updated" once that company has changed.
function companyHeaders(store, config, req, res) {
    const company = companyOfHeaders(store, req);
    if (config.currentDate !== 'missing') {
        const offset = company && Number.isInteger(company.timezone_offset) ? company.timezone_offset : 0;
        // Again when a canned answer is written after its delay: the date is the answer's.
        res.locals.stampDate = () =>
            res.set('Company-Current-Date', timeInOffset(offset, config.currentDate !== 'local', config.clockOffset));
        res.locals.stampDate();
    }
    if (company && company.updated) res.set('Company-Updated', String(company.updated));
}

// The methods of the routes that match this path: a known path asked with another verb is
// answered 405, not 404.
function allowedMethods(router, path) {
    const methods = new Set();
    for (const layer of router.stack) {
        if (!layer.route || !layer.match(path)) continue;
        for (const [method, on] of Object.entries(layer.route.methods)) {
            if (on && method !== '_all') methods.add(method.toUpperCase());
        }
    }
    return [...methods].sort();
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

function apiRouter(context, { requestLog, replies, held }) {
    const api = express.Router();
    api.use(express.raw({ type: () => true, limit: MAX_BODY }));
    api.use((req, res, next) => {
        const raw = Buffer.isBuffer(req.body) ? req.body : Buffer.alloc(0);
        const fullPath = req.baseUrl + req.path;
        const entry = requestLog.add(req, fullPath, raw);
        res.on('finish', () => { entry.status = res.statusCode; });
        context.log(`${req.method} ${req.originalUrl}`);

        companyHeaders(context.store, context.config, req, res);
        const canned = replies.take(req.method, fullPath, req.query);
        if (canned && !canned.handled && !canned.hold && !canned.late && canned.passOn === null) {
            sendCanned(req, res, canned);
            return;
        }
        if (canned && canned.late) {
            // Handled at once, its own answer sent `delay` ms later: the service has acted while
            // the client still waits.
            const own = { json: res.json, send: res.send, end: res.end };
            const later = (method) => function lateAnswer(...args) {
                Object.assign(res, own);
                const timer = setTimeout(() => res[method](...args), canned.delay);
                res.on('close', () => { if (!res.writableEnded) clearTimeout(timer); });
                return res;
            };
            res.json = later('json');
            res.send = later('send');
            res.end = later('end');
        }
        if (canned && canned.handled) {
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
            // A JSON null is no body at all.
            req.body = parseBody(req, raw) ?? {};
        } catch {
            sendError(res, 400, 'Invalid JSON data in request body.');
            return;
        }
        if (canned && canned.passOn !== null) {
            // A front that answers the client (or closes, or only holds the request while the
            // client waits), and passes the request on later.
            const passOn = () => {
                if (!canned.hold) answerNowhere(res);
                next();
            };
            const later = () => {
                if (canned.passOn === 'release') held.add(req.method, fullPath, passOn);
                else setTimeout(passOn, canned.passOn);
            };
            if (canned.hold) later();
            else sendCanned(req, res, canned, later);
            return;
        }
        // A front that holds the request a while, then passes it on: handled late, as usual.
        if (canned && canned.hold && canned.delay > 0) setTimeout(next, canned.delay);
        else next();
    });
    registerRoutes(api, context);
    api.use((req, res) => {
        const allowed = allowedMethods(api, req.path);
        if (allowed.length > 0) {
            res.set('Allow', allowed.join(', '));
            sendError(res, 405, `Method Not Allowed. This URL can only handle the following request methods: ${allowed.join(', ')}.`,
                { code: CODES.METHOD_NOT_ALLOWED });
            return;
        }
        sendError(res, 404, 'Page not found.');
    });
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
    const held = new HeldRequests();

    const app = express();
    app.disable('x-powered-by');
    app.set('etag', false);
    const config = defaultConfig();
    app.locals.config = config;
    const server = https.createServer(tls, app);
    // Clients keep a connection between requests. Node's 5 s let it close at the very moment a
    // client that waited about that long sent on it: a request sent once then has no answer and
    // its sender cannot tell whether it was taken. Idle connections stay a minute, as at gateways.
    server.keepAliveTimeout = 65000;
    server.headersTimeout = 66000;
    const sockets = new SocketHub(server, store, { pingInterval, pingTimeout, log });
    const discussion = new Discussion(store, sockets);
    const context = {
        store,
        auth: requireAuth(store),
        authAnyCompany: requireAuth(store, { anyCompany: true }),
        sockets,
        discussion,
        config,
        log,
    };

    app.use('/v2', apiRouter(context, { requestLog, replies, held }));
    app.use('/_control', controlRouter({
        store, log: requestLog, replies, held, sockets, discussion, config, resetConfig: () => Object.assign(config, defaultConfig()),
    }));
    registerImages(app, store);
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
