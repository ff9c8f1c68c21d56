'use strict';

const { parseMultipart } = require('../lib/multipart');
const { dta } = require('../lib/views');
const { sendError, sendFieldErrors } = require('../lib/http');
const { timerFor } = require('./timers');

// Screenshots of tracked time. Only what arrived is kept (every part's name, file name, type,
// size and first bytes), not the picture itself. The timer must be the user's and open, as for
// activity records (404 and 410 otherwise, see routes/timers.js).
module.exports = function registerScreens(router, { store, auth }) {
    const partRecord = (part) => ({
        name: part.name,
        filename: part.filename,
        content_type: part.contentType,
        size: part.data.length,
        head_hex: part.data.subarray(0, 16).toString('hex'),
        // Plain fields are short texts worth reading back whole.
        text: part.filename === null ? part.data.toString('latin1') : null,
    });

    router.post('/timers-screens/create', auth, async (req, res, next) => {
        try {
            const idTimer = Number(req.query.id_timer);
            if (!/^-?\d+$/.test(String(req.query.id_timer ?? ''))) {
                sendError(res, 400, 'Missing or invalid "id_timer".');
                return;
            }
            if (!timerFor(store, req, res, idTimer)) return;
            const parts = await parseMultipart(req.get('content-type'), req.rawBody);
            if (!parts) {
                sendError(res, 400, 'Expected a multipart/form-data body.');
                return;
            }
            const file = parts.find((p) => p.name === 'file' && p.filename !== null);
            if (!file || file.data.length === 0) {
                sendFieldErrors(res, { file: 'Please upload a file.' });
                return;
            }
            const field = (name) => {
                const part = parts.find((p) => p.name === name && p.filename === null);
                return part ? part.data.toString('latin1') : null;
            };
            if (!store.data.timer_screens) store.data.timer_screens = [];
            const id = store.data.timer_screens.reduce((max, s) => Math.max(max, s.id), 500) + 1;
            const screen = {
                id,
                id_user: req.user.id,
                id_timer: idTimer,
                dta: field('dta'),
                is_instant: field('is_instant') === '1',
                file_name: file.filename,
                content_type: file.contentType,
                size: file.data.length,
                dta_create: dta(),
                parts: parts.map(partRecord),
            };
            store.data.timer_screens.push(screen);
            store.commit();
            res.json({
                screen: {
                    id,
                    id_timer: idTimer,
                    id_user: screen.id_user,
                    dta: screen.dta,
                    is_instant: screen.is_instant,
                    file_name: screen.file_name,
                    size: screen.size,
                },
            });
        } catch (error) {
            next(error);
        }
    });

    // What an upload brought, parts included: for tests that look at the raw upload.
    router.get('/timers-screens/view', auth, (req, res) => {
        const id = Number(req.query.id);
        const screen = (store.data.timer_screens || []).find((s) => s.id === id && s.id_user === req.user.id);
        if (!screen) {
            sendError(res, 404, 'Screenshot not found.');
            return;
        }
        res.json({ screen });
    });
};
