'use strict';

const { Server } = require('socket.io');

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
        const record = {
            id: socket.id,
            query,
            id_user: user ? user.id : null,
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
        socket.on('disconnect', (reason) => {
            record.connected = false;
            record.disconnected_at = new Date().toISOString();
            this.log(`socket ${socket.id} disconnected (${reason})`);
            this.pruneClosed();
        });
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
