'use strict';

const { ticketJson, commentJson } = require('../lib/views');
const { sendError, sendFieldErrors, currentCompany, CODES } = require('../lib/http');

// Due dates: "yyyy-MM-dd HH:mm:ss" in UTC, as every "dta_" date; a bare day is taken as its
// midnight. null: no due date.
const DUE_ON = /^(\d{4})-(\d{2})-(\d{2})(?: (\d{2}):(\d{2})(?::(\d{2}))?)?$/;

function dueOn(text) {
    const m = DUE_ON.exec(text);
    if (!m) return null;
    const [year, month, day, hour = 0, minute = 0, second = 0] = m.slice(1).map((v) => (v === undefined ? 0 : Number(v)));
    const d = new Date(Date.UTC(year, month - 1, day, hour, minute, second));
    if (d.getUTCFullYear() !== year || d.getUTCMonth() !== month - 1 || d.getUTCDate() !== day
        || hour > 23 || minute > 59 || second > 59) return null;
    return d.toISOString().slice(0, 19).replace('T', ' ');
}

// The keys a general update may change.
const CHANGES = ['name', 'is_bug', 'id_category'];

// Tickets ("issues"): one ticket by number, and the changes of one property each. Every change
// answers {"issue": <ticket>} with the ticket as stored afterwards. Also the star of one section
// of a comment, which the ticket views send.
module.exports = function registerTickets(router, { store, auth }) {
    const categories = () => store.data.categories || [];

    const issueJson = (req, ticket) => ticketJson(req, store, ticket);

    const reply = (req, res, ticket) => {
        store.commit();
        res.json({ issue: issueJson(req, ticket) });
    };

    const inUsersCompanies = (user, idCompany) => store.companiesOf(user).some((c) => c.id === idCompany);

    // A ticket of one of the user's companies by its id (a decimal text); null answers 404.
    const ticketById = (req, res, text) => {
        const id = /^\d+$/.test(String(text ?? '')) ? Number(text) : NaN;
        const ticket = store.data.tickets.find((t) => t.id === id);
        if (!ticket || !inUsersCompanies(req.user, ticket.id_company)) {
            sendError(res, 404, 'Issue not found.', { code: CODES.ISSUE_NOT_FOUND });
            return null;
        }
        return ticket;
    };

    // The "id" query item of the single-property changes.
    const ticketOfQuery = (req, res) => ticketById(req, res, req.query.id);

    const isInt = (value) => Number.isInteger(value);

    // Within the request's company ("Client-Company", else the user's own), where a number names
    // one ticket; a number that names none of its tickets, or is no number, answers 404.
    router.get('/issues/view', auth, (req, res) => {
        const number = /^\d+$/.test(String(req.query.number ?? '')) ? Number(req.query.number) : NaN;
        const company = currentCompany(store, req);
        const ticket = company && store.data.tickets.find((t) => t.id_company === company.id && t.number === number);
        if (!ticket) {
            sendError(res, 404, 'Issue not found.', { code: CODES.ISSUE_NOT_FOUND });
            return;
        }
        res.json({ issue: issueJson(req, ticket) });
    });

    router.put('/issues/status', auth, (req, res) => {
        const ticket = ticketOfQuery(req, res);
        if (!ticket) return;
        const status = req.body.status;
        if (typeof status !== 'string' || !status.trim()) {
            sendFieldErrors(res, { status: 'Status cannot be blank.' });
            return;
        }
        ticket.status = status.trim();
        ticket.is_open = !['resolved', 'closed'].includes(ticket.status);
        ticket.is_recently_resolved = ticket.status === 'resolved';
        reply(req, res, ticket);
    });

    // 0 leaves the ticket unassigned; anyone else must be a member of the ticket's company.
    router.put('/issues/assign', auth, (req, res) => {
        const ticket = ticketOfQuery(req, res);
        if (!ticket) return;
        const idUser = req.body.id_assigned_user;
        const company = store.data.companies.find((c) => c.id === ticket.id_company);
        if (!isInt(idUser) || (idUser !== 0 && !company.members.some((m) => m.id_user === idUser))) {
            sendFieldErrors(res, { id_assigned_user: 'Assignee is invalid.' });
            return;
        }
        ticket.id_assigned_user = idUser === 0 ? null : idUser;
        reply(req, res, ticket);
    });

    router.put('/issues/change-block-due-on', auth, (req, res) => {
        const ticket = ticketOfQuery(req, res);
        if (!ticket) return;
        if (typeof req.body.is_block_due_on !== 'boolean') {
            sendFieldErrors(res, { is_block_due_on: 'Is Block Due On must be either "true" or "false".' });
            return;
        }
        ticket.is_block_due_on = req.body.is_block_due_on;
        reply(req, res, ticket);
    });

    // null removes the date; a locked date cannot change.
    router.put('/issues/due-on', auth, (req, res) => {
        const ticket = ticketOfQuery(req, res);
        if (!ticket) return;
        const date = req.body.dta_due_on;
        const stored = typeof date === 'string' ? dueOn(date) : null;
        if (!('dta_due_on' in req.body) || (date !== null && stored === null)) {
            sendFieldErrors(res, { dta_due_on: 'The format of Due On is invalid.' });
            return;
        }
        if (ticket.is_block_due_on) {
            sendError(res, 403, 'The due date of this issue is locked.', { code: CODES.DUE_DATE_LOCKED });
            return;
        }
        ticket.dta_due_on = stored;
        reply(req, res, ticket);
    });

    // Users left out of the ticket's watchers: ids added to and taken off that list.
    router.put('/issues/watchers', auth, (req, res) => {
        const ticket = ticketOfQuery(req, res);
        if (!ticket) return;
        const add = req.body.id_watchers_exclude_add ?? [];
        const del = req.body.id_watchers_exclude_del ?? [];
        if (!Array.isArray(add) || !Array.isArray(del) || ![...add, ...del].every(isInt)) {
            sendFieldErrors(res, { id_watchers_exclude_add: 'Watchers must be lists of user ids.' });
            return;
        }
        const excluded = ticket.watchers_exclude.map((w) => w.id_user).filter((id) => !del.includes(id));
        for (const id of add) if (!excluded.includes(id)) excluded.push(id);
        ticket.watchers_exclude = excluded.map((id) => ({ id_user: id }));
        reply(req, res, ticket);
    });

    router.put('/issues/starred', auth, (req, res) => {
        const ticket = ticketOfQuery(req, res);
        if (!ticket) return;
        if (typeof req.body.is_starred !== 'boolean') {
            sendFieldErrors(res, { is_starred: 'Is Starred must be either "true" or "false".' });
            return;
        }
        ticket.is_starred = req.body.is_starred;
        reply(req, res, ticket);
    });

    // Weights 22..29 are the levels 1..8 (as a new ticket takes them); 21 is "no priority".
    router.put('/issues/priority', auth, (req, res) => {
        const ticket = ticketOfQuery(req, res);
        if (!ticket) return;
        const weight = req.body.priority_weight;
        if (!isInt(weight) || weight < 21 || weight > 29) {
            sendFieldErrors(res, { priority_weight: 'Priority is invalid.' });
            return;
        }
        ticket.priority_weight = weight;
        ticket.priority_name = weight - 21;
        reply(req, res, ticket);
    });

    // The star of one section of a comment; the comment's "sections" lists the starred ones.
    router.put('/comments/starred-section', auth, (req, res) => {
        const id = /^\d+$/.test(String(req.query.id ?? '')) ? Number(req.query.id) : NaN;
        const comment = (store.data.comments || []).find((c) => c.id === id);
        const ticket = comment && store.data.tickets.find((t) => t.id === comment.id_issue);
        if (!ticket || !inUsersCompanies(req.user, ticket.id_company)) {
            sendError(res, 404, 'Comment not found.', { code: CODES.COMMENT_NOT_FOUND });
            return;
        }
        const uid = req.body.uid_section;
        if (typeof uid !== 'string' || !uid || typeof req.body.is_starred !== 'boolean') {
            sendFieldErrors(res, { uid_section: 'Section cannot be blank.' });
            return;
        }
        const sections = (comment.sections || []).filter((s) => s !== uid);
        if (req.body.is_starred) sections.push(uid);
        comment.sections = sections;
        store.commit();
        res.json({ comment: commentJson(req, store, comment) });
    });

    // The general update: a JSON body that names the ticket again ("id", as a string) and carries
    // the properties to change: "name", "is_bug" (0 or 1), "id_category" (0: none). A body of
    // another type, without the id or without a change is a bad request.
    router.put('/issues/:id(\\d+)', auth, (req, res) => {
        const ticket = ticketById(req, res, req.params.id);
        if (!ticket) return;
        if (!/^application\/json\b/i.test(req.get('content-type') || '')) {
            sendError(res, 400, 'The request body must be JSON (Content-Type: application/json).');
            return;
        }
        const body = req.body;
        if (body === null || typeof body !== 'object' || Array.isArray(body)) {
            sendError(res, 400, 'The request body must be a JSON object.');
            return;
        }
        if (body.id === undefined || body.id === null || body.id === '') {
            sendError(res, 400, 'Missing required parameter: id.');
            return;
        }
        if (String(body.id) !== req.params.id) {
            sendError(res, 400, 'The id in the body does not match the address.');
            return;
        }
        if (!CHANGES.some((key) => key in body)) {
            sendError(res, 400, `Nothing to change: the body names none of ${CHANGES.join(', ')}.`,
                { code: CODES.NOTHING_TO_CHANGE });
            return;
        }
        if ('name' in body && (typeof body.name !== 'string' || !body.name.trim())) {
            sendFieldErrors(res, { name: 'Name cannot be blank.' });
            return;
        }
        if ('is_bug' in body && ![0, 1, true, false].includes(body.is_bug)) {
            sendFieldErrors(res, { is_bug: 'Is Bug is invalid.' });
            return;
        }
        if ('id_category' in body) {
            const idCategory = body.id_category;
            const category = categories().find((c) => c.id === idCategory && !c.is_deleted);
            if (!isInt(idCategory) || (idCategory !== 0 && (!category || category.id_project !== ticket.id_project))) {
                sendFieldErrors(res, { id_category: 'Category is invalid.' });
                return;
            }
        }
        if ('name' in body) ticket.name = body.name.trim();
        if ('is_bug' in body) ticket.is_bug = Boolean(body.is_bug);
        if ('id_category' in body) {
            ticket.id_category = body.id_category === 0 ? null : body.id_category;
            // The list's tag follows the ticket's category.
            const category = categories().find((c) => c.id === ticket.id_category);
            ticket.tag1 = category ? category.name : '';
        }
        reply(req, res, ticket);
    });
};
