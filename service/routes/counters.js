'use strict';

const { ticketJson, unreadOf } = require('../lib/views');
const { sendError, currentCompany } = require('../lib/http');
const { paginate } = require('../lib/paging');
const { trackedTimers } = require('./timers');

// Counters the client refreshes: unread events per project and per ticket of the current
// company, and the tracked time per day.
module.exports = function registerCounters(router, { store, auth }) {
    const ticketsOf = (req) => {
        const company = currentCompany(store, req);
        return company ? store.data.tickets.filter((t) => t.id_company === company.id) : [];
    };

    // Both values go as JSON strings, as the service sends them. The counts are the signed-in
    // user's own.
    router.get('/events/counts-by-project-unread', auth, (req, res) => {
        const perProject = new Map();
        for (const ticket of ticketsOf(req)) {
            const unread = unreadOf(ticket, req.user);
            if (unread > 0) perProject.set(ticket.id_project, (perProject.get(ticket.id_project) || 0) + unread);
        }
        res.json({
            counts_by_project: [...perProject].map(([id, count]) => ({ id_project: String(id), count: String(count) })),
        });
    });

    router.get('/issues/with-unread-events', auth, (req, res) => {
        const tickets = ticketsOf(req).filter((t) => unreadOf(t, req.user) > 0);
        res.json({ issues: paginate(req, res, tickets, 20).map((t) => ticketJson(req, store, t)) });
    });

    const ISO_DAY = /^\d{4}-\d{2}-\d{2}$/;
    // The client sends its date filters with a time of day; days are compared by their date.
    const ISO_DAY_TIME = /^\d{4}-\d{2}-\d{2}(T\d{2}:\d{2}:\d{2})?$/;
    const nextDay = (day) => {
        const d = new Date(`${day}T00:00:00Z`);
        d.setUTCDate(d.getUTCDate() + 1);
        return d.toISOString().slice(0, 10);
    };

    // filters[id_user] (default: the signed-in user), filters[id_project], filters[dta_from] and
    // filters[dta_to] (yyyy-MM-dd or yyyy-MM-ddTHH:mm:ss, by day, inclusive), mode=day. With both
    // dates every day of the range is listed, days without time with "data": null. Only the
    // request's company's timers count, on that company's days: its offset from UTC decides on
    // which day a timer started, and the date filters are that company's dates. Counts the demo records (kept per company day) and
    // the ended timers the client created.
    router.get('/timers/aggregate', auth, (req, res) => {
        if (req.query.mode !== 'day') {
            sendError(res, 400, 'Unknown mode.');
            return;
        }
        const filters = req.query.filters && typeof req.query.filters === 'object' ? req.query.filters : {};
        for (const key of ['dta_from', 'dta_to']) {
            if (filters[key] !== undefined && !ISO_DAY_TIME.test(String(filters[key]))) {
                sendError(res, 400, `Invalid ${key}.`);
                return;
            }
        }
        const idUser = filters.id_user !== undefined ? Number(filters.id_user) : req.user.id;
        const idProject = filters.id_project !== undefined ? Number(filters.id_project) : null;
        const from = filters.dta_from === undefined ? undefined : String(filters.dta_from).slice(0, 10);
        const to = filters.dta_to === undefined ? undefined : String(filters.dta_to).slice(0, 10);
        const ticketById = new Map(store.data.tickets.map((t) => [t.id, t]));
        const company = currentCompany(store, req);
        const offsetMs = (company && Number.isInteger(company.timezone_offset) ? company.timezone_offset : 0) * 60000;
        const companyDay = (utcText) => new Date(Date.parse(`${utcText.replace(' ', 'T')}Z`) + offsetMs).toISOString().slice(0, 10);
        const days = new Map();
        const add = (date, seconds, isBug) => {
            if ((from && date < from) || (to && date > to)) return;
            const day = days.get(date) || { spent_sec: 0, spent_sec_bug: 0 };
            day.spent_sec += seconds;
            if (isBug) day.spent_sec_bug += seconds;
            days.set(date, day);
        };
        const inCompany = (idCompany) => company !== null && idCompany === company.id;
        for (const timer of store.data.timers || []) {
            const ticket = ticketById.get(timer.id_issue);
            if (timer.id_user !== idUser || !ticket || !inCompany(ticket.id_company)) continue;
            if (idProject !== null && (!ticket || ticket.id_project !== idProject)) continue;
            add(timer.date, timer.spent_sec, ticket && ticket.is_bug);
        }
        // A running timer (no end yet) has tracked nothing the service knows of.
        for (const timer of trackedTimers(store)) {
            if (timer.id_user !== idUser || !timer.dta_end || !inCompany(timer.id_company)) continue;
            if (idProject !== null && timer.id_project !== idProject) continue;
            add(companyDay(timer.dta_start), timer.spent_sec, timer.is_bug);
        }
        let timers;
        if (from && to && from <= to) {
            timers = [];
            for (let day = from; day <= to && timers.length < 366; day = nextDay(day))
                timers.push({ date: day, data: days.has(day) ? [days.get(day)] : null });
        } else {
            timers = [...days.keys()].sort().map((day) => ({ date: day, data: [days.get(day)] }));
        }
        res.json({ timers: paginate(req, res, timers, 1000) });
    });
};
