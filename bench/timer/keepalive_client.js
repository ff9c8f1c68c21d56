'use strict';

// The anchor of bench_action_queue: a plain keep-alive HTTPS client (Node's https) that posts the
// same activity rows the queue sends, one at a time, each after the previous answer.
//
//   node keepalive_client.js PORT CA_FILE TOKEN TIMER_ID COUNT START_EPOCH_SECONDS
//
// Prints "sent <count> <seconds>" on stdout.

const fs = require('fs');
const https = require('https');

const [port, caFile, token, timerId, count, startEpoch] = process.argv.slice(2);
const agent = new https.Agent({ keepAlive: true, maxSockets: 1, ca: fs.readFileSync(caFile) });
const total = Number(count);

function text(date) {
    return date.toISOString().replace('T', ' ').slice(0, 19);
}

function post(i) {
    const body = JSON.stringify({
        dta: text(new Date((Number(startEpoch) + 60 * (i + 1)) * 1000)),
        keyboard: 50, mouse: 50, keyboard_keystrokes: 10, mouse_clicks: 2, mouse_cursor_distance: 30,
        mouse_wheel_distance: 0, mouse_cursor_distance_norm: 4, mouse_wheel_distance_norm: 1,
    }, null, 4);
    return new Promise((resolve, reject) => {
        const req = https.request({
            host: '127.0.0.1', port: Number(port), agent, method: 'POST',
            path: `/v2/timers-activity-input/create?id_timer=${timerId}`,
            headers: {
                'content-type': 'application/json',
                'content-length': Buffer.byteLength(body),
                authorization: `Bearer ${token}`,
                'client-device': 'timetracker',
            },
        }, (res) => {
            res.resume();
            res.on('end', () => (res.statusCode === 200 ? resolve() : reject(new Error(`status ${res.statusCode}`))));
        });
        req.on('error', reject);
        req.end(body);
    });
}

(async () => {
    const started = process.hrtime.bigint();
    for (let i = 0; i < total; i++) await post(i);
    const seconds = Number(process.hrtime.bigint() - started) / 1e9;
    process.stdout.write(`sent ${total} ${seconds}\n`);
    agent.destroy();
})().catch((e) => {
    process.stderr.write(`keepalive_client: ${e.message}\n`);
    process.exit(1);
});
