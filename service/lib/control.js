'use strict';

const { readZipEntries } = require('./zip');
const { logArchiveKey } = require('../routes/logs');

const express = require('express');
const { DEFAULT_MAX_PER_PAGE } = require('./paging');

const { seededComments, hostileComments } = require('./seed');

// Kept per request: enough for any JSON the client sends, while big multipart uploads
// (screenshots, recordings) do not pile up in memory.
const MAX_LOGGED_BODY = 256 * 1024;
const MAX_LOGGED_REQUESTS = 5000;

class RequestLog {
    constructor() {
        this.entries = [];
    }

    add(req, path, raw) {
        const text = raw.subarray(0, MAX_LOGGED_BODY).toString('utf8');
        let json = null;
        if (raw.length > 0 && raw.length <= MAX_LOGGED_BODY) {
            try {
                json = JSON.parse(text);
            } catch {
                json = null;
            }
        }
        const entry = {
            method: req.method,
            path,
            url: req.originalUrl, // as sent: item order and percent-encoding kept
            query: { ...req.query },
            headers: { ...req.headers }, // node gives lower-case names
            body: text,
            body_size: raw.length,
            body_truncated: raw.length > MAX_LOGGED_BODY,
            json,
            time: new Date().toISOString(),
            status: null, // filled when the reply is sent
        };
        this.entries.push(entry);
        if (this.entries.length > MAX_LOGGED_REQUESTS) this.entries.shift();
        return entry;
    }

    list(path) {
        return path ? this.entries.filter((e) => e.path === path) : this.entries;
    }

    clear() {
        this.entries = [];
    }
}

// Canned replies: served for the next matching request(s) instead of the normal handler.
class ReplyQueue {
    constructor() {
        this.items = [];
    }

    add(order) {
        this.items.push(order);
    }

    // Takes one use of the first reply queued for this method, path and query items (those the
    // order names, with the same values).
    take(method, path, query = {}) {
        const matches = (r) => r.path === path && (r.method === '*' || r.method === method)
            && Object.entries(r.query).every(([key, value]) => String(query[key]) === value);
        const i = this.items.findIndex(matches);
        if (i < 0) return null;
        const reply = this.items[i];
        if (reply.times > 0 && --reply.remaining === 0) this.items.splice(i, 1);
        return reply;
    }

    clear() {
        this.items = [];
    }
}

// Requests a front holds until the control API passes them on (a reply order's passOn
// "release"): the service handles them only then.
class HeldRequests {
    constructor() {
        this.items = [];
    }

    add(method, path, passOn) {
        this.items.push({ method, path, passOn });
    }

    // Passes on those of method and path (each: any when not given), oldest first; how many.
    release(method, path) {
        const matches = (h) => (!method || method === '*' || h.method === method) && (!path || h.path === path);
        const released = this.items.filter(matches);
        this.items = this.items.filter((h) => !matches(h));
        for (const h of released) h.passOn();
        return released.length;
    }

    // They never reach the service.
    clear() {
        this.items = [];
    }
}

function parseReplyOrder(input) {
    const order = input || {};
    if (typeof order.path !== 'string' || !order.path.startsWith('/')) {
        throw new Error('"path" must be a path starting with "/", e.g. "/v2/auth/init"');
    }
    const status = order.status === undefined ? 200 : order.status;
    if (!Number.isInteger(status) || status < 100 || status > 599) throw new Error('"status" must be an HTTP status');
    const delay = order.delay === undefined ? 0 : order.delay;
    if (!Number.isInteger(delay) || delay < 0) throw new Error('"delay" must be a whole number of ms >= 0');
    const times = order.times === undefined ? 1 : order.times;
    if (!Number.isInteger(times) || (times < 1 && times !== -1)) throw new Error('"times" must be >= 1, or -1 for always');
    const chunks = order.chunks === undefined ? 1 : order.chunks;
    if (!Number.isInteger(chunks) || chunks < 1) throw new Error('"chunks" must be a whole number >= 1');
    const interval = order.interval === undefined ? 0 : order.interval;
    if (!Number.isInteger(interval) || interval < 0) throw new Error('"interval" must be a whole number of ms >= 0');
    const headers = order.headers === undefined ? {} : order.headers;
    if (headers === null || typeof headers !== 'object' || Array.isArray(headers)) throw new Error('"headers" must be an object');
    const passOn = order.passOn === undefined ? null : order.passOn;
    if (passOn !== null && passOn !== 'release' && !(Number.isInteger(passOn) && passOn >= 0)) {
        throw new Error('"passOn" must be a whole number of ms >= 0 or "release"');
    }
    if (passOn !== null && (order.handled === true || order.late === true)) {
        throw new Error('"passOn" goes with a front\'s answer, "drop" or "hold", not with "handled" or "late"');
    }
    const [path, search] = order.path.split('?');
    return {
        method: order.method ? String(order.method).toUpperCase() : '*',
        path,
        query: Object.fromEntries(new URLSearchParams(search || '')),
        status,
        hasBody: order.body !== undefined,
        body: order.body,
        headers,
        delay,
        times,
        remaining: times,
        drop: order.drop === true,
        handled: order.handled === true,
        hold: order.hold === true,
        late: order.late === true,
        passOn,
        chunks,
        interval,
    };
}

// Sends the body in `chunks` pieces, `interval` ms apart, the headers with the first: a slow
// download that keeps making progress.
function trickle(req, res, payload, chunks, interval) {
    const size = Math.ceil(payload.length / chunks);
    res.set('Content-Length', String(payload.length));
    let sent = 0;
    let timer = null;
    res.on('close', () => clearTimeout(timer));
    const next = () => {
        const piece = payload.subarray(sent, sent + size);
        sent += piece.length;
        if (sent >= payload.length) {
            res.end(piece);
            return;
        }
        res.write(piece);
        timer = setTimeout(next, interval);
    };
    next();
}

// `sent` is called once, when the reply went (or the client left before it).
function sendCanned(req, res, reply, sent = () => {}) {
    let done = false;
    const finish = () => {
        if (!done) {
            done = true;
            sent();
        }
    };
    const go = () => {
        answer();
        finish();
    };
    const answer = () => {
        if (reply.drop) {
            // No reply at all: the client sees the connection closed under it.
            req.socket.destroy();
            return;
        }
        res.status(reply.status);
        if (res.locals.stampDate) res.locals.stampDate();
        if (reply.hasBody && typeof reply.body !== 'string') res.type('application/json');
        for (const [name, value] of Object.entries(reply.headers)) {
            if (value === null) res.removeHeader(name);
            else res.set(name, String(value));
        }
        if (!reply.hasBody) {
            res.end();
            return;
        }
        const payload = Buffer.from(typeof reply.body === 'string' ? reply.body : JSON.stringify(reply.body), 'utf8');
        if (reply.chunks > 1) trickle(req, res, payload, reply.chunks, reply.interval);
        else res.send(payload);
    };
    if (reply.delay > 0) {
        const timer = setTimeout(go, reply.delay);
        // The response's close: the request's fires as soon as its body has been read.
        res.on('close', () => {
            if (!res.writableEnded) {
                clearTimeout(timer);
                finish();
            }
        });
    } else {
        go();
    }
}

// The request goes on to the service after the client had the front's answer: what the service
// answers goes nowhere.
function answerNowhere(res) {
    for (const method of ['status', 'set', 'header', 'type', 'setHeader', 'removeHeader', 'json', 'send', 'end', 'write']) {
        res[method] = () => res;
    }
}

function configJson(config) {
    return {
        max_per_page: config.maxPerPage ?? DEFAULT_MAX_PER_PAGE,
        current_date: config.currentDate,
        clock_offset: config.clockOffset,
    };
}

// The keys of a change body other than those that name the record.
function changesOf(body, fixed) {
    const changes = { ...(body && typeof body === 'object' && !Array.isArray(body) ? body : {}) };
    for (const key of fixed) delete changes[key];
    return changes;
}

// A company changed: replies about it carry a newer "Company-Updated" (seconds since the epoch,
// never the same twice).
function stampChanged(company) {
    company.updated = Math.max(Math.floor(Date.now() / 1000), (company.updated || 0) + 1);
}

function generatedUser(id, company) {
    return {
        id,
        email: `member${id}@tovi.test`,
        password: null,
        name: `Member ${id}`,
        avatar: null,
        id_company: company.id,
        id_issue_working: -1,
        issue_working: 0,
        timezone_offset: company.timezone_offset || 0,
        is_online: 0,
        is_timer_online: 0,
        email_signature: '',
        settings_md5: '',
        dta_activity: null,
        dta_timer_activity: null,
        settings: {},
        client_settings: [],
        hidden_projects: [],
    };
}

// /_control: lets tests steer the service and look at what it received. No authentication:
// the service only listens on loopback.
function controlRouter({ store, log, replies, held, sockets, discussion, config, resetConfig }) {
    const router = express.Router();
    router.use(express.json({ limit: '20mb' }));

    const bad = (res, message) => res.status(400).json({ error: message });

    router.post('/reset', (req, res) => {
        store.reset();
        replies.clear();
        held.clear();
        log.clear();
        sockets.clearHistory();
        sockets.refusal = null;
        sockets.dropping = false;
        resetConfig();
        res.json({ ok: true });
    });

    router.get('/config', (req, res) => res.json(configJson(config)));
    // {max_per_page, current_date, clock_offset}: any of them; a reset brings the defaults back.
    router.put('/config', (req, res) => {
        const body = req.body || {};
        if (body.max_per_page !== undefined && (!Number.isInteger(body.max_per_page) || body.max_per_page < 1)) {
            bad(res, '"max_per_page" must be a whole number >= 1');
            return;
        }
        if (body.current_date !== undefined && !['zone', 'local', 'missing'].includes(body.current_date)) {
            bad(res, '"current_date" must be "zone", "local" or "missing"');
            return;
        }
        if (body.clock_offset !== undefined && !Number.isInteger(body.clock_offset)) {
            bad(res, '"clock_offset" must be a whole number of seconds');
            return;
        }
        if (body.max_per_page !== undefined) config.maxPerPage = body.max_per_page;
        if (body.current_date !== undefined) config.currentDate = body.current_date;
        if (body.clock_offset !== undefined) config.clockOffset = body.clock_offset;
        res.json(configJson(config));
    });

    // A token for any user ({id_user} or {email}), as signing in would give: lets tests act as
    // users who have no password.
    router.post('/token', (req, res) => {
        const body = req.body || {};
        const user = body.id_user !== undefined ? store.userById(body.id_user) : store.userByEmail(body.email || '');
        if (!user) {
            bad(res, 'no such user');
            return;
        }
        res.json({ token: store.issueToken(user), id_user: user.id });
    });

    // {company (uid), count}: that many new members, "Member 1" ... with e-mail member<n>@tovi.test,
    // no avatar and no password. Answers their ids.
    router.post('/users', (req, res) => {
        const body = req.body || {};
        const company = store.companyByUid(body.company);
        if (!company || !Number.isInteger(body.count) || body.count < 1 || body.count > 10000) {
            bad(res, '"company" must be a company uid and "count" a whole number from 1 to 10000');
            return;
        }
        const ids = [];
        for (let i = 0; i < body.count; i++) {
            const id = store.nextId('users');
            store.data.users.push(generatedUser(id, company));
            company.members.push({ id_user: id, role: 'coder' });
            ids.push(id);
        }
        store.commit();
        res.json({ ids });
    });

    // {id_project, count}: that many new open tickets in the project, numbered on from its last,
    // "Backlog item <number>". They are alike but for the number (priority 24, old dates), so they
    // list after the demo tickets and among themselves in id order. Answers their ids. For lists
    // of more tickets than the demo data holds.
    router.post('/tickets', (req, res) => {
        const body = req.body || {};
        const project = store.data.projects.find((p) => p.id === body.id_project);
        if (!project || !Number.isInteger(body.count) || body.count < 1 || body.count > 20000) {
            bad(res, '"id_project" must be a project id and "count" a whole number from 1 to 20000');
            return;
        }
        const ids = [];
        for (let i = 0; i < body.count; i++) {
            const ticket = store.addTicket(project, (number) => ({
                name: `Backlog item ${number}`,
                id_user: 1,
                description: `Generated backlog item number ${number}.`,
                dta_create: '2024-01-01 08:00:00',
                dta_last_event: '2024-01-01 08:00:00',
            }));
            ids.push(ticket.id);
        }
        store.commit();
        res.json({ ids });
    });

    // Changes of a company made outside the client (its settings page): every later reply to
    // that company's requests carries a newer "Company-Updated".
    router.patch('/companies/:uid', (req, res) => {
        const company = store.companyByUid(req.params.uid);
        if (!company) {
            bad(res, 'no such company');
            return;
        }
        Object.assign(company, changesOf(req.body, ['id', 'uid', 'members', 'updated']));
        stampChanged(company);
        store.commit();
        res.json({ ok: true, updated: company.updated });
    });

    // Changes of a project made outside the client: its company's sockets hear "project_changed".
    router.patch('/projects/:id', (req, res) => {
        const project = store.data.projects.find((p) => p.id === Number(req.params.id));
        if (!project) {
            bad(res, 'no such project');
            return;
        }
        Object.assign(project, changesOf(req.body, ['id', 'id_company']));
        store.commit();
        res.json({ ok: true, count: sockets.emitToCompany(project.id_company, 'project_changed', { id_project: project.id }) });
    });

    // Changes of a ticket or a user made outside the client (another member's client, the web):
    // the next lists and discussions show them. Nothing is checked but the ids: tests send what
    // other clients may send.
    router.patch('/tickets/:id', (req, res) => {
        const ticket = store.data.tickets.find((t) => t.id === Number(req.params.id));
        if (!ticket) {
            bad(res, 'no such ticket');
            return;
        }
        Object.assign(ticket, changesOf(req.body, ['id', 'id_company', 'id_project', 'number']));
        store.commit();
        res.json({ ok: true });
    });
    router.patch('/users/:id', (req, res) => {
        const user = store.userById(Number(req.params.id));
        if (!user) {
            bad(res, 'no such user');
            return;
        }
        Object.assign(user, changesOf(req.body, ['id', 'email']));
        store.commit();
        res.json({ ok: true });
    });

    // A ticket's discussion replaced by `count` generated comments of every kind (lib/seed.js).
    router.post('/seed-comments', (req, res) => {
        const body = req.body || {};
        const idIssue = body.id_issue === undefined ? 104 : Number(body.id_issue);
        const count = body.count === undefined ? 1000 : Number(body.count);
        const ticket = store.data.tickets.find((t) => t.id === idIssue);
        if (!ticket) {
            bad(res, 'no such ticket');
            return;
        }
        if (!Number.isInteger(count) || count < 0 || count > 5000) {
            bad(res, '"count" must be a whole number from 0 to 5000');
            return;
        }
        const others = (store.data.comments || []).filter((c) => c.id_issue !== idIssue);
        store.data.comments = others.concat(seededComments(ticket, count));
        store.commit();
        res.json({ ok: true, id_issue: idIssue, number: ticket.number, count });
    });

    // {id_issue, id_user, text}: a comment of that user at the end of the ticket's discussion,
    // as their own client would post it: the ticket's other members count it unread and their
    // sockets hear "new_issue_comment" and "dashboard_event". Answers the comment's id and how
    // many sockets heard of it.
    router.post('/comments', (req, res) => {
        const body = req.body || {};
        const ticket = store.data.tickets.find((t) => t.id === Number(body.id_issue));
        const user = store.userById(Number(body.id_user));
        const company = ticket && store.data.companies.find((c) => c.id === ticket.id_company);
        if (!ticket || !user || !company || !company.members.some((m) => m.id_user === user.id)) {
            bad(res, '"id_issue" must be a ticket and "id_user" a member of its company');
            return;
        }
        if (typeof body.text !== 'string' || !body.text.trim()) {
            bad(res, '"text" must be a non-blank text');
            return;
        }
        const comment = discussion.add(user.id, { id_issue: ticket.id, text: body.text });
        const told = discussion.announce(ticket, comment, true);
        res.json({ ok: true, id: comment.id, id_issue: ticket.id, id_user: user.id, told });
    });

    // Comments written to break the client (lib/seed.js) as the discussion of ticket "id_issue",
    // or of a new ticket "Hostile discussion" of project 12 ("Mobile app");
    // "fifo" is the absolute path their markup and files name.
    router.post('/seed-hostile', (req, res) => {
        const body = req.body || {};
        if (typeof body.fifo !== 'string' || !body.fifo.startsWith('/')) {
            bad(res, '"fifo" must be an absolute path');
            return;
        }
        let ticket;
        if (body.id_issue === undefined) {
            const project = store.data.projects.find((p) => p.id === 12);
            ticket = store.addTicket(project, {
                name: 'Hostile discussion', id_user: 2, id_assigned_user: 1, priority_weight: 22, priority_name: 1,
                dta_create: '2024-06-01 08:00:00', dta_last_event: '2024-06-01 08:00:00',
            });
        } else {
            ticket = store.data.tickets.find((t) => t.id === Number(body.id_issue));
        }
        if (!ticket) {
            bad(res, 'no such ticket');
            return;
        }
        const comments = hostileComments(ticket, body.fifo);
        const others = (store.data.comments || []).filter((c) => c.id_issue !== ticket.id);
        store.data.comments = others.concat(comments);
        store.commit();
        res.json({ ok: true, id_issue: ticket.id, number: ticket.number, count: comments.length });
    });

    router.post('/reply', (req, res) => {
        let order;
        try {
            order = parseReplyOrder(req.body);
        } catch (e) {
            bad(res, e.message);
            return;
        }
        replies.add(order);
        res.json({ ok: true });
    });

    // {method, path}, each optional: the held requests that match reach the service now.
    router.post('/release', (req, res) => {
        const body = req.body || {};
        const method = body.method ? String(body.method).toUpperCase() : null;
        res.json({ ok: true, released: held.release(method, body.path || null) });
    });

    router.get('/replies', (req, res) => res.json(replies.items));
    router.delete('/replies', (req, res) => {
        replies.clear();
        res.json({ ok: true });
    });

    // The log archives received, oldest first: the upload's facts and its entries (name, size
    // and the bytes in base64); an archive that cannot be read says why in "error".
    router.get('/log-uploads', (req, res) => {
        const uploads = (store.data.log_uploads || []).map((upload) => {
            const blob = store.blob(logArchiveKey(upload.id));
            const result = { ...upload, entries: [] };
            if (!blob) {
                result.error = 'archive not kept';
                return result;
            }
            try {
                result.entries = readZipEntries(blob.bytes).map((entry) => ({
                    name: entry.name,
                    size: entry.size,
                    method: entry.method,
                    data: entry.data.toString('base64'),
                }));
            } catch (e) {
                result.error = e.message;
            }
            return result;
        });
        res.json(uploads);
    });

    router.get('/requests', (req, res) => res.json(log.list(req.query.path)));
    router.delete('/requests', (req, res) => {
        log.clear();
        res.json({ ok: true });
    });

    const target = (body) => ({ socket: body.socket, uid: body.uid });

    router.post('/emit', (req, res) => {
        const body = req.body || {};
        if (typeof body.event !== 'string' || !body.event) {
            bad(res, '"event" must be a non-empty text');
            return;
        }
        // times: the same event sent that many times in a row, as a service repeating itself.
        const times = body.times === undefined ? 1 : body.times;
        if (!Number.isInteger(times) || times < 1 || times > 10000) {
            bad(res, '"times" must be a whole number from 1 to 10000');
            return;
        }
        // every_ms: the events go `batch` at a time, one batch every that many ms, as a busy
        // service sends them over a while; the answer comes at once, with the sockets of now.
        const every = body.every_ms === undefined ? 0 : body.every_ms;
        const batch = body.batch === undefined ? times : body.batch;
        if (!Number.isInteger(every) || every < 0 || every > 10000 || !Number.isInteger(batch) || batch < 1) {
            bad(res, '"every_ms" must be a whole number from 0 to 10000 and "batch" one from 1 up');
            return;
        }
        const send = (n) => {
            let count = 0;
            for (let i = 0; i < n; i++) {
                count = sockets.emit(body.event, { ...target(body), hasData: 'data' in body, data: body.data });
            }
            return count;
        };
        if (every === 0) {
            res.json({ ok: true, count: send(times) });
            return;
        }
        let left = times;
        const next = () => {
            const n = Math.min(batch, left);
            left -= n;
            send(n);
            if (left > 0) setTimeout(next, every);
        };
        const count = sockets.select(target(body)).length;
        next();
        res.json({ ok: true, count });
    });

    router.post('/raw', (req, res) => {
        const body = req.body || {};
        if (typeof body.text !== 'string') {
            bad(res, '"text" must be a text');
            return;
        }
        res.json({ ok: true, count: sockets.sendRaw(body.text, target(body)) });
    });

    router.post('/mute', (req, res) => {
        const body = req.body || {};
        res.json({ ok: true, count: sockets.mute(target(body), body.muted !== false) });
    });

    router.post('/disconnect', (req, res) => {
        res.json({ ok: true, count: sockets.disconnect(target(req.body || {})) });
    });

    router.get('/sockets', (req, res) => res.json(sockets.list({ all: req.query.all === '1' })));

    // {status}: upgrades to the channel are answered with that HTTP error status from now on;
    // null lets them through again (so does a reset).
    router.post('/refuse-sockets', (req, res) => {
        const status = (req.body || {}).status;
        if (status !== null && (!Number.isInteger(status) || status < 400 || status > 599)) {
            bad(res, '"status" must be an HTTP error status (400-599) or null');
            return;
        }
        sockets.refusal = status;
        res.json({ ok: true, status });
    });

    // {drop}: with true the connection of every upgrade to the channel is closed without an
    // answer from now on; false lets them through again (so does a reset).
    router.post('/drop-sockets', (req, res) => {
        const drop = (req.body || {}).drop;
        if (typeof drop !== 'boolean') {
            bad(res, '"drop" must be true or false');
            return;
        }
        sockets.dropping = drop;
        res.json({ ok: true, drop });
    });

    // {token}: the service forgets the token, as when the session is ended elsewhere; the
    // sockets opened with it are closed. Answers whether it knew the token.
    router.post('/revoke', (req, res) => {
        const token = (req.body || {}).token;
        if (typeof token !== 'string' || !token) {
            bad(res, '"token" must be a non-empty text');
            return;
        }
        const known = store.revokeToken(token);
        const closed = sockets.disconnectWhere((r) => r.query.token === token);
        res.json({ ok: true, known, closed });
    });

    // What the service stored for one timer (?id_timer=N): its activity records and its
    // screenshots (without the picture bytes), oldest first.
    router.get('/timer-records', (req, res) => {
        const id = Number(req.query.id_timer);
        if (!Number.isInteger(id)) {
            bad(res, '"id_timer" must be a timer id');
            return;
        }
        const activity = (store.data.timer_activity || []).filter((r) => r.id_timer === id);
        const screens = (store.data.timer_screens || [])
            .filter((s) => s.id_timer === id)
            .map(({ parts, ...screen }) => screen);
        res.json({ activity, screens });
    });

    // Changes a company's screenshot settings, as its owner would on the web:
    // {"uid", "screens_interval" (seconds), "screens_quality" (optional)}. Clients read them
    // from the next init.
    router.post('/company-screens', (req, res) => {
        const body = req.body || {};
        const company = store.companyByUid(body.uid);
        if (!company) {
            bad(res, `no company with uid ${JSON.stringify(body.uid)}`);
            return;
        }
        if (!Number.isInteger(body.screens_interval) || body.screens_interval < 0) {
            bad(res, '"screens_interval" must be a whole number of seconds');
            return;
        }
        company.screens_interval = body.screens_interval;
        if (body.screens_quality !== undefined) company.screens_quality = body.screens_quality;
        stampChanged(company);
        store.commit();
        res.json({ ok: true, uid: company.uid, screens_interval: company.screens_interval, screens_quality: company.screens_quality });
    });

    router.use((req, res) => res.status(404).json({ error: `no control endpoint ${req.method} ${req.path}` }));
    // Four parameters: express tells error handlers by their arity.
    router.use((err, req, res, next) => res.status(err.status || 400).json({ error: err.message }));
    return router;
}

module.exports = { RequestLog, ReplyQueue, HeldRequests, controlRouter, sendCanned, answerNowhere };
