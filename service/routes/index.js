'use strict';

// One module per area of the REST API; each exports register(router, context) and adds its
// routes relative to /v2. context: { store, auth (middleware: 401 unless signed in), sockets }.
const AREAS = [
    require('./auth'),
    require('./users'),
    require('./settings'),
    require('./logs'),
    require('./drawscreens'),
    require('./tickets'),
    require('./projects'),
    require('./issues'),
    require('./categories'),
    require('./comments'),
    require('./shares'),
    require('./counters'),
    require('./timers'),
    require('./screens'),
];

module.exports = function registerRoutes(router, context) {
    for (const register of AREAS) register(router, context);
};
