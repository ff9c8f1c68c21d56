'use strict';

const { ticketJson, commentJson } = require('../lib/views');
const { sendError, sendFieldErrors, currentCompany } = require('../lib/http');

// Tickets ("issues"): one ticket by number, and the changes of one property each. Every change
// answers {"issue": <ticket>} with the ticket as stored afterwards. Also the star of one section
// of a comment, which the ticket views send.
module.exports = function registerTickets(router, { store, auth }) {
    const categories = () => store.data.categories || [];

    const issueJson = (req, ticket) => {
        const category = categories().find((c) => c.id === ticket.id_category);
        return { ...ticketJson(req, store, ticket), category_name: category ? category.name : '' };
    };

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
            sendError(res, 404, 'Issue not found.');
            return null;
        }
        return ticket;
    };

    // The "id" query item of the single-property changes.
    const ticketOfQuery = (req, res) => ticketById(req, res, req.query.id);

    const isInt = (value) => Number.isInteger(value);

    // Within the request's company ("Client-Company", else the user's own); numbers count per
    // project, so the lowest id wins when two projects share one.
    router.get('/issues/view', auth, (req, res) => {
        const number = /^\d+$/.test(String(req.query.number ?? '')) ? Number(req.query.number) : NaN;
        const company = currentCompany(store, req);
        const ticket = store.data.tickets
            .filter((t) => company && t.id_company === company.id && t.number === number)
            .sort((a, b) => a.id - b.id)[0];
        if (!ticket) {
            sendError(res, 404, 'Issue not found.');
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
        ticket.id_assigned_user = idUser;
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
        if (!('dta_due_on' in req.body) || (date !== null && (typeof date !== 'string' || !/^\d{4}-\d{2}-\d{2}( \d{2}:\d{2}(:\d{2})?)?$/.test(date)))) {
            sendFieldErrors(res, { dta_due_on: 'The format of Due On is invalid.' });
            return;
        }
        if (ticket.is_block_due_on) {
            sendError(res, 403, 'The due date of this issue is locked.');
            return;
        }
        ticket.dta_due_on = date === null ? '' : date;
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

    // Weights 22..25 are the levels 1..4; 21 is "no priority".
    router.put('/issues/priority', auth, (req, res) => {
        const ticket = ticketOfQuery(req, res);
        if (!ticket) return;
        const weight = req.body.priority_weight;
        if (!isInt(weight) || weight < 21 || weight > 25) {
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
            sendError(res, 404, 'Comment not found.');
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

    // The general update: the body names the ticket again ("id", as a string) and carries the
    // properties to change: "name", "is_bug" (0 or 1), "id_category" (0: none).
    router.put('/issues/:id(\\d+)', auth, (req, res) => {
        const ticket = ticketById(req, res, req.params.id);
        if (!ticket) return;
        const body = req.body;
        if (body.id !== undefined && String(body.id) !== req.params.id) {
            sendError(res, 400, 'The id in the body does not match the address.');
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
        if ('id_category' in body) ticket.id_category = body.id_category === 0 ? -1 : body.id_category;
        reply(req, res, ticket);
    });
};
