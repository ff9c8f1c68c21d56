'use strict';

// The anchor of bench_action_queue: a plain keep-alive HTTPS client (Node's https) that posts the
// same activity rows the queue sends, one at a time, each after the previous answer, to an open
// timer of its own (the queue's timer is closed by then and refuses more rows).
//
//   node keepalive_client.js PORT CA_FILE TOKEN PROJECT_ID COUNT START_EPOCH_SECONDS
//
// Prints "sent <count> <seconds>" on stdout; the timer's creation is not timed.

const fs = require('fs');
const https = require('https');

const [port, caFile, token, projectId, count, startEpoch] = process.argv.slice(2);
const agent = new https.Agent({ keepAlive: true, maxSockets: 1, ca: fs.readFileSync(caFile) });
const total = Number(count);

function text(date) {
    return date.toISOString().replace('T', ' ').slice(0, 19);
}

function request(path, object) {
    const body = JSON.stringify(object, null, 4);
    return new Promise((resolve, reject) => {
        const req = https.request({
            host: '127.0.0.1', port: Number(port), agent, method: 'POST', path,
            headers: {
                'content-type': 'application/json',
                'content-length': Buffer.byteLength(body),
                authorization: `Bearer ${token}`,
                'client-device': 'timetracker',
            },
        }, (res) => {
            const chunks = [];
            res.on('data', (chunk) => chunks.push(chunk));
            res.on('end', () => {
                if (res.statusCode !== 200) reject(new Error(`${path}: status ${res.statusCode}`));
                else resolve(Buffer.concat(chunks).toString('utf8'));
            });
        });
        req.on('error', reject);
        req.end(body);
    });
}

function post(timerId, i) {
    return request(`/v2/timers-activity-input/create?id_timer=${timerId}`, {
        dta: text(new Date((Number(startEpoch) + 60 * (i + 1)) * 1000)),
        keyboard: 50, mouse: 50, keyboard_keystrokes: 10, mouse_clicks: 2, mouse_cursor_distance: 30,
        mouse_wheel_distance: 0, mouse_cursor_distance_norm: 4, mouse_wheel_distance_norm: 1,
    });
}

(async () => {
    const created = await request('/v2/timers', {
        id_project: Number(projectId), note: 'keep-alive client',
        dta_start: text(new Date((Number(startEpoch) + 30) * 1000)),
    });
    const timerId = JSON.parse(created).timer.id;
    const started = process.hrtime.bigint();
    for (let i = 0; i < total; i++) await post(timerId, i);
    const seconds = Number(process.hrtime.bigint() - started) / 1e9;
    process.stdout.write(`sent ${total} ${seconds}\n`);
    agent.destroy();
})().catch((e) => {
    process.stderr.write(`keepalive_client: ${e.message}\n`);
    process.exit(1);
});
