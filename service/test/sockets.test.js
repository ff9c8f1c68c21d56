'use strict';

const { describe, it, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { startService, stopAll } = require('../test-support/harness');

after(stopAll);

const QUERY = 'token=tovi-demo-token&uid=tovi-demo&transport=websocket';

async function soleSocket(svc) {
    const { json } = await svc.control('GET', '/sockets');
    assert.equal(json.length, 1);
    return json[0];
}

describe('socket keep-alive and silence', () => {
    let svc;

    before(async () => {
        svc = await startService(['--ping-interval', '300', '--ping-timeout', '700']);
    });
    after(async () => {
        await svc.stop();
    });
    beforeEach(async () => {
        await svc.control('POST', '/reset');
    });

    it('announces the configured intervals and counts the client\'s pings', async () => {
        const s = svc.openSocket(QUERY);
        await s.opened;
        const handshake = JSON.parse((await s.next((m) => m.startsWith('0'))).slice(1));
        assert.equal(handshake.pingInterval, 300);
        assert.equal(handshake.pingTimeout, 700);
        await s.next((m) => m === '40');
        assert.equal((await soleSocket(svc)).pings, 0);

        s.ws.send('2');
        await s.next((m) => m === '3');
        const record = await soleSocket(svc);
        assert.equal(record.pings, 1);
        assert.ok(!Number.isNaN(Date.parse(record.last_ping_at)));
        assert.equal(record.muted, false);
        s.ws.close();
    });

    it('sends nothing to a muted socket, pongs and emits included, until it is unmuted', async () => {
        const s = svc.openSocket(QUERY);
        await s.opened;
        await s.next((m) => m === '40');
        const { json: muted } = await svc.control('POST', '/mute', { uid: 'tovi-demo' });
        assert.equal(muted.count, 1);
        const before = s.messages.length;

        s.ws.send('2');
        assert.equal((await svc.control('POST', '/emit', { event: 'dashboard_event', data: {} })).json.count, 1);
        await new Promise((r) => setTimeout(r, 200));
        assert.equal(s.messages.length, before);
        assert.equal((await soleSocket(svc)).pings, 1, 'the ping itself still arrived');

        await svc.control('POST', '/raw', { text: 'raw still goes' });
        await s.next((m) => m === 'raw still goes');

        await svc.control('POST', '/mute', { uid: 'tovi-demo', muted: false });
        s.ws.send('2');
        await s.next((m) => m === '3');
        s.ws.close();
    });
});
