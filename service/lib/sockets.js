'use strict';

const { STATUS_CODES } = require('http');
const { Server } = require('socket.io');
const { dta, absolute } = require('./views');

// Keeps the events a socket sent for the control API; old ones give way so that a client left
// running for hours does not grow the service without bound.
const MAX_EVENTS_PER_SOCKET = 1000;
const MAX_CLOSED_SOCKETS = 100;

// The Socket.IO channel. The client speaks Engine.IO 3 over a plain websocket and sends no
// EIO query item: engine.io takes a missing EIO as protocol 3, and socket.io joins such a
// client to the default namespace by itself (the client never sends "40").
class SocketHub {
    constructor(httpServer, store, { pingInterval = 25000, pingTimeout = 20000, log = () => {} } = {}) {
        this.store = store;
        this.log = log;
        this.records = new Map(); // socket id -> record, in connection order
        this.io = new Server(httpServer, {
            allowEIO3: true,
            serveClient: false,
            pingInterval,
            pingTimeout,
            // Refused before the upgrade: the client then sees a failed connection and retries,
            // rather than an open channel that never delivers anything.
            allowRequest: (req, callback) => {
                const query = new URL(req.url, 'https://127.0.0.1').searchParams;
                const ok = this.authorize(query.get('token'), query.get('uid'));
                if (!ok) this.log(`socket refused: token or uid not valid (uid=${query.get('uid')})`);
                callback(ok ? null : 'token or uid not valid', ok);
            },
        });
        this.io.on('connection', (socket) => this.onConnection(socket));
        this.refuseUpgradesFirst(httpServer);
    }

    // While `refusal` holds an HTTP status, every upgrade to the channel is answered with it
    // before socket.io sees the request, as a gateway or a token check in front of the service
    // would answer (socket.io itself answers its own refusals with 400). While `dropping`, the
    // connection of every upgrade is closed without an answer, as a proxy that lets no web
    // socket through does, while the REST requests beside it are answered.
    refuseUpgradesFirst(httpServer) {
        this.refusal = null;
        this.dropping = false;
        const listeners = httpServer.listeners('upgrade');
        httpServer.removeAllListeners('upgrade');
        httpServer.on('upgrade', (req, socket, head) => {
            if (this.dropping && req.url.startsWith('/socket.io/')) {
                this.log('socket dropped at the upgrade');
                socket.on('error', () => {});
                socket.destroy();
                return;
            }
            const status = this.refusal;
            if (status !== null && req.url.startsWith('/socket.io/')) {
                this.log(`socket refused at the upgrade with ${status}`);
                const body = JSON.stringify({ message: 'live channel refused' });
                socket.on('error', () => {});
                socket.end(`HTTP/1.1 ${status} ${STATUS_CODES[status] || 'Refused'}\r\nConnection: close\r\n`
                    + `Content-Type: application/json\r\nContent-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`);
                return;
            }
            for (const listener of listeners) listener.call(httpServer, req, socket, head);
        });
    }

    // A valid token, and when a uid is given, the uid of one of that user's companies.
    authorize(token, uid) {
        const user = this.store.userByToken(token);
        if (!user) return false;
        if (!uid) return true;
        return this.store.companiesOf(user).some((c) => c.uid === uid);
    }

    onConnection(socket) {
        const query = { ...socket.handshake.query };
        const user = this.store.userByToken(query.token);
        const companies = user ? this.store.companiesOf(user) : [];
        // The company the socket listens to: its uid, else the user's own.
        const company = companies.find((c) => (query.uid ? c.uid === query.uid : c.id === user.id_company)) || null;
        const record = {
            id: socket.id,
            query,
            id_user: user ? user.id : null,
            id_company: company ? company.id : null,
            protocol: socket.conn.protocol,
            connected: true,
            connected_at: new Date().toISOString(),
            disconnected_at: null,
            events: [],
            // Engine.IO 3 clients ping and the service answers: counted so tests can see the
            // keep-alive, and that it stops.
            pings: 0,
            last_ping_at: null,
            // A muted socket gets nothing more from the service, pongs included: a silent
            // service, as the client sees one when the network stalls.
            muted: false,
            socket,
        };
        const sendPacket = socket.conn.sendPacket.bind(socket.conn);
        socket.conn.sendPacket = (...args) => {
            if (!record.muted) sendPacket(...args);
        };
        socket.conn.on('packet', (packet) => {
            if (packet.type !== 'ping') return;
            record.pings += 1;
            record.last_ping_at = new Date().toISOString();
        });
        this.records.set(socket.id, record);
        this.log(`socket ${socket.id} connected (EIO${record.protocol}, uid=${query.uid || ''})`);
        socket.onAny((event, ...args) => {
            record.events.push({ event, args, time: new Date().toISOString() });
            if (record.events.length > MAX_EVENTS_PER_SOCKET) record.events.shift();
        });
        socket.on('typing', (payload) => this.onTyping(record, payload));
        socket.on('activity', () => this.onActivity(record));
        socket.on('disconnect', (reason) => {
            record.connected = false;
            record.disconnected_at = new Date().toISOString();
            this.log(`socket ${socket.id} disconnected (${reason})`);
            this.onUserSocketGone(record);
            this.pruneClosed();
        });
        this.onUserSocketCame(record);
    }

    // --- Events the service sends by itself ---

    // Connected sockets of a company's channel, without those of exceptUser and exceptSocket.
    companySockets(idCompany, { exceptUser = null, exceptSocket = null, onlyUsers = null } = {}) {
        return [...this.records.values()].filter((r) => r.connected && r.id_company === idCompany
            && r.id_user !== exceptUser && r.id !== exceptSocket
            && (onlyUsers === null || onlyUsers.includes(r.id_user)));
    }

    emitTo(records, event, data) {
        for (const r of records) r.socket.emit(event, data);
        return records.length;
    }

    emitToCompany(idCompany, event, data, options) {
        return this.emitTo(this.companySockets(idCompany, options), event, data);
    }

    isOnline(idUser) {
        return [...this.records.values()].some((r) => r.connected && r.id_user === idUser);
    }

    // "change_online" of a user to the other users of every company the user belongs to.
    announceOnline(user) {
        const running = (this.store.data.tracked_timers || []).some((t) => t.id_user === user.id && !t.dta_end);
        const payload = {
            id_user: user.id,
            is_online: user.is_online,
            is_timer_online: running ? 1 : 0,
            dta_activity: user.dta_activity,
        };
        for (const company of this.store.companiesOf(user)) {
            this.emitToCompany(company.id, 'change_online', payload, { exceptUser: user.id });
        }
    }

    // A user is online while one of their sockets is connected: the first one that comes and
    // the last one that goes change it.
    onUserSocketCame(record) {
        const user = record.id_user === null ? null : this.store.userById(record.id_user);
        if (!user) return;
        const others = [...this.records.values()].filter((r) => r.connected && r.id_user === user.id && r !== record);
        user.dta_activity = dta();
        if (others.length > 0) return;
        user.is_online = 1;
        this.store.commit();
        this.announceOnline(user);
    }

    onUserSocketGone(record) {
        const user = record.id_user === null ? null : this.store.userById(record.id_user);
        if (!user || this.isOnline(user.id)) return;
        user.is_online = 0;
        user.dta_activity = dta();
        this.store.commit();
        this.announceOnline(user);
    }

    onActivity(record) {
        const user = record.id_user === null ? null : this.store.userById(record.id_user);
        if (user) user.dta_activity = dta();
    }

    // A typing notice goes to the other sockets of the sender's company, about a ticket of that
    // company, with the sender as the service knows them: the payload's "user" is not trusted.
    onTyping(record, payload) {
        const user = record.id_user === null ? null : this.store.userById(record.id_user);
        if (!user || !payload || typeof payload !== 'object') return;
        const idIssue = Number(payload.id_issue);
        const ticket = this.store.data.tickets.find((t) => t.id === idIssue);
        if (!ticket || ticket.id_company !== record.id_company) return;
        const origin = `https://${record.socket.handshake.headers.host || '127.0.0.1'}`;
        this.emitToCompany(record.id_company, 'typing', {
            id_issue: ticket.id,
            type: typeof payload.type === 'string' ? payload.type : '',
            user: { id: user.id, name: user.name, avatar_url: absolute(origin, user.avatar) },
        }, { exceptSocket: record.id });
    }

    pruneClosed() {
        const closed = [...this.records.values()].filter((r) => !r.connected);
        for (const r of closed.slice(0, Math.max(0, closed.length - MAX_CLOSED_SOCKETS))) {
            this.records.delete(r.id);
        }
    }

    // Connected sockets matching an optional socket id and an optional company uid.
    select({ socket, uid } = {}) {
        return [...this.records.values()].filter((r) => r.connected
            && (socket === undefined || socket === null || r.id === socket)
            && (uid === undefined || uid === null || r.query.uid === uid));
    }

    // Without data the event goes out as a one-element array, ["name"].
    emit(event, { hasData, data, socket, uid } = {}) {
        const targets = this.select({ socket, uid });
        for (const r of targets) {
            if (hasData) r.socket.emit(event, data);
            else r.socket.emit(event);
        }
        return targets.length;
    }

    // Sends a text frame as it is, without Engine.IO or Socket.IO framing: lets tests feed the
    // client packets that no well-behaved server sends.
    sendRaw(text, { socket, uid } = {}) {
        const targets = this.select({ socket, uid }).filter((r) => r.socket.conn.transport.name === 'websocket');
        for (const r of targets) r.socket.conn.transport.socket.send(text);
        return targets.length;
    }

    // Stops (or, with muted false, resumes) everything the service sends to the matching
    // sockets; raw frames still go out.
    mute({ socket, uid } = {}, muted = true) {
        const targets = this.select({ socket, uid });
        for (const r of targets) r.muted = muted;
        return targets.length;
    }

    disconnect({ socket, uid } = {}) {
        const targets = this.select({ socket, uid });
        for (const r of targets) r.socket.disconnect(true);
        return targets.length;
    }

    disconnectWhere(predicate) {
        const targets = [...this.records.values()].filter((r) => r.connected && predicate(r));
        for (const r of targets) r.socket.disconnect(true);
        return targets.length;
    }

    list({ all = false } = {}) {
        return [...this.records.values()]
            .filter((r) => all || r.connected)
            .map(({ socket, ...rest }) => rest);
    }

    // Forgets closed sockets and the events recorded so far; open sockets stay open.
    clearHistory() {
        for (const [id, r] of this.records) {
            if (r.connected) r.events = [];
            else this.records.delete(id);
        }
    }

    close() {
        return new Promise((resolve) => this.io.close(() => resolve()));
    }
}

module.exports = { SocketHub };
