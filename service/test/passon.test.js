'use strict';

// A front that answers the client, closes on it or holds it, and passes the request on to the
// service later: the service acts only then.
const { describe, it, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const https = require('https');
const { startService, stopAll } = require('../test-support/harness');

const AUTH = { authorization: 'Bearer tovi-demo-token' };

after(stopAll);

describe('requests passed on later', () => {
    let svc;
    const create = (name) => svc.request('POST', '/v2/issues', {
        headers: AUTH, body: { name, id_project: 11, comment: { text: `<p>${name}</p>` } },
    });
    const made = async (name) => {
        const list = await svc.request('GET', '/v2/issues?per-page=1000&filters[id_project]=11', { headers: AUTH });
        return list.json.issues.filter((t) => t.name === name).length;
    };
    // The ticket is there in the end (an async handler may still be at work after a release).
    const madeOnce = async (name) => {
        for (let i = 0; i < 200 && (await made(name)) === 0; ++i) await new Promise((r) => setTimeout(r, 20));
        return made(name);
    };
    const order = (fields) => svc.control('POST', '/reply', { method: 'POST', path: '/v2/issues', ...fields });
    // The request has reached the front.
    const arrived = async (count) => {
        for (let i = 0; i < 500; ++i) {
            const log = await svc.request('GET', '/_control/requests?path=/v2/issues');
            if (log.json.filter((r) => r.method === 'POST').length >= count) return true;
            await new Promise((r) => setTimeout(r, 10));
        }
        return false;
    };

    before(async () => {
        svc = await startService();
    });
    after(async () => {
        await svc.stop();
    });
    beforeEach(async () => {
        assert.equal((await svc.control('POST', '/reset')).status, 200);
    });

    it('answers with the front\'s status and makes the ticket only at the release', async () => {
        assert.equal((await order({ status: 504, body: '<html>Gateway Time-out</html>', passOn: 'release' })).status, 200);
        const res = await create('Held at the front');
        assert.equal(res.status, 504);
        assert.equal(res.text, '<html>Gateway Time-out</html>');
        assert.equal(await made('Held at the front'), 0);
        const released = await svc.control('POST', '/release', { method: 'POST', path: '/v2/issues' });
        assert.deepEqual(released.json, { ok: true, released: 1 });
        assert.equal(await madeOnce('Held at the front'), 1);
        // Its own answer went nowhere, and the request is logged once, with the front's status.
        const log = (await svc.request('GET', '/_control/requests?path=/v2/issues')).json.filter((r) => r.method === 'POST');
        assert.equal(log.length, 1);
        assert.equal(log[0].status, 504);
        assert.deepEqual((await svc.control('POST', '/release', {})).json, { ok: true, released: 0 });
    });

    it('closes the connection and makes the ticket only at the release', async () => {
        assert.equal((await order({ drop: true, passOn: 'release' })).status, 200);
        await assert.rejects(create('Closed at the front'), /socket hang up|ECONNRESET/);
        assert.equal(await made('Closed at the front'), 0);
        assert.equal((await svc.control('POST', '/release', {})).json.released, 1);
        assert.equal(await madeOnce('Closed at the front'), 1);
    });

    it('holds the request while the client waits, and answers with the service\'s own at the release', async () => {
        assert.equal((await order({ hold: true, passOn: 'release' })).status, 200);
        const creating = create('Held while waiting');
        assert.ok(await arrived(1));
        assert.equal(await made('Held while waiting'), 0);
        assert.equal((await svc.control('POST', '/release', { path: '/v2/issues' })).json.released, 1);
        const res = await creating;
        assert.equal(res.status, 200);
        assert.equal(res.json.issue.name, 'Held while waiting');
        assert.equal(await made('Held while waiting'), 1);
    });

    // The client's own time-out: it gave up, and the front still passes the request on.
    it('makes the ticket at the release after the client gave up', async () => {
        assert.equal((await order({ hold: true, passOn: 'release' })).status, 200);
        const body = JSON.stringify({ name: 'Given up', id_project: 11, comment: { text: '<p>Given up</p>' } });
        const req = https.request({
            host: '127.0.0.1', port: svc.port, method: 'POST', path: '/v2/issues', agent: svc.agent,
            headers: { ...AUTH, 'content-type': 'application/json', 'content-length': Buffer.byteLength(body) },
        });
        const closed = new Promise((resolve) => req.on('close', resolve));
        req.on('error', () => {});
        req.end(body);
        assert.ok(await arrived(1));
        req.destroy();
        await closed;
        assert.equal((await svc.control('POST', '/release', {})).json.released, 1);
        assert.equal(await madeOnce('Given up'), 1);
    });

    it('passes the request on the given ms after the front\'s answer went', async () => {
        assert.equal((await order({ status: 504, passOn: 300 })).status, 200);
        const started = Date.now();
        assert.equal((await create('Passed on in a while')).status, 504);
        assert.equal(await madeOnce('Passed on in a while'), 1);
        assert.ok(Date.now() - started >= 300, `made after ${Date.now() - started} ms`);
    });

    it('drops the held requests at a reset, and refuses a passOn it cannot keep', async () => {
        assert.equal((await order({ drop: true, passOn: 'release' })).status, 200);
        await assert.rejects(create('Dropped by a reset'));
        assert.equal((await svc.control('POST', '/reset')).status, 200);
        assert.equal((await svc.control('POST', '/release', {})).json.released, 0);
        assert.equal(await made('Dropped by a reset'), 0);
        for (const fields of [{ passOn: -1 }, { passOn: 'later' }, { passOn: 0, handled: true }, { passOn: 'release', late: true }]) {
            assert.equal((await order(fields)).status, 400, JSON.stringify(fields));
        }
    });
});
