'use strict';

// A client keeps its connection between requests. One that waits a few seconds and sends again
// must find it open: a close at the very moment of sending leaves a request that is sent once
// with no answer, and the client cannot tell whether the service acted on it.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const https = require('https');
const { startService, stopAll } = require('../test-support/harness');

after(stopAll);

describe('idle connections', () => {
    let svc;
    before(async () => {
        svc = await startService();
    });

    const get = (agent) => new Promise((resolve, reject) => {
        const req = https.request({ host: '127.0.0.1', port: svc.port, method: 'GET', path: '/v2/nothing-here', agent }, (res) => {
            res.resume();
            res.on('end', () => resolve({ status: res.statusCode, socket: req.socket, reused: req.reusedSocket }));
        });
        req.on('error', reject);
        req.end();
    });

    it('stay open past a pause of several seconds', async () => {
        const agent = new https.Agent({ ca: svc.ca, keepAlive: true, maxSockets: 1 });
        try {
            const first = await get(agent);
            let closed = false;
            first.socket.once('close', () => { closed = true; });
            await new Promise((r) => setTimeout(r, 8000));
            assert.equal(closed, false, 'the service closed the idle connection');
            const second = await get(agent);
            assert.equal(second.reused, true);
            assert.equal(second.status, first.status);
        } finally {
            agent.destroy();
        }
    });
});
