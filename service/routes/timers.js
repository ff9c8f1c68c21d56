'use strict';

const crypto = require('crypto');
const { sendError, sendFieldErrors, CODES } = require('../lib/http');
const { paginate } = require('../lib/paging');

// Timers the client tracks: created on START, ended on STOP, note and bug flag changed, listed,
// summed per task (issues-stats), deleted (as the web pages do), and the per-minute activity
// records of a timer. Created timers live in store.data.tracked_timers (timers/aggregate counts
// the ended ones), activity records in store.data.timer_activity.
//
// Refusals: a timer that is not there (never made, deleted, another user's) answers 404 with
// code TIMER_NOT_FOUND; a closed one (it has its end) takes no activity, screenshot, end or
// change and answers 410 with code TIMER_CLOSED. A START names a project and ticket of one of
// the user's companies (else 404) in which the user is an active member (else 403).

const SERVER_DATE_TIME = /^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})$/;
const ISO_DATE_TIME = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}$/;
const ISO_DAY = /^\d{4}-\d{2}-\d{2}$/;

// The nine keys of an activity record, all integers except "dta".
const ACTIVITY_NUMBERS = [
    'keyboard', 'mouse', 'keyboard_keystrokes', 'mouse_clicks', 'mouse_cursor_distance',
    'mouse_wheel_distance', 'mouse_cursor_distance_norm', 'mouse_wheel_distance_norm',
];

// Milliseconds since the epoch of a "yyyy-MM-dd HH:mm:ss" text taken as UTC; null when the text
// is not one or names no real moment (2024-02-30).
function parseServerDateTime(text) {
    const m = SERVER_DATE_TIME.exec(typeof text === 'string' ? text : '');
    if (!m) return null;
    const [year, month, day, hour, minute, second] = m.slice(1).map(Number);
    const ms = Date.UTC(year, month - 1, day, hour, minute, second);
    const d = new Date(ms);
    if (d.getUTCFullYear() !== year || d.getUTCMonth() !== month - 1 || d.getUTCDate() !== day
        || hour > 23 || minute > 59 || second > 59) return null;
    return ms;
}

// A filter moment as the client sends it ("yyyy-MM-ddTHH:mm:ss", or a bare day) in the form
// timers keep ("yyyy-MM-dd HH:mm:ss"), so texts compare in time order; null when malformed.
function filterMoment(value) {
    const text = String(value);
    if (ISO_DATE_TIME.test(text)) return text.replace('T', ' ');
    if (ISO_DAY.test(text)) return `${text} 00:00:00`;
    return null;
}

function optionalId(value) {
    if (value === undefined || value === null || value === -1) return { ok: true, id: null };
    return Number.isInteger(value) && value > 0 ? { ok: true, id: value } : { ok: false };
}

function flag(value) {
    return value === true || value === 1 || value === '1' || value === 'true';
}

// md5 of "<id_project>|<id_issue>|<note>", a missing id as empty text.
function noteHash(timer) {
    const part = (id) => (id === null || id === undefined || id === -1 ? '' : String(id));
    return crypto.createHash('md5')
        .update(`${part(timer.id_project)}|${part(timer.id_issue)}|${timer.note || ''}`, 'utf8')
        .digest('hex');
}

function spentSec(timer) {
    if (!timer.dta_end) return 0;
    return Math.max(0, Math.round((parseServerDateTime(timer.dta_end) - parseServerDateTime(timer.dta_start)) / 1000));
}

// The project's active members: its own list, else its company's.
function isActiveMember(store, project, user) {
    const company = store.data.companies.find((c) => c.id === project.id_company);
    const inCompany = company && company.members.find((m) => m.id_user === user.id);
    if (!inCompany || inCompany.is_active === false) return false;
    if (!Array.isArray(project.members)) return true;
    const inProject = project.members.find((m) => m.id_user === user.id);
    return Boolean(inProject) && inProject.is_active !== false;
}

// The timer with this id for this user, answering the refusal itself when there is none (404)
// or it is closed (410, unless openOnly is false). Null when refused.
function timerFor(store, req, res, id, { openOnly = true } = {}) {
    const timer = trackedTimers(store).find((t) => t.id === id && t.id_user === req.user.id);
    if (!timer) {
        sendError(res, 404, 'Timer not found.', { code: CODES.TIMER_NOT_FOUND });
        return null;
    }
    if (openOnly && timer.dta_end) {
        sendError(res, 410, 'The timer is closed.', { code: CODES.TIMER_CLOSED });
        return null;
    }
    return timer;
}

function timerJson(timer) {
    return {
        id: timer.id,
        id_user: timer.id_user,
        id_issue: timer.id_issue,
        id_project: timer.id_project,
        dta_start: timer.dta_start,
        dta_end: timer.dta_end,
        spent_sec: timer.spent_sec,
        is_bug: timer.is_bug,
        note: timer.note,
        note_hash: timer.note_hash,
    };
}

function trackedTimers(store) {
    if (!Array.isArray(store.data.tracked_timers)) store.data.tracked_timers = [];
    return store.data.tracked_timers;
}

function filtersOf(req) {
    return req.query.filters && typeof req.query.filters === 'object' ? req.query.filters : {};
}

// The signed-in user's timers (or filters[id_user]'s) that pass the filters; an error text for a
// malformed date filter.
function filterTimers(store, req, filters) {
    const idUser = filters.id_user !== undefined ? Number(filters.id_user) : req.user.id;
    let list = trackedTimers(store).filter((t) => t.id_user === idUser);
    for (const [key, value] of Object.entries(filters)) {
        if (key === 'id_user') continue;
        if (key === 'dta_from' || key === 'dta_to') {
            const moment = filterMoment(value);
            if (moment === null) return { error: `Invalid ${key}.` };
            list = list.filter((t) => (key === 'dta_from' ? t.dta_start >= moment : t.dta_start <= moment));
        } else if (key === 'is_bug') {
            list = list.filter((t) => t.is_bug === flag(value));
        } else if (['id', 'id_issue', 'id_project'].includes(key)) {
            list = list.filter((t) => String(t[key] === null ? -1 : t[key]) === String(value));
        } else if (key === 'note_hash' || key === 'note') {
            list = list.filter((t) => t[key] === String(value));
        }
    }
    return { list };
}

function sortTimers(list, sort) {
    const fields = String(sort || '').split(',').map((s) => s.trim()).filter(Boolean);
    if (fields.length === 0) return list;
    return list.slice().sort((a, b) => {
        for (const field of fields) {
            const desc = field.startsWith('-');
            const key = desc ? field.slice(1) : field;
            const x = a[key] === null || a[key] === undefined ? '' : a[key];
            const y = b[key] === null || b[key] === undefined ? '' : b[key];
            if (x < y) return desc ? 1 : -1;
            if (x > y) return desc ? -1 : 1;
        }
        return 0;
    });
}

// Field errors of an end date; null when it is fine.
function endErrors(dtaEnd, dtaStart) {
    const end = parseServerDateTime(dtaEnd);
    if (end === null) return { dta_end: 'Dta End must be a date in the format yyyy-MM-dd HH:mm:ss.' };
    if (end < parseServerDateTime(dtaStart)) return { dta_end: 'Dta End must not be before Dta Start.' };
    return null;
}

module.exports = function registerTimers(router, { store, auth, sockets }) {
    // A running timer shows the user as tracking to their colleagues.
    const announce = (user) => sockets.announceOnline(user);

    router.post('/timers', auth, (req, res) => {
        const body = req.body && typeof req.body === 'object' ? req.body : {};
        if (parseServerDateTime(body.dta_start) === null) {
            sendFieldErrors(res, { dta_start: 'Dta Start must be a date in the format yyyy-MM-dd HH:mm:ss.' });
            return;
        }
        if (body.dta_end !== undefined) {
            const errors = endErrors(body.dta_end, body.dta_start);
            if (errors) {
                sendFieldErrors(res, errors);
                return;
            }
        }
        const issue = optionalId(body.id_issue);
        const project = optionalId(body.id_project);
        if (!issue.ok || !project.ok) {
            sendFieldErrors(res, issue.ok ? { id_project: 'Id Project must be an integer.' } : { id_issue: 'Id Issue must be an integer.' });
            return;
        }
        if (body.note !== undefined && typeof body.note !== 'string') {
            sendFieldErrors(res, { note: 'Note must be a string.' });
            return;
        }
        const mine = (idCompany) => store.companiesOf(req.user).some((c) => c.id === idCompany);
        const ticket = issue.id === null ? null : store.data.tickets.find((t) => t.id === issue.id);
        if (issue.id !== null && (!ticket || !mine(ticket.id_company))) {
            sendError(res, 404, 'Issue not found.', { code: CODES.ISSUE_NOT_FOUND });
            return;
        }
        const idProject = project.id !== null ? project.id : ticket ? ticket.id_project : null;
        const projectRecord = idProject === null ? null : store.data.projects.find((p) => p.id === idProject);
        if (idProject !== null && (!projectRecord || !mine(projectRecord.id_company))) {
            sendError(res, 404, 'Project not found.', { code: CODES.PROJECT_NOT_FOUND });
            return;
        }
        if (ticket && ticket.id_project !== idProject) {
            sendFieldErrors(res, { id_issue: 'The issue is not in this project.' });
            return;
        }
        if (projectRecord && !isActiveMember(store, projectRecord, req.user)) {
            sendError(res, 403, 'You are not a member of this project.', { code: CODES.PROJECT_FORBIDDEN });
            return;
        }
        const list = trackedTimers(store);
        // Never an id a deleted timer had: a client's rows of that timer would reach this one.
        const id = list.reduce((max, t) => Math.max(max, t.id), store.data.last_timer_id || 0) + 1;
        store.data.last_timer_id = id;
        const timer = {
            id,
            id_user: req.user.id,
            // The project's company, else the company the timer was started in.
            id_company: projectRecord ? projectRecord.id_company : (req.company ? req.company.id : null),
            id_issue: issue.id,
            id_project: idProject,
            dta_start: body.dta_start,
            dta_end: body.dta_end === undefined ? null : body.dta_end,
            spent_sec: 0,
            is_bug: flag(body.is_bug),
            note: body.note || '',
        };
        timer.spent_sec = spentSec(timer);
        timer.note_hash = noteHash(timer);
        list.push(timer);
        store.commit();
        res.json({ timer: timerJson(timer) });
        if (!timer.dta_end) announce(req.user);
    });

    // Before /timers/:id, which would take "change-dta-end" for an id.
    router.put('/timers/change-dta-end', auth, (req, res) => {
        const timer = timerFor(store, req, res, Number(req.query.id));
        if (!timer) return;
        const body = req.body && typeof req.body === 'object' ? req.body : {};
        const errors = endErrors(body.dta_end, timer.dta_start);
        if (errors) {
            sendFieldErrors(res, errors);
            return;
        }
        timer.dta_end = body.dta_end;
        timer.spent_sec = spentSec(timer);
        store.commit();
        res.json(timerJson(timer));
        announce(req.user);
    });

    router.put('/timers/:id(\\d+)', auth, (req, res) => {
        const timer = timerFor(store, req, res, Number(req.params.id));
        if (!timer) return;
        const body = req.body && typeof req.body === 'object' ? req.body : {};
        if (body.note !== undefined && typeof body.note !== 'string') {
            sendFieldErrors(res, { note: 'Note must be a string.' });
            return;
        }
        if (body.dta_end !== undefined) {
            const errors = endErrors(body.dta_end, timer.dta_start);
            if (errors) {
                sendFieldErrors(res, errors);
                return;
            }
            timer.dta_end = body.dta_end;
            timer.spent_sec = spentSec(timer);
        }
        if (body.note !== undefined) {
            timer.note = body.note;
            timer.note_hash = noteHash(timer);
        }
        if (body.is_bug !== undefined) timer.is_bug = flag(body.is_bug);
        store.commit();
        res.json({ timer: timerJson(timer) });
    });

    // What a user deletes on the web pages: afterwards the timer is not found.
    router.delete('/timers/:id(\\d+)', auth, (req, res) => {
        const timer = timerFor(store, req, res, Number(req.params.id), { openOnly: false });
        if (!timer) return;
        const list = trackedTimers(store);
        list.splice(list.indexOf(timer), 1);
        store.commit();
        res.json({ success: true });
        if (!timer.dta_end) announce(req.user);
    });

    router.get('/timers/issues-stats', auth, (req, res) => {
        const { list, error } = filterTimers(store, req, filtersOf(req));
        if (error) {
            sendError(res, 400, error);
            return;
        }
        // One element with the total, none when nothing was tracked.
        const timers = list.length === 0 ? [] : [{
            spent_sec: list.reduce((sum, t) => sum + t.spent_sec, 0),
            note_hash: list[0].note_hash,
            id_issue: list[0].id_issue,
            id_project: list[0].id_project,
        }];
        res.json({ timers });
    });

    router.get('/timers', auth, (req, res) => {
        const { list, error } = filterTimers(store, req, filtersOf(req));
        if (error) {
            sendError(res, 400, error);
            return;
        }
        const sorted = sortTimers(list, req.query.sort);
        res.json({ timers: paginate(req, res, sorted, 20).map(timerJson) });
    });

    router.post('/timers-activity-input/create', auth, (req, res) => {
        const timer = timerFor(store, req, res, Number(req.query.id_timer));
        if (!timer) return;
        const body = req.body && typeof req.body === 'object' ? req.body : {};
        if (parseServerDateTime(body.dta) === null) {
            sendFieldErrors(res, { dta: 'Dta must be a date in the format yyyy-MM-dd HH:mm:ss.' });
            return;
        }
        const missing = ACTIVITY_NUMBERS.find((key) => !Number.isInteger(body[key]));
        if (missing) {
            sendFieldErrors(res, { [missing]: `${missing} must be an integer.` });
            return;
        }
        if (!Array.isArray(store.data.timer_activity)) store.data.timer_activity = [];
        const record = { id_timer: timer.id, dta: body.dta };
        for (const key of ACTIVITY_NUMBERS) record[key] = body[key];
        store.data.timer_activity.push(record);
        store.commit();
        res.json({});
    });
};

module.exports.noteHash = noteHash;
module.exports.timerFor = timerFor;
module.exports.trackedTimers = trackedTimers;
module.exports.filterMoment = filterMoment;
