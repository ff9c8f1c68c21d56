'use strict';

const { ticketJson, unreadOf, dta } = require('../lib/views');
const { sendError, sendFieldErrors, currentCompany, CODES } = require('../lib/http');
const { paginate, ISSUES_MAX_PER_PAGE } = require('../lib/paging');
const { assignSectionUids, fileIdsOf } = require('../lib/sections');

// The tickets list of the request's company, 20 a page, and the creation of a ticket.
//
// GET /issues: "filters[id_project]", "filters[is_open]" ("1"/"0"), "filters[id_assigned_user]"
// and "filters[keyword]" (words of the number, name, tag or description, any case); "sort" is
// a comma-separated list of fields, each descending with a leading "-". "is_unread" sorts by
// whether the ticket has unread events. Ties keep the lowest id first, so the order is the same
// from one request to the next. Up to 1000 a page (the client's page finder reads that many).
module.exports = function registerIssues(router, { store, auth }) {
    const issueJson = (req, ticket) => ticketJson(req, store, ticket);

    // Unread events are the signed-in user's.
    const sortValue = (req, ticket, field) => {
        if (field === 'is_unread') return unreadOf(ticket, req.user) > 0 ? 1 : 0;
        const value = ticket[field];
        return typeof value === 'boolean' ? Number(value) : value ?? '';
    };

    const comparator = (req, sortText) => {
        const keys = String(sortText || '').split(',').map((k) => k.trim()).filter(Boolean)
            .map((k) => (k.startsWith('-') ? { field: k.slice(1), dir: -1 } : { field: k, dir: 1 }));
        return (a, b) => {
            for (const { field, dir } of keys) {
                const x = sortValue(req, a, field);
                const y = sortValue(req, b, field);
                if (x < y) return -dir;
                if (x > y) return dir;
            }
            return a.id - b.id;
        };
    };

    const matchesKeyword = (ticket, keyword) => {
        const words = String(keyword).toLowerCase().split(/\W+/).filter(Boolean);
        if (words.length === 0) return true;
        const text = [ticket.number, ticket.name, ticket.tag1, ticket.description].join(' ').toLowerCase();
        return words.every((word) => text.includes(word));
    };

    router.get('/issues', auth, (req, res) => {
        const company = currentCompany(store, req);
        const filters = req.query.filters && typeof req.query.filters === 'object' ? req.query.filters : {};
        const list = (company ? store.data.tickets.filter((t) => t.id_company === company.id) : [])
            .filter((t) => filters.id_project === undefined || String(t.id_project) === String(filters.id_project))
            .filter((t) => filters.is_open === undefined || Boolean(t.is_open) === (filters.is_open === '1'))
            .filter((t) => filters.id_assigned_user === undefined
                || String(t.id_assigned_user) === String(filters.id_assigned_user))
            .filter((t) => filters.keyword === undefined || matchesKeyword(t, filters.keyword))
            .sort(comparator(req, req.query.sort));
        res.json({ issues: paginate(req, res, list, 20, ISSUES_MAX_PER_PAGE).map((t) => issueJson(req, t)) });
    });

    // Body: name (optional when the first comment has text), id_project, priority_weight (22..29,
    // default 24), is_bug, id_category (optional) and comment.text, the first comment.
    // Answers {"issue": <ticket>}.
    router.post('/issues', auth, (req, res) => {
        const body = req.body || {};
        const project = store.data.projects.find((p) => p.id === body.id_project
            && store.companiesOf(req.user).some((c) => c.id === p.id_company));
        if (!project) {
            sendError(res, 404, 'Project not found.', { code: CODES.PROJECT_NOT_FOUND });
            return;
        }
        const text = body.comment && typeof body.comment.text === 'string' ? body.comment.text : '';
        // The list shows the first comment's text without its markup.
        const description = text.replace(/<[^>]*>/g, ' ').replace(/\s+/g, ' ').trim();
        if (body.name !== undefined && body.name !== null && typeof body.name !== 'string') {
            sendFieldErrors(res, { name: 'Name is invalid.' });
            return;
        }
        // The subject is optional: a ticket without one is named by the start of its text.
        const name = (body.name || '').trim() || description.slice(0, 64).trim();
        if (!name) {
            sendFieldErrors(res, { name: 'Name cannot be blank.' });
            return;
        }
        const weight = body.priority_weight === undefined ? 24 : body.priority_weight;
        if (!Number.isInteger(weight) || weight < 22 || weight > 29) {
            sendFieldErrors(res, { priority_weight: 'Priority is invalid.' });
            return;
        }
        const idCategory = Number.isInteger(body.id_category) && body.id_category > 0 ? body.id_category : null;
        const now = dta();
        const ticket = store.addTicket(project, {
            name,
            id_user: req.user.id,
            id_category: idCategory,
            priority_weight: weight,
            priority_name: weight - 21,
            is_bug: Boolean(body.is_bug),
            description,
            dta_create: now,
            dta_last_event: now,
        });
        if (text) {
            const id = store.nextId('comments');
            // The first comment takes the author's uploads its text names, as any comment does.
            const uploads = (store.data.comment_uploads || []).filter((u) => fileIdsOf(text).includes(u.id)
                && u.id_user === req.user.id && u.id_comment === null);
            for (const upload of uploads) upload.id_comment = id;
            store.data.comments.push({
                id, id_issue: ticket.id, id_user: req.user.id, type: 'simple', depth: 1,
                text: assignSectionUids(text).text, dta_create: now, is_active: true, is_edited: false,
                seen_by: [], sections: [],
                comment_files: uploads.map(({ id_user: owner, ...file }) => ({ ...file })),
            });
        }
        store.commit();
        res.json({ issue: issueJson(req, ticket) });
    });
};
