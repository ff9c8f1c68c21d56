'use strict';

const { describe, it, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const https = require('https');
const { startService, stopAll } = require('../test-support/harness');

after(stopAll);

// GET that notes when each piece of the body arrived.
function timedGet(svc, urlPath) {
    return new Promise((resolve, reject) => {
        const started = Date.now();
        const req = https.request({ host: '127.0.0.1', port: svc.port, method: 'GET', path: urlPath, agent: svc.agent }, (res) => {
            const pieces = [];
            res.on('data', (chunk) => pieces.push({ at: Date.now() - started, chunk }));
            res.on('end', () => resolve({
                status: res.statusCode,
                headers: res.headers,
                arrivals: pieces.map((p) => p.at),
                text: Buffer.concat(pieces.map((p) => p.chunk)).toString('utf8'),
            }));
        });
        req.on('error', reject);
        req.end();
    });
}

describe('canned replies sent in pieces', () => {
    let svc;

    before(async () => {
        svc = await startService();
    });
    after(async () => {
        await svc.stop();
    });
    beforeEach(async () => {
        assert.equal((await svc.control('POST', '/reset')).status, 200);
    });

    it('sends the whole body in "chunks" pieces "interval" ms apart, headers with the first', async () => {
        const body = { items: Array.from({ length: 40 }, (_, i) => `item-${i}`) };
        const queued = await svc.control('POST', '/reply', {
            method: 'GET', path: '/v2/slow/list', status: 200, body, headers: { 'X-Pagination-Page-Count': '3' },
            chunks: 4, interval: 150,
        });
        assert.equal(queued.status, 200);

        const res = await timedGet(svc, '/v2/slow/list');
        assert.equal(res.status, 200);
        assert.equal(res.headers['x-pagination-page-count'], '3');
        assert.equal(res.headers['content-type'], 'application/json; charset=utf-8');
        assert.deepEqual(JSON.parse(res.text), body);
        assert.ok(res.arrivals.length >= 4, `four pieces or more, got ${res.arrivals.length}`);
        const spread = res.arrivals[res.arrivals.length - 1] - res.arrivals[0];
        assert.ok(spread >= 3 * 150 - 30, `pieces spread over three intervals, got ${spread} ms`);
    });

    it('keeps a text body byte for byte, also cut inside a multi-byte character', async () => {
        const text = 'é'.repeat(7) + '<html>ok</html>';
        await svc.control('POST', '/reply', { path: '/v2/slow/text', status: 502, body: text, chunks: 5, interval: 10 });
        const res = await timedGet(svc, '/v2/slow/text');
        assert.equal(res.status, 502);
        assert.equal(res.text, text);
    });

    it('refuses pieces or intervals that are not whole numbers in range', async () => {
        for (const bad of [{ chunks: 0 }, { chunks: 1.5 }, { interval: -1 }, { interval: 'x' }]) {
            const res = await svc.control('POST', '/reply', { path: '/v2/slow/list', ...bad });
            assert.equal(res.status, 400, JSON.stringify(bad));
        }
    });
});
