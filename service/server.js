#!/usr/bin/env node
'use strict';

// Local stand-in of the Tovi service: the REST API under /v2, the Socket.IO channel at
// /socket.io and the test control API under /_control, over HTTPS on 127.0.0.1.
//
//   node server.js --port N --cert-dir DIR [--data-file F] [--quiet]
//                  [--ping-interval MS] [--ping-timeout MS] [--exit-with-stdin]
//
// --exit-with-stdin: shut down when stdin reaches its end, so a service started by a test
// ends with the test even when the test crashes.
// Prints "LISTENING <port>" on stdout once it accepts connections (tests read it) and nothing
// else there; logs go to stderr.

const { createService } = require('./lib/service');

function usage(message) {
    process.stderr.write(`${message}\nusage: node server.js --port N --cert-dir DIR [--data-file F] [--quiet] `
        + '[--ping-interval MS] [--ping-timeout MS] [--exit-with-stdin]\n');
    process.exit(2);
}

function parseArgs(argv) {
    const opts = { port: 0, certDir: null, dataFile: null, quiet: false, exitWithStdin: false };
    const intArg = (name, value) => {
        const n = Number(value);
        if (!Number.isInteger(n) || n < 0) usage(`${name} needs a whole number, got "${value}"`);
        return n;
    };
    for (let i = 0; i < argv.length; i++) {
        const arg = argv[i];
        const next = () => {
            if (i + 1 >= argv.length) usage(`${arg} needs a value`);
            return argv[++i];
        };
        switch (arg) {
        case '--port': opts.port = intArg(arg, next()); break;
        case '--cert-dir': opts.certDir = next(); break;
        case '--data-file': opts.dataFile = next(); break;
        case '--quiet': opts.quiet = true; break;
        case '--exit-with-stdin': opts.exitWithStdin = true; break;
        case '--ping-interval': opts.pingInterval = intArg(arg, next()); break;
        case '--ping-timeout': opts.pingTimeout = intArg(arg, next()); break;
        default: usage(`unknown argument "${arg}"`);
        }
    }
    if (!opts.certDir) usage('--cert-dir is required (make one with make-cert.sh DIR)');
    if (opts.port > 65535) usage('--port must be at most 65535');
    return opts;
}

async function main() {
    const opts = parseArgs(process.argv.slice(2));
    let service;
    try {
        service = createService(opts);
    } catch (e) {
        const hint = e.code === 'ENOENT' ? ` (make the certificates with: service/make-cert.sh ${opts.certDir})` : '';
        process.stderr.write(`cannot start: ${e.message}${hint}\n`);
        process.exit(1);
    }
    const port = await service.start(opts.port).catch((e) => {
        process.stderr.write(`cannot listen on 127.0.0.1:${opts.port}: ${e.message}\n`);
        process.exit(1);
    });
    process.stdout.write(`LISTENING ${port}\n`);

    let stopping = false;
    const stop = (signal) => {
        if (stopping) return;
        stopping = true;
        if (!opts.quiet) process.stderr.write(`[service] ${signal}: shutting down\n`);
        // Open websockets or a slow client must not keep the process from ending.
        setTimeout(() => process.exit(0), 3000).unref();
        service.stop().then(() => process.exit(0), () => process.exit(1));
    };
    process.on('SIGTERM', () => stop('SIGTERM'));
    process.on('SIGINT', () => stop('SIGINT'));
    if (opts.exitWithStdin) {
        process.stdin.on('end', () => stop('end of stdin'));
        process.stdin.on('error', () => stop('stdin error'));
        process.stdin.resume();
    }
}

main();
