'use strict';

const { ticketJson, unreadOf, dta } = require('../lib/views');
const { sendError, sendFieldErrors, currentCompany, CODES } = require('../lib/http');
const { paginate, ISSUES_MAX_PER_PAGE } = require('../lib/paging');
const { plainTextOf } = require('../lib/sections');
const { coverPicture } = require('../lib/media');

// The list's thumbnails (lib/views.js names their size).
const THUMB = { w: 160, h: 120 };

// The tickets list of the request's company, 20 a page, and the creation of a ticket.
//
// GET /issues: "filters[id_project]", "filters[is_open]" ("1"/"0"), "filters[id_assigned_user]"
// and "filters[keyword]" (words of the number, name, tag or description, any case); "sort" is
// a comma-separated list of fields, each descending with a leading "-". "is_unread" sorts by
// whether the ticket has unread events. Ties keep the lowest id first, so the order is the same
// from one request to the next. Up to 1000 a page (the client's page finder reads that many).
module.exports = function registerIssues(router, { store, auth, discussion: book }) {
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

    // The list's thumbnail of a ticket: the first picture (or video poster) of its first comment,
    // cut to the thumbnail's size; the picture itself when it cannot be cut.
    const thumbOf = async (ticket, comment) => {
        const file = comment.comment_files.find((f) => f.kind === 'image' || f.kind === 'video');
        if (!file) return null;
        const source = file.kind === 'image' ? store.blob(file.id) : store.blob(`poster:${file.id}`);
        const cut = source ? await coverPicture(source.bytes, THUMB.w, THUMB.h) : null;
        if (cut) {
            store.putBlob(`ticket-thumb:${ticket.id}`, cut, 'image/png');
            return `/files/ticket-thumbs/${ticket.id}.png`;
        }
        const size = file.kind === 'image' ? 'thumb' : 'medium';
        return `/files/comment-files/${file.id}/${encodeURIComponent(file.file_name)}?size=${size}`;
    };

    // Body: name (optional when the first comment has text), id_project, priority_weight (22..29,
    // default 24), is_bug, id_category (optional: a tag of the project) and comment.text, the
    // first comment. The ticket is numbered next in its company; its description is what a reader
    // sees of the first comment, its tag the category's name, its thumbnail the comment's first
    // picture. Answers {"issue": <ticket>}.
    router.post('/issues', auth, async (req, res, next) => {
        try {
            const body = req.body || {};
            const project = store.data.projects.find((p) => p.id === body.id_project
                && store.companiesOf(req.user).some((c) => c.id === p.id_company));
            if (!project) {
                sendError(res, 404, 'Project not found.', { code: CODES.PROJECT_NOT_FOUND });
                return;
            }
            const text = body.comment && typeof body.comment.text === 'string' ? body.comment.text : '';
            const description = plainTextOf(text);
            if (body.name !== undefined && body.name !== null && typeof body.name !== 'string') {
                sendFieldErrors(res, { name: 'Name is invalid.' });
                return;
            }
            // The subject is optional: a ticket without one is named by the start of its text.
            const name = (body.name || '').trim() || description.split('\n')[0].slice(0, 64).trim();
            if (!name) {
                sendFieldErrors(res, { name: 'Name cannot be blank.' });
                return;
            }
            const weight = body.priority_weight === undefined ? 24 : body.priority_weight;
            if (!Number.isInteger(weight) || weight < 22 || weight > 29) {
                sendFieldErrors(res, { priority_weight: 'Priority is invalid.' });
                return;
            }
            // 0, -1 or none: no tag.
            const idCategory = Number.isInteger(body.id_category) && body.id_category > 0 ? body.id_category : null;
            const category = idCategory === null ? null : (store.data.categories || [])
                .find((c) => c.id === idCategory && c.id_project === project.id && !c.is_deleted);
            if (idCategory !== null && !category) {
                sendFieldErrors(res, { id_category: 'Category is invalid.' });
                return;
            }
            const now = dta();
            const ticket = store.addTicket(project, {
                name,
                tag1: category ? category.name : '',
                id_user: req.user.id,
                id_category: idCategory,
                priority_weight: weight,
                priority_name: weight - 21,
                is_bug: Boolean(body.is_bug),
                description,
                dta_create: now,
                dta_last_event: now,
            }, { firstComment: !text.trim() });
            if (text.trim()) {
                // The author's first comment, which takes the uploads its text names as any comment does.
                const first = book.add(req.user.id, { id_issue: ticket.id, text, dta_create: now });
                ticket.thumb = await thumbOf(ticket, first);
            }
            store.commit();
            res.json({ issue: issueJson(req, ticket) });
        } catch (e) {
            next(e);
        }
    });
};
